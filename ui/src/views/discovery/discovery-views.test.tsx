// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import type { QueryClient } from "@tanstack/react-query";
import type { ReactNode } from "react";
import { queryKeys } from "../../query/keys";
import { useAutoSyncNewTargetsStore } from "../../stores/preference-stores";
import { useNewTargetsStore } from "../../stores/sync-targets";
import { deferred, fakeCore, type FakeCore } from "../../testing/fake-core";
import { syncTarget } from "../../testing/sync-fixtures";
import { mountSyncView, syncViewPage } from "../../testing/sync-view";
import { sizeWindowedLists } from "../../testing/windowed-sizes";
import { SyncTargetRow } from "../sync/targets-panel";
import { DetectTargetsDialog } from "./detect-targets-dialog";
import { NewTargetsModal, NewTargetsPill } from "./new-targets";

let core: FakeCore;
let client: QueryClient;
let unsize: () => void;

beforeEach(() => {
  // The detection list is 288 px high and its rows 30 px, as their style makes them.
  unsize = sizeWindowedLists(288, 30);
  core = fakeCore();
  client = syncViewPage();
  core.answer("list_context_origins", () => []);
  core.answer("list_targets", () => []);
  useNewTargetsStore.setState({ modalOpen: false, settled: new Set() });
});
afterEach(() => {
  cleanup();
  unsize();
});

const mount = (children: ReactNode) => mountSyncView(client, children);
const candidate = (path: string, context_slug = "tools") => ({ context_slug, path, matched_url: "https://git.example.test/acme/tools.git" });
const added = (args: Record<string, unknown>) => ({ status: "added", ...syncTarget("n", String(args.path)) });
const checks = () => screen.getAllByRole("checkbox").map((box) => box.getAttribute("aria-checked"));

describe("the detection dialog", () => {
  const open = (onClose = vi.fn()) => mount(<DetectTargetsDialog context="tools" label="Tools" targets={[syncTarget("t", "/h/old")]} onClose={onClose} onGoToOrigins={vi.fn()} />);

  it("offers two finds unchecked with the ambiguity note, ranges them with Shift and adds them with one toast", async () => {
    core.answer("scan_for_target_candidates", () => ({ candidates: [candidate("/h/a"), candidate("/h/old"), candidate("/h/b"), candidate("/h/c")], timed_out: true, folders_scanned: 40 }));
    core.answer("add_target", added);
    const onClose = vi.fn();
    open(onClose);
    expect(await screen.findByText("Several Tools clones were found. Pick which one(s) to sync. None is pre-selected on purpose.")).toBeTruthy();
    expect(screen.getByText("The scan stopped after 40 folders.")).toBeTruthy();
    expect(checks()).toEqual(["false", "false", "false"]);
    const [a, , c] = screen.getAllByRole("checkbox");
    fireEvent.click(c);
    fireEvent.click(a, { shiftKey: true });
    expect(checks()).toEqual(["true", "true", "true"]);
    fireEvent.keyDown(a, { key: " " });
    expect(checks()).toEqual(["false", "true", "true"]);
    fireEvent.click(screen.getByRole("button", { name: "Select all" }));
    expect(screen.getByRole("button", { name: "Deselect all" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Add selected" }));
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(core.calls("add_target").map((call) => call.args.path)).toEqual(["/h/a", "/h/b", "/h/c"]);
    expect(await screen.findAllByText("Target added.")).toHaveLength(1);
  });

  it("stays open when every row was a duplicate, with one warning per row", async () => {
    core.answer("scan_for_target_candidates", () => ({ candidates: [candidate("/h/a")], timed_out: false, folders_scanned: 3 }));
    core.answer("add_target", () => ({ status: "duplicate", context: "web", display: "w" }));
    const onClose = vi.fn();
    open(onClose);
    await screen.findByText("3 folders scanned");
    expect(checks()).toEqual(["true"]);
    fireEvent.click(screen.getByRole("button", { name: "Add selected" }));
    expect(await screen.findByText(/already a sync target of the web context/)).toBeTruthy();
    expect(onClose).not.toHaveBeenCalled();
    expect((screen.getByRole("button", { name: "Add selected" }) as HTMLButtonElement).disabled).toBe(false);
  });

  it("appends a picked folder checked, refuses it twice, and marks a context without origins", async () => {
    core.answer("scan_for_target_candidates", () => ({ candidates: [], timed_out: false, folders_scanned: 9 }));
    const picks = ["/x/Repo", "/x/Repo", "/x/none"];
    core.answer("plugin:dialog|open", () => picks.shift());
    core.answer("validate_target_path", (args) =>
      args.path === "/x/none" ? { status: "no_origins_registered", context: "tools" } : { status: "ok", candidate: candidate(" /x/Repo ") },
    );
    open();
    expect(await screen.findByText("No new clones found. Every detected clone is already a target.")).toBeTruthy();
    const manual = screen.getByRole("button", { name: "Add folder manually" });
    fireEvent.click(manual);
    await screen.findByText("Manual");
    expect(checks()).toEqual(["true"]);
    fireEvent.click(manual);
    expect(await screen.findByText("That folder is already listed.")).toBeTruthy();
    fireEvent.click(manual);
    expect(await screen.findByText("The context Tools has no origins registered yet. Register the repo's origin URL first.")).toBeTruthy();
    expect(checks()).toEqual(["true"]);
  });

  it("shows a failed scan with the core's message and keeps manual picking", async () => {
    core.answer("scan_for_target_candidates", () => {
      throw "home unreadable";
    });
    open();
    expect(await screen.findByText("Failed to add target: home unreadable")).toBeTruthy();
    expect(screen.getByText("The scan failed.")).toBeTruthy();
    expect((screen.getByRole("button", { name: "Add folder manually" }) as HTMLButtonElement).disabled).toBe(false);
  });
});

describe("the new-targets pill and modal", () => {
  beforeEach(() => useAutoSyncNewTargetsStore.setState({ enabled: false }));

  it("counts the feed while automatic adding is off, and hides while it is on", async () => {
    core.answer("list_unconfigured_candidates", () => [candidate("/h/a"), candidate("/h/b")]);
    mount(<NewTargetsPill />);
    expect(await screen.findByRole("button", { name: "Review 2 new targets to sync" })).toBeTruthy();
    act(() => useAutoSyncNewTargetsStore.setState({ enabled: true }));
    expect(screen.queryByRole("button", { name: /Review/ })).toBeNull();
  });

  it("skips a row settled meanwhile, dismisses one, syncs the rest and clears the settled set", async () => {
    client.setQueryData(queryKeys.unconfiguredTargets(), [candidate("/h/a"), candidate("/h/b"), candidate("/h/c", "web")]);
    core.answer("dismiss_candidate", () => null);
    const gate = deferred();
    core.answer("add_target", async (args) => {
      await gate.promise;
      return added(args);
    });
    act(() => useNewTargetsStore.getState().open());
    mount(<NewTargetsModal />);
    act(() => useNewTargetsStore.getState().settle(["/h/a"]));
    const rowOf = (path: string) => screen.getByRole("checkbox", { name: path }).closest(".vlx-new-target-row") as HTMLElement;
    expect(within(rowOf("/h/a")).getByText("already a target")).toBeTruthy();
    expect((screen.getByRole("checkbox", { name: "/h/a" }) as HTMLInputElement).checked).toBe(false);
    fireEvent.click(within(rowOf("/h/b")).getByRole("button", { name: "Dismiss" }));
    await waitFor(() => expect(screen.queryByRole("checkbox", { name: "/h/b" })).toBeNull());
    expect(core.calls("dismiss_candidate")[0].args).toEqual({ contextSlug: "tools", path: "/h/b" });
    expect(client.getQueryData<unknown[]>(queryKeys.unconfiguredTargets())).toHaveLength(2);
    fireEvent.click(screen.getByRole("button", { name: "Sync selected" }));
    expect((screen.getByRole("button", { name: "Cancel" }) as HTMLButtonElement).disabled).toBe(true);
    gate.resolve(null);
    expect(await screen.findByText("Synced 1 new target.")).toBeTruthy();
    expect(core.calls("add_target").map((call) => call.args)).toEqual([{ context: "web", path: "/h/c", label: null, dataFolderPath: null }]);
    expect(useNewTargetsStore.getState()).toMatchObject({ modalOpen: false, settled: new Set() });
  });

  it("toasts a failed dismissal with the generic text and keeps the row", async () => {
    client.setQueryData(queryKeys.unconfiguredTargets(), [candidate("/h/a")]);
    core.answer("dismiss_candidate", () => {
      throw "secret core detail";
    });
    act(() => useNewTargetsStore.getState().open());
    mount(<NewTargetsModal />);
    fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    expect(await screen.findByText("Failed to dismiss: Check the current state and try again.")).toBeTruthy();
    expect(screen.getByRole("checkbox", { name: "/h/a" })).toBeTruthy();
  });
});

describe("Register origin", () => {
  const origin = { raw: "https://u:secret@git.example.test/acme/docs.git", normalized: "git.example.test/acme/docs", had_credentials: true, already_registered_in: null };
  const openMenu = async () => {
    fireEvent.click(screen.getByRole("button", { name: "Target menu" }));
    return screen.findByRole("menuitem", { name: "Register origin in the context" });
  };

  it.each([
    [{ status: "conflict", url: "https://git.example.test/acme/docs.git", owning_context: "web" }, "https://git.example.test/acme/docs.git is already registered by the web context."],
    [{ status: "invalid", errors: ["Bad host.", "Bad path."] }, "Bad host. Bad path."],
    [{ status: "repo_missing", message: "gone" }, "We couldn't check the active repository. Try again."],
    [{ status: "disk_conflict" }, "The origins file changed on disk. Reopen this action and retry."],
  ])("shows %j as %s and keeps the dialog", async (outcome, text) => {
    core.answer("read_folder_origin", () => origin);
    core.answer("context_origins", () => ({ origin_urls: ["https://x/a.git"], exists: true, parse_error: null, hash: "h1" }));
    core.answer("save_context_origins", () => outcome);
    mount(<ul><SyncTargetRow target={syncTarget("d", "/x/docs", { context: "docs" })} /></ul>);
    fireEvent.click(await openMenu());
    const dialog = await screen.findByRole("alertdialog");
    fireEvent.click(await within(dialog).findByRole("button", { name: "Register" }));
    expect(await within(dialog).findByText(text)).toBeTruthy();
    expect(core.calls("save_context_origins")[0].args).toEqual({ context: "docs", originUrls: ["https://x/a.git", origin.raw], expectedHash: "h1" });
  });

  it("masks the URL, waits for the origins file, cannot be dismissed while saving, and toasts the registration", async () => {
    core.answer("read_folder_origin", () => origin);
    const file = deferred();
    core.answer("context_origins", () => file.promise);
    const save = deferred();
    core.answer("save_context_origins", () => save.promise);
    mount(<ul><SyncTargetRow target={syncTarget("d", "/x/docs", { context: "docs" })} /></ul>);
    fireEvent.click(await openMenu());
    const dialog = await screen.findByRole("alertdialog");
    expect(dialog.textContent).not.toContain("secret");
    expect(within(dialog).getByText("https://***@git.example.test/acme/docs.git")).toBeTruthy();
    expect(within(dialog).getByText("git.example.test/acme/docs")).toBeTruthy();
    expect(within(dialog).getByText(/Saving tries to remove credentials/)).toBeTruthy();
    const register = within(dialog).getByRole("button", { name: "Register" }) as HTMLButtonElement;
    expect(register.disabled).toBe(true);
    file.resolve({ origin_urls: [], exists: false, parse_error: null, hash: null });
    await waitFor(() => expect(register.disabled).toBe(false));
    fireEvent.click(register);
    await waitFor(() => expect(register.disabled).toBe(true));
    expect((within(dialog).getByRole("button", { name: "Cancel" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.keyDown(dialog, { key: "Escape" });
    expect(screen.getByRole("alertdialog")).toBeTruthy();
    save.resolve({ status: "saved", hash: "h2" });
    expect(await screen.findByText("Origin registered in docs.")).toBeTruthy();
    await waitFor(() => expect(screen.queryByRole("alertdialog")).toBeNull());
  });

  it.each([
    ["a folder without origin", () => null, "That folder has no git origin to register. It is not a clone, or its remote is unset."],
    ["an unreadable origin", () => { throw "boom"; }, "Could not read the folder's origin: Check the current state and try again."],
  ])("ends with a toast for %s", async (_name, answer, text) => {
    core.answer("read_folder_origin", answer);
    core.answer("context_origins", () => ({ origin_urls: [], exists: false, parse_error: null, hash: null }));
    mount(<ul><SyncTargetRow target={syncTarget("d", "/x/docs", { context: "docs" })} /></ul>);
    fireEvent.click(await openMenu());
    expect(await screen.findByText(text)).toBeTruthy();
    expect(screen.queryByRole("alertdialog")).toBeNull();
  });

  it.each([
    ["the global context", syncTarget("g", "/x/g", { context: "global" })],
    ["a read-only target", syncTarget("r", "/x/r", { read_only: true })],
    ["an origin already in this context", syncTarget("d", "/x/docs", { context: "docs" })],
  ])("is not offered for %s", async (_name, target) => {
    core.answer("read_folder_origin", () => ({ ...origin, already_registered_in: "docs" }));
    core.answer("context_origins", () => ({ origin_urls: [], exists: false, parse_error: null, hash: null }));
    mount(<ul><SyncTargetRow target={target} /></ul>);
    await waitFor(() => expect(core.calls("read_folder_origin").length + (target.read_only || target.context === "global" ? 1 : 0)).toBeGreaterThan(0));
    const menu = screen.queryByRole("button", { name: "Target menu" });
    if (menu) {
      await new Promise((resolve) => setTimeout(resolve, 20));
      fireEvent.click(menu);
      await screen.findByRole("menuitem", { name: "Unlink target" });
    }
    expect(screen.queryByRole("menuitem", { name: "Register origin in the context" })).toBeNull();
  });
});
