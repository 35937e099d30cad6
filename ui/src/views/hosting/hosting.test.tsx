// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import type { DetectOriginError, GitIdentitySaveResult, GithubSignInFailure } from "../../bindings";
import { en } from "../../catalogue/en";
import { useLanguageStore } from "../../catalogue/language-store";
import { translatorFor } from "../../catalogue/translate";
import { Dialog } from "../../components/ui/dialog";
import { useProblemRegister } from "../../ipc/error-report";
import { useDataFolderStatusStore } from "../../stores/data-folder-status";
import { useRepositoryChangeDialogStore } from "../../stores/repository-change-dialog";
import { resetRepositorySession, useRepositorySessionStore } from "../../stores/repository-session";
import { deferred, fakeCore, SIGNED_IN_USER, type FakeCore } from "../../testing/fake-core";
import { AccountSettingsDialog } from "./account-settings-dialog";
import { AccountSetupWizard } from "./account-setup-wizard";
import { AzureSignInForm } from "./azure-sign-in-form";
import { useGitIdentityDialog } from "./git-identity-dialog";
import { CHECKING_RETRY_AFTER_MS, gateView, SignInGate } from "./sign-in-gate";
import { originErrorTexts, probeFailureText, SIGN_IN_TEXTS } from "./texts";
import { TokenForm } from "./token-form";

vi.mock("sonner", () => ({ toast: Object.assign(vi.fn(), { success: vi.fn(), error: vi.fn() }) }));

const t = translatorFor("en");
const GITHUB = { owner: "acme", repo: "veldata", default_branch: "main" };
const AZURE = { ...GITHUB, azure_url: "https://ado.example.test/coll/proj/_git/repo" };
let core: FakeCore;

beforeEach(() => {
  core = fakeCore();
  resetRepositorySession();
  useLanguageStore.setState({ language: "en" });
  useDataFolderStatusStore.setState({ ready: true, valid: true, path: "/data", lastError: null, recovery: null });
  useProblemRegister.setState({ entries: [] });
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const reports = () => useProblemRegister.getState().entries.map((entry) => entry.report.message);
const settle = () => act(async () => void (await new Promise((resolve) => setTimeout(resolve, 0))));

describe("the sign-in gate", () => {
  type Session = Parameters<typeof gateView>[0];
  const base: Session = {
    authProbeComplete: true,
    patValid: false,
    originFailure: null,
    probeOutcome: null,
    origin: GITHUB,
    githubFailure: null,
    githubUnreachable: null,
  };
  it.each<[string, Partial<Session>, string, string, string]>([
    ["no probe yet", { authProbeComplete: false, originFailure: { kind: "no_origin" } }, en["session.checkingAccess"], en["session.checkingAccessBody"], "checking"],
    ["an origin failure", { originFailure: { kind: "no_origin" }, probeOutcome: "signed_out" }, en["pr.errNoOriginTitle"], en["pr.errNoOriginBody"], "origin-retry"],
    ["signed out on Azure", { probeOutcome: "signed_out", origin: AZURE }, en["pr.signedOutTitle"], en["pr.signedOutBody"], "signed-out"],
    ["an incomplete connection", { probeOutcome: "connection_incomplete" }, en["pr.signInToContinue"], en["session.connectionIncomplete"], "token"],
    ["an incomplete Azure connection", { probeOutcome: "connection_incomplete", origin: AZURE }, en["pr.azureSignIn"], en["session.connectionIncomplete"], "azure"],
    ["an Azure origin", { probeOutcome: "unreachable", origin: AZURE }, en["pr.azureSignIn"], en["pr.azureCredentialHelp"], "azure"],
    ["a forbidden repository", { probeOutcome: "invalid", githubFailure: "forbidden" }, en["pr.signInToContinue"], en["pr.githubForbidden"], "token"],
    ["a missing repository", { probeOutcome: "invalid", githubFailure: "not_found" }, en["pr.signInToContinue"], en["pr.githubNotFound"], "token"],
    ["an unreachable network", { probeOutcome: "unreachable", githubUnreachable: "network" }, en["pr.couldntReachGithub"], en["pr.githubNetwork"], "retry"],
    ["an unreadable keyring", { probeOutcome: "unreachable", githubUnreachable: "storage" }, en["pr.githubAccessCheckFailed"], en["pr.githubCredentialRead"], "retry"],
    ["an invalid token", { probeOutcome: "invalid" }, en["pr.signInToContinue"], en["pr.authGateTokenBody"], "token"],
  ])("shows %s by its first matching row", (_, session, title, body, content) => {
    expect(gateView({ ...base, ...session }, t)).toMatchObject({ title, body, content });
  });

  it("offers the network retry text only for the network", () => {
    const view = (kind: GithubSignInFailure) =>
      gateView({ ...base, probeOutcome: "unreachable", githubUnreachable: kind }, t);
    expect(view("network").retryText).toBe(en["pr.githubUnreachableRetry"]);
    expect(view("rate_limit")).toMatchObject({ title: en["pr.couldntReachGithub"], retryText: undefined });
  });

  it.each<[GithubSignInFailure, string, string, boolean]>([
    ["connection_reset", en["pr.couldntReachGithub"], en["pr.githubConnectionReset"], true],
    ["connection_refused", en["pr.couldntReachGithub"], en["pr.githubConnectionRefused"], true],
    ["host_not_found", en["pr.couldntReachGithub"], en["pr.githubHostNotFound"], true],
    ["timed_out", en["pr.couldntReachGithub"], en["pr.githubTimedOut"], true],
    // The server answered: it was reached.
    ["server_error", en["pr.githubAccessCheckFailed"], en["pr.githubServerError"], false],
  ])("names a %s as it is", (kind, title, body, retry) => {
    const view = gateView({ ...base, probeOutcome: "unreachable", githubUnreachable: kind }, t);
    expect(view).toMatchObject({ title, body, retryText: retry ? en["pr.githubUnreachableRetry"] : undefined });
  });

  it.each<[DetectOriginError, string, string]>([
    [{ kind: "unavailable" }, en["pr.originNotDetected"], en["pr.originRetry"]],
    [{ kind: "not_git_repo" }, en["pr.errNotGitRepoTitle"], en["pr.errNotGitRepoBody"]],
    [{ kind: "not_git_hub", host: "gitlab.test" }, "The origin is on gitlab.test, not on GitHub", en["pr.errNotGithubBody"]],
    [{ kind: "default_branch_not_main", branch: "develop" }, "The default branch is develop, not main", en["pr.errBranchNotMainBody"]],
  ])("names the origin error %j", (error, title, body) => {
    expect(originErrorTexts(error, t)).toEqual({ title, body });
  });

  it("gives the probe its own texts for storage and a changed repository", () => {
    expect(probeFailureText("storage")).toBe("pr.githubCredentialRead");
    expect(probeFailureText("repository_changed")).toBe("pr.githubProbeRepositoryChanged");
    expect(probeFailureText("busy")).toBe("pr.githubBusy");
  });
});

describe("the gate in place", () => {
  it.each([
    [true, 1],
    [false, 0],
  ])("a dialog dismissible %s closes on Escape %d times", (dismissible, closes) => {
    const onOpenChange = vi.fn();
    useRepositorySessionStore.setState({ authProbeComplete: true, patValid: true });
    render(
      <Dialog open onOpenChange={onOpenChange} title="t" dismissible={dismissible}>
        <button type="button">inside</button>
      </Dialog>,
    );
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
    expect(onOpenChange).toHaveBeenCalledTimes(closes);
    expect(screen.queryAllByRole("button", { name: en["common.close"] })).toHaveLength(closes);
  });

  it("steps aside for the repository-change dialog, and its retry probes again", async () => {
    core.answer("detect_origin", () => Promise.reject({ kind: "no_origin" }));
    await useRepositorySessionStore.getState().hydrate();
    render(<SignInGate />);
    expect(screen.getByRole("dialog").textContent).toContain(en["pr.errNoOriginTitle"]);
    expect(reports()).toEqual([en["pr.errNoOriginTitle"]]);
    act(() => useRepositoryChangeDialogStore.getState().setOpen(true));
    expect(screen.queryByRole("dialog")).toBeNull();
    act(() => useRepositoryChangeDialogStore.getState().setOpen(false));
    core.answer("detect_origin", () => GITHUB);
    core.answer("peek_pat_status", () => ({ status: "confirmed", user: SIGNED_IN_USER }));
    fireEvent.click(screen.getByRole("button", { name: en["pr.retry"] }));
    await settle();
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("offers a retry on the checking row once the check has taken 10 s", async () => {
    vi.useFakeTimers();
    try {
      render(<SignInGate />);
      expect(screen.queryByRole("button", { name: en["pr.retry"] })).toBeNull();
      act(() => vi.advanceTimersByTime(CHECKING_RETRY_AFTER_MS - 1));
      expect(screen.queryByRole("button", { name: en["pr.retry"] })).toBeNull();
      act(() => vi.advanceTimersByTime(1));
      expect(screen.getByRole("dialog").textContent).toContain(en["pr.gateCheckingSlow"]);
    } finally {
      vi.useRealTimers();
    }
    core.answer("detect_origin", () => GITHUB);
    core.answer("peek_pat_status", () => ({ status: "confirmed", user: SIGNED_IN_USER }));
    fireEvent.click(screen.getByRole("button", { name: en["pr.retry"] }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(core.calls("peek_pat_status")).toHaveLength(1);
  });
});

describe("the account settings", () => {
  beforeEach(() => {
    const store = useRepositorySessionStore.getState();
    store.recordOrigin(GITHUB);
    store.recordPat(SIGNED_IN_USER);
    useRepositorySessionStore.setState({ authProbeComplete: true });
    store.openSettings();
  });

  it("shows the account and the repository, and a failed log-out keeps the session with its text", async () => {
    core.answer("logout_github", () => Promise.reject("busy"));
    render(<AccountSettingsDialog />);
    expect(screen.getByText("Signed in as ann")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Open acme/veldata on GitHub" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: en["pr.logOutFromGithub"] }));
    await settle();
    expect(screen.getByRole("alert").textContent).toBe(en["pr.sessionFailed"]);
    expect(reports()).toEqual([en["pr.sessionFailed"]]);
    expect(useRepositorySessionStore.getState().patValid).toBe(true);
  });

  it("on GitHub, changing the account closes the dialog for the token-only wizard", () => {
    render(<AccountSettingsDialog />);
    fireEvent.click(screen.getByRole("button", { name: en["pr.changeAccount"] }));
    expect(useRepositorySessionStore.getState()).toMatchObject({ settingsOpen: false, wizardOpen: true, wizardMode: "pat-only" });
  });
});

describe("the token form", () => {
  const field = () => screen.getByLabelText(en["pr.pasteYourToken"]) as HTMLInputElement;
  function paste(text: string) {
    fireEvent.change(field(), { target: { value: text } });
    fireEvent.click(screen.getByRole("button", { name: "Sign in" }));
  }
  beforeEach(() => useRepositorySessionStore.getState().recordOrigin(GITHUB));

  it("sends the token as pasted, holds the field read-only, empties it once accepted and records the user", async () => {
    const answer = deferred();
    core.answer("setup_pat", () => answer.promise);
    const connected = vi.fn();
    render(<TokenForm submitLabel="Sign in" onConnected={connected} />);
    paste(" ghp_secret ");
    await settle();
    expect(field().readOnly).toBe(true);
    expect(core.calls("setup_pat")[0].args).toEqual({ pat: " ghp_secret " });
    expect(screen.getByRole("button", { name: en["pr.githubConnecting"] })).toHaveProperty("disabled", true);
    await act(async () => answer.resolve(SIGNED_IN_USER));
    expect(connected).toHaveBeenCalledWith(SIGNED_IN_USER);
    expect(field().value).toBe("");
    expect(useRepositorySessionStore.getState()).toMatchObject({ patValid: true, user: SIGNED_IN_USER });
  });

  it.each<[GithubSignInFailure, boolean]>([
    ["invalid_input", false],
    ["missing_scope", true],
    ["rejected", true],
  ])("shows the %s text, registered as a problem: %s", async (kind, registered) => {
    core.answer("setup_pat", () => Promise.reject(kind));
    render(<TokenForm submitLabel="Sign in" />);
    paste("ghp_x");
    await settle();
    expect(screen.getByRole("alert").textContent).toBe(en[SIGN_IN_TEXTS[kind]]);
    expect(reports()).toEqual(registered ? [en[SIGN_IN_TEXTS[kind]]] : []);
    // The token stays for a retry, which sends it again without a second paste.
    expect(field()).toMatchObject({ value: "ghp_x", readOnly: false });
    fireEvent.click(screen.getByRole("button", { name: "Sign in" }));
    await settle();
    expect(core.calls("setup_pat").map((call) => call.args)).toEqual([{ pat: "ghp_x" }, { pat: "ghp_x" }]);
  });

  it("marks the connection incomplete, and shows the unavailable text for a thrown call", async () => {
    core.answer("setup_pat", () => Promise.reject("session_incomplete"));
    render(<TokenForm submitLabel="Sign in" />);
    paste("ghp_x");
    await settle();
    expect(useRepositorySessionStore.getState().probeOutcome).toBe("connection_incomplete");
    core.answer("setup_pat", () => Promise.reject(new Error("bridge down")));
    paste("ghp_y");
    await settle();
    expect(screen.getByRole("alert").textContent).toBe(en["pr.githubUnavailable"]);
  });

  it.each([
    ["the form unmounted", (view: { unmount(): void }) => view.unmount()],
    ["the data folder changed", () => useDataFolderStatusStore.setState({ path: "/other" })],
    ["the origin changed", () => useRepositorySessionStore.getState().recordOrigin({ ...GITHUB, repo: "other" })],
  ])("drops the answer when %s", async (_, change) => {
    const answer = deferred();
    core.answer("setup_pat", () => answer.promise);
    const connected = vi.fn();
    const view = render(<TokenForm submitLabel="Sign in" onConnected={connected} />);
    paste("ghp_x");
    act(() => change(view));
    await act(async () => answer.resolve(SIGNED_IN_USER));
    expect(connected).not.toHaveBeenCalled();
    expect(useRepositorySessionStore.getState().patValid).toBe(false);
  });
});

describe("the Azure sign-in form", () => {
  beforeEach(() => useRepositorySessionStore.getState().recordOrigin(AZURE));

  it("shows the server and repository, and connects with the stored token", async () => {
    core.answer("begin_azure_sign_in", () => "attempt-1");
    core.answer("connect_azure", () => ({ status: "connected", user: SIGNED_IN_USER }));
    render(<AzureSignInForm />);
    expect(screen.getByText("ado.example.test")).toBeTruthy();
    expect(screen.getByText("acme/veldata")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: en["pr.azureConnect"] }));
    await settle();
    expect(core.calls("begin_azure_sign_in")[0].args).toEqual({ expectedUrl: AZURE.azure_url, expectedDirectory: "/data" });
    expect(core.calls("connect_azure")[0].args).toEqual({ attemptId: "attempt-1" });
    expect(useRepositorySessionStore.getState().patValid).toBe(true);
  });

  it("ends a failed connection's attempt, so that the retry starts a new one and connects", async () => {
    const ids = ["first", "retry"];
    core.answer("begin_azure_sign_in", () => ids.shift());
    core.answer("cancel_azure_sign_in", () => true);
    core.answer("connect_azure", () => ({ status: "failed", reason: "network" }));
    render(<AzureSignInForm />);
    fireEvent.click(screen.getByRole("button", { name: en["pr.azureConnect"] }));
    await settle();
    expect(core.calls("cancel_azure_sign_in").map((call) => call.args)).toEqual([{ attemptId: "first" }]);
    core.answer("connect_azure", () => ({ status: "connected", user: SIGNED_IN_USER }));
    fireEvent.click(screen.getByRole("button", { name: en["pr.azureConnect"] }));
    await settle();
    expect(core.calls("connect_azure").map((call) => call.args)).toEqual([{ attemptId: "first" }, { attemptId: "retry" }]);
    expect(useRepositorySessionStore.getState().patValid).toBe(true);
  });

  it("a cancel before the attempt began shows the note at once and cancels the late attempt", async () => {
    const begun = deferred();
    core.answer("begin_azure_sign_in", () => begun.promise);
    core.answer("cancel_azure_sign_in", () => true);
    render(<AzureSignInForm />);
    fireEvent.click(screen.getByRole("button", { name: en["pr.azureConnect"] }));
    fireEvent.click(screen.getByRole("button", { name: en["pr.azureCancel"] }));
    expect(screen.getByText(en["pr.azureCancelled"])).toBeTruthy();
    expect(reports()).toEqual([]);
    await act(async () => begun.resolve("late"));
    expect(core.calls("cancel_azure_sign_in").map((call) => call.args)).toEqual([{ attemptId: "late" }]);
    expect(core.calls("connect_azure")).toHaveLength(0);
    core.answer("begin_azure_sign_in", () => "next");
    core.answer("connect_azure", () => ({ status: "connected", user: SIGNED_IN_USER }));
    fireEvent.click(screen.getByRole("button", { name: en["pr.azureConnect"] }));
    await settle();
    expect(useRepositorySessionStore.getState().patValid).toBe(true);
  });

  it("keeps waiting with its finishing label when the core refuses the cancel", async () => {
    const connected = deferred();
    core.answer("begin_azure_sign_in", () => "attempt-1");
    core.answer("connect_azure", () => connected.promise);
    core.answer("cancel_azure_sign_in", () => false);
    render(<AzureSignInForm />);
    fireEvent.click(screen.getByRole("button", { name: en["pr.azureConnect"] }));
    await settle();
    fireEvent.click(screen.getByRole("button", { name: en["pr.azureCancel"] }));
    await settle();
    expect(screen.getByRole("button", { name: en["pr.azureFinishing"] })).toBeTruthy();
    expect(screen.getByRole("button", { name: en["pr.azureCancel"] })).toHaveProperty("disabled", true);
    await act(async () => connected.resolve({ status: "failed", reason: "rejected" }));
    expect(screen.getByRole("alert").textContent).toBe(en["pr.azureRejected"]);
    expect(screen.getByText(en["pr.azureTokenHowTo"])).toBeTruthy();
    expect(screen.queryByRole("button", { name: en["pr.azureConnect"] })).toBeNull();
  });
});

describe("the set-up wizard", () => {
  it("cannot confirm a repository whose default branch is not main", () => {
    const store = useRepositorySessionStore.getState();
    store.recordOrigin({ ...GITHUB, default_branch: "develop" });
    store.openWizard();
    store.setWizardStep(2);
    render(<AccountSetupWizard />);
    expect(screen.getByText("develop")).toBeTruthy();
    expect(screen.getByRole("button", { name: en["pr.confirmArrow"] })).toHaveProperty("disabled", true);
    expect(screen.getByText("Step 2 of 3")).toBeTruthy();
  });

  it("detects the origin on the repository step of repo-only mode and can be confirmed on main", async () => {
    core.answer("detect_origin", () => GITHUB);
    useRepositorySessionStore.getState().openWizard("repo-only");
    render(<AccountSetupWizard />);
    expect(screen.getByText(en["pr.detectingOrigin"])).toBeTruthy();
    await settle();
    expect(screen.getByText("Step 1 of 2")).toBeTruthy();
    expect(screen.getByRole("button", { name: en["pr.backArrow"] })).toHaveProperty("disabled", true);
    fireEvent.click(screen.getByRole("button", { name: en["pr.done"] }));
    expect(useRepositorySessionStore.getState().wizardOpen).toBe(false);
  });
});

describe("the git identity dialog", () => {
  const context = { directory: "/data", generation: "3" };
  beforeEach(() => useRepositorySessionStore.setState({ authProbeComplete: true, patValid: true }));
  function Opener() {
    const { open, dialog } = useGitIdentityDialog();
    return (
      <>
        <button type="button" onClick={() => open(context)}>
          open
        </button>
        {dialog}
      </>
    );
  }

  it.each<[GitIdentitySaveResult | Error, string | null, boolean]>([
    [{ status: "repository_changed" }, en["gitIdentity.changed"], true],
    [{ status: "invalid" }, en["gitIdentity.invalid"], false],
    [{ status: "busy" }, en["gitIdentity.busy"], true],
    [{ status: "unavailable" }, en["session.repository.unavailable"], true],
    [{ status: "failed" }, en["gitIdentity.failed"], true],
    [new Error("bridge down"), en["gitIdentity.failed"], true],
    [{ status: "saved", author: "Ann <a@x>", committer: "Ann <a@x>" }, null, false],
  ])("sends the values as typed and answers %j", async (result, text, registered) => {
    core.answer("configure_git_identity", () => (result instanceof Error ? Promise.reject(result) : result));
    render(<Opener />);
    fireEvent.click(screen.getByRole("button", { name: "open" }));
    fireEvent.change(screen.getByLabelText(en["gitIdentity.name"]), { target: { value: " Ann " } });
    fireEvent.change(screen.getByLabelText(en["gitIdentity.email"]), { target: { value: "a@x" } });
    fireEvent.click(screen.getByRole("button", { name: en["gitIdentity.save"] }));
    await settle();
    expect(core.calls("configure_git_identity")[0].args).toEqual({ context, name: " Ann ", email: "a@x" });
    if (text === null) expect(screen.queryByRole("dialog")).toBeNull();
    else expect(screen.getByRole("alert").textContent).toBe(text);
    expect(reports().length).toBe(registered ? 1 : 0);
  });
});
