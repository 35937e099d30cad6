import { beforeEach, describe, expect, it } from "vitest";
import type { PatProbeDto, RepoOriginDto } from "../bindings";
import { deferred, fakeCore, SIGNED_IN_USER, type FakeCore } from "../testing/fake-core";
import { useDataFolderStatusStore } from "./data-folder-status";
import { mapProbe, resetRepositorySession, sessionSnapshotApplier, useRepositorySessionStore } from "./repository-session";

const GITHUB: RepoOriginDto = { owner: "acme", repo: "veldata", default_branch: "main" };
const AZURE: RepoOriginDto = { ...GITHUB, azure_url: "https://ado.example.test/coll/proj/_git/repo" };
const BOB = { login: "bob", avatar_url: "b" };

let core: FakeCore;
beforeEach(() => {
  core = fakeCore();
  resetRepositorySession();
  useDataFolderStatusStore.setState({ ready: true, valid: true, path: "/data", lastError: null, recovery: null });
});

describe("a probe answer", () => {
  // status, origin → user, patValid, probeOutcome, azureFailure, githubFailure, githubUnreachable
  it.each<[PatProbeDto, RepoOriginDto, unknown[]]>([
    [{ status: "confirmed", user: SIGNED_IN_USER }, GITHUB, [SIGNED_IN_USER, true, "confirmed", null, null, null]],
    [{ status: "confirmed", user: SIGNED_IN_USER }, AZURE, [SIGNED_IN_USER, true, "confirmed", null, null, null]],
    [{ status: "signed_out" }, GITHUB, [null, false, "signed_out", null, null, null]],
    [{ status: "connection_incomplete" }, AZURE, [null, false, "connection_incomplete", null, null, null]],
    [{ status: "invalid" }, GITHUB, [BOB, false, "invalid", null, null, null]],
    [{ status: "invalid" }, AZURE, [BOB, false, "invalid", "rejected", null, null]],
    [{ status: "unreachable", reason: "network" }, GITHUB, [BOB, false, "unreachable", null, null, "network"]],
    [{ status: "unreachable", reason: "network" }, AZURE, [BOB, false, "unreachable", "network", null, null]],
    [{ status: "azure_failure", reason: "gcm_missing" }, AZURE, [BOB, false, "invalid", "gcm_missing", null, null]],
    [{ status: "github_failure", reason: "forbidden" }, GITHUB, [BOB, false, "invalid", null, "forbidden", null]],
  ])("%j on %j maps to its six fields", (answer, origin, expected) => {
    const mapped = mapProbe(answer, origin, BOB);
    expect([mapped.user, mapped.patValid, mapped.probeOutcome, mapped.azureFailure, mapped.githubFailure, mapped.githubUnreachable]).toEqual(
      expected,
    );
  });
});

describe("the session actions", () => {
  it("opens the wizard at the repository step on an Azure origin, whatever mode was asked", () => {
    const store = useRepositorySessionStore.getState();
    store.recordOrigin(AZURE);
    store.openWizard("pat-only");
    expect(useRepositorySessionStore.getState()).toMatchObject({ wizardOpen: true, wizardMode: "repo-only", wizardStep: 2 });
    store.recordOrigin(GITHUB);
    store.openWizard();
    expect(useRepositorySessionStore.getState()).toMatchObject({ wizardMode: "full", wizardStep: 1, originStatus: "github" });
  });

  it("ignores a recorded token while the origin has failed", () => {
    const store = useRepositorySessionStore.getState();
    store.recordOriginFailure({ kind: "not_git_hub", host: "gitlab.test" });
    store.recordPat(SIGNED_IN_USER);
    expect(useRepositorySessionStore.getState()).toMatchObject({ patValid: false, user: null, originStatus: "non-github" });
  });

  it("keeps a signed-out session signed out when the token is invalidated", () => {
    const store = useRepositorySessionStore.getState();
    store.recordOrigin(AZURE);
    store.recordPat(SIGNED_IN_USER);
    store.invalidatePat("storage");
    expect(useRepositorySessionStore.getState()).toMatchObject({ patValid: false, probeOutcome: "invalid", azureFailure: "storage" });
    store.clear();
    store.invalidatePat();
    expect(useRepositorySessionStore.getState().probeOutcome).toBe("signed_out");
  });
});

describe("hydrate", () => {
  it.each([
    ["an error answer", () => ({ kind: "no_origin" }), { kind: "no_origin" }, true],
    ["a thrown call", () => Promise.reject(new Error("down")), { kind: "unavailable" }, false],
  ])("records the origin failure on %s and probes nothing", async (_, answer, failure, asError) => {
    core.answer("detect_origin", asError ? () => Promise.reject(answer()) : answer);
    await useRepositorySessionStore.getState().hydrate();
    expect(useRepositorySessionStore.getState()).toMatchObject({ originFailure: failure, authProbeComplete: true, patValid: false });
    expect(core.calls("peek_pat_status")).toHaveLength(0);
  });

  it("resumes with the resume command and counts an error answer as unreachable", async () => {
    core.answer("detect_origin", () => GITHUB);
    core.answer("resume_repository_session", () => Promise.reject("broken"));
    await useRepositorySessionStore.getState().hydrate(true);
    expect(core.calls("peek_pat_status")).toHaveLength(0);
    expect(useRepositorySessionStore.getState()).toMatchObject({
      probeOutcome: "unreachable",
      githubUnreachable: "unavailable",
      authProbeComplete: true,
    });
  });

  // An overtaken resume is not applied; a fresh probe (never a second resume) tells the
  // session as the core now holds it.
  it.each<[string, () => void, boolean]>([
    ["a clear that changes nothing (a log-out's late setup_cleared)", () => useRepositorySessionStore.getState().clear(), true],
    ["another account recorded", () => useRepositorySessionStore.getState().recordPat(BOB), false],
  ])("applies a resume's answer after %s", async (_, meanwhile, applied) => {
    core.answer("detect_origin", () => GITHUB);
    core.answer("peek_pat_status", () => ({ status: "confirmed", user: BOB }));
    useRepositorySessionStore.getState().clear();
    const resume = deferred();
    core.answer("resume_repository_session", () => resume.promise);
    const running = useRepositorySessionStore.getState().hydrate(true);
    await new Promise((resolve) => setTimeout(resolve, 0));
    meanwhile();
    resume.resolve({ status: "confirmed", user: SIGNED_IN_USER });
    await running;
    expect(useRepositorySessionStore.getState().user).toEqual(applied ? SIGNED_IN_USER : BOB);
    expect(core.calls("resume_repository_session")).toHaveLength(1);
    expect(core.calls("peek_pat_status")).toHaveLength(applied ? 0 : 1);
  });

  it("drops answers once the data folder changed and probes the new one", async () => {
    const probe = deferred();
    core.answer("detect_origin", () => GITHUB);
    core.answer("peek_pat_status", () => probe.promise);
    const running = useRepositorySessionStore.getState().hydrate();
    await new Promise((resolve) => setTimeout(resolve, 0));
    useDataFolderStatusStore.setState({ path: "/other" });
    core.answer("peek_pat_status", () => ({ status: "signed_out" }));
    probe.resolve({ status: "confirmed", user: SIGNED_IN_USER });
    await running;
    expect(useRepositorySessionStore.getState()).toMatchObject({ patValid: false, probeOutcome: "signed_out", authProbeComplete: true });
  });

  // The boot probe's own sign-in event arrives before its answer: the gate still lifts.
  it.each<[string, () => void]>([
    ["setup_complete", () => useRepositorySessionStore.getState().recordPat(SIGNED_IN_USER)],
    ["auth_invalidated", () => useRepositorySessionStore.getState().invalidatePat()],
  ])("lifts the gate when %s comes during the boot probe", async (_, meanwhile) => {
    const probe = deferred();
    core.answer("detect_origin", () => GITHUB);
    core.answer("peek_pat_status", () => probe.promise);
    const running = useRepositorySessionStore.getState().hydrate();
    await new Promise((resolve) => setTimeout(resolve, 0));
    meanwhile();
    core.answer("peek_pat_status", () => ({ status: "confirmed", user: SIGNED_IN_USER }));
    probe.resolve({ status: "confirmed", user: SIGNED_IN_USER });
    await running;
    expect(useRepositorySessionStore.getState()).toMatchObject({ authProbeComplete: true, patValid: true, user: SIGNED_IN_USER });
    expect(core.calls("peek_pat_status")).toHaveLength(2);
  });

  it("gives up after a few overtaken probes in a row", async () => {
    core.answer("detect_origin", () => GITHUB);
    let answered = 0;
    core.answer("peek_pat_status", () => {
      answered += 1;
      useRepositorySessionStore.getState().recordPat({ login: `u${answered}`, avatar_url: "a" });
      return { status: "confirmed", user: SIGNED_IN_USER };
    });
    await useRepositorySessionStore.getState().hydrate();
    expect(core.calls("peek_pat_status")).toHaveLength(4);
    expect(useRepositorySessionStore.getState().authProbeComplete).toBe(false);
  });
});

describe("the snapshot applier", () => {
  async function confirmedSession() {
    core.answer("detect_origin", () => GITHUB);
    core.answer("peek_pat_status", () => ({ status: "confirmed", user: SIGNED_IN_USER }));
    await useRepositorySessionStore.getState().hydrate();
  }
  const signedOut: PatProbeDto = { status: "signed_out" };

  it("applies a changing snapshot once", async () => {
    await confirmedSession();
    const apply = sessionSnapshotApplier();
    expect(apply(signedOut)).toBe(true);
    expect(useRepositorySessionStore.getState()).toMatchObject({ probeOutcome: "signed_out", user: null });
    // The applier's own change moved the counter.
    expect(apply({ status: "confirmed", user: SIGNED_IN_USER })).toBe(false);
  });

  it.each<[string, () => Promise<PatProbeDto | null> | PatProbeDto | null]>([
    ["a null snapshot", async () => null],
    ["a snapshot equal in every mapped field", async () => ({ status: "confirmed", user: { ...SIGNED_IN_USER } })],
  ])("refuses %s", async (_, snapshot) => {
    await confirmedSession();
    expect(sessionSnapshotApplier()(await snapshot())).toBe(false);
  });

  it("refuses before the first probe, under an origin failure, after a change and while a hydrate ran", async () => {
    expect(sessionSnapshotApplier()(signedOut)).toBe(false);
    useRepositorySessionStore.getState().recordOriginFailure({ kind: "no_origin" });
    expect(sessionSnapshotApplier()(signedOut)).toBe(false);

    await confirmedSession();
    const stale = sessionSnapshotApplier();
    useRepositorySessionStore.getState().recordPat(BOB);
    expect(stale(signedOut)).toBe(false);

    const probe = deferred();
    core.answer("peek_pat_status", () => probe.promise);
    const running = useRepositorySessionStore.getState().hydrate();
    const during = sessionSnapshotApplier();
    probe.resolve({ status: "confirmed", user: SIGNED_IN_USER });
    await running;
    expect(during(signedOut)).toBe(false);
  });
});
