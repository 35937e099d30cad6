import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { QueryClient } from "@tanstack/react-query";
import { toast } from "sonner";
import { artifactKey, artifactKeyForRelativePath } from "../../artifacts/artifact-key";
import type { ArtifactIdDto, ArtifactSummary, PrPullOutcomeDto, PrPullPreviewDto } from "../../bindings";
import { translatorFor } from "../../catalogue/translate";
import { pointerLockedByModal } from "../../frame/pointer-lock";
import { useProblemRegister } from "../../ipc/error-report";
import { useDirtyStore } from "../../stores/dirty";
import { useForcedResolutionStore } from "../../stores/forced-resolution";
import { usePrRuntimeStore } from "../../stores/pr-runtime";
import { useRepositorySessionStore } from "../../stores/repository-session";
import { fakeCore, type FakeCore } from "../../testing/fake-core";
import { maybeAutoPull, resetAutoPull, startAutoPullChecks, type AutoPullContext } from "./auto-pull";
import { useDataFolderStatusStore } from "../../stores/data-folder-status";
import { pathIndexOf, pathsTouchArtifact } from "./path-index";
import { checkUnfinishedPull, keptEditsFolder, reportPullFailure, resetKeptEditsNotices, routePullOutcome } from "./pull-outcome";

vi.mock("sonner", () => ({ toast: Object.assign(vi.fn(), { success: vi.fn(), error: vi.fn() }) }));

const t = translatorFor("en");
let core: FakeCore;
let client: QueryClient;

const blocked = (path: string) => ({ relative_path: path, you_changed: true, main_changed: true, hard_invalid: false, invalid_reason: null });

beforeEach(() => {
  core = fakeCore();
  client = new QueryClient();
  vi.mocked(toast).mockClear();
  vi.mocked(toast.success).mockClear();
  vi.mocked(toast.error).mockClear();
  usePrRuntimeStore.getState().clear();
  useForcedResolutionStore.getState().clear();
  useForcedResolutionStore.getState().markInitialValidated();
  useRepositorySessionStore.setState({ patValid: true });
  useDirtyStore.setState({ dirty: new Set() });
  useProblemRegister.setState({ entries: [] });
  resetAutoPull();
  resetKeptEditsNotices();
  core.answer("list_publishable_ids", () => []);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const STICKY = { duration: Infinity };
const KEPT = { folder: "/s/pull-kept/1", files: ["prompts/a.md"], restorable: true };
const keptText = (kept: { folder: string; files: string[]; restorable: boolean }) =>
  !kept.restorable
    ? `Your edits of ${kept.files.join(", ")} are kept in ${kept.folder}. ${en("pr.pullEditsKeptSteps")}`
    : kept.files.length > 0
      ? t("pr.keptEditsRestorable", { files: kept.files.join(", ") })
      : t("pr.keptEditsRestorableIn", { folder: kept.folder });
const FULL = ["pr", "artifacts", "artifact", "skill-assets", "categories", "memory-meta", "workflow-denylist", "workflow-type", "workflow-type-file", "context-origins"];

describe("routePullOutcome", () => {
  type Row = [PrPullOutcomeDto, string | null, unknown[] | null, string[], Partial<{ threeWay: string; preview: boolean; ahead: number; blocked: string[]; conflicts: string[] }>];
  const rows: Row[] = [
    [{ kind: "synced", merged_prs: [] }, "success", ["Pulled main · 0 PRs synced"], FULL, {}],
    [{ kind: "synced", merged_prs: [4, 5] }, "success", ["Pulled main · 2 PRs synced"], FULL, {}],
    [{ kind: "merge_conflicts", files: [blocked("prompts/a.md"), blocked("prompts/b.md")] }, null, null, FULL, { threeWay: "prompts/a.md", blocked: ["prompts/a.md", "prompts/b.md"], conflicts: ["prompts/a.md", "prompts/b.md"] }],
    [{ kind: "working_tree_blocked", files: [blocked("prompts/a.md")] }, null, null, ["pr", "artifacts", "artifact"], { blocked: ["prompts/a.md"], conflicts: [] }],
    [{ kind: "main_advanced_during_pull" }, "neutral", [en("pr.pullMainAdvancedRetry")], ["pr", "pr-pull-preview"], { preview: true }],
    [{ kind: "conflict", files: ["prompts/a.md", "flows/b.yaml"] }, "error", ["The pull stopped: 2 files conflict with main", { description: "prompts/a.md, flows/b.yaml", ...STICKY }], ["pr"], {}],
    [{ kind: "partial_merge_failed", files: ["prompts/a.md"] }, "error", [en("pr.pullPartialFailureTitle"), { description: "1 file could not be merged. Review them and pull again.", ...STICKY }], FULL, {}],
    [{ kind: "local_commits_blocked", ahead_count: 2 }, null, null, [], { ahead: 2 }],
    [{ kind: "already_running" }, "neutral", [en("pr.pullAlreadyRunning")], [], {}],
    [{ kind: "edits_kept", kept: KEPT }, "error", [en("pr.pullEditsKeptTitle"), expect.objectContaining({ description: keptText(KEPT), ...STICKY })], [], {}],
    [{ kind: "edits_kept", kept: { ...KEPT, restorable: false } }, "error", [en("pr.pullEditsKeptTitle"), expect.objectContaining({ description: keptText({ ...KEPT, restorable: false }), ...STICKY })], [], {}],
  ];
  it.each(rows)("routes %j", (outcome, kind, toastArgs, invalidated, after) => {
    useForcedResolutionStore.getState().setPullBlocked([blocked("old.md")]);
    const order: string[] = [];
    const invalidate = vi.spyOn(client, "invalidateQueries").mockImplementation(async () => {});
    const unsubscribe = usePrRuntimeStore.subscribe((state, previous) => {
      if (state.threeWayPath !== previous.threeWayPath) order.push("three-way");
      if (state.pullPreviewOpen !== previous.pullPreviewOpen) order.push("preview");
    });
    routePullOutcome(outcome, t, client, () => order.push("close"));
    unsubscribe();
    const shown = { success: vi.mocked(toast.success), error: vi.mocked(toast.error), neutral: vi.mocked(toast) };
    for (const [name, spy] of Object.entries(shown)) {
      if (name === kind) expect(spy).toHaveBeenCalledWith(...toastArgs!);
      else expect(spy).not.toHaveBeenCalled();
    }
    expect(invalidate.mock.calls.map(([filters]) => (filters?.queryKey as string[]).join("/"))).toEqual(invalidated);
    expect(order[0]).toBe("close");
    const runtime = usePrRuntimeStore.getState();
    expect(runtime.threeWayPath).toBe(after.threeWay ?? null);
    expect(runtime.pullPreviewOpen).toBe(after.preview ?? false);
    expect(runtime.localCommitsAhead).toBe(after.ahead ?? null);
    const forced = useForcedResolutionStore.getState();
    const expectedBlocked = after.blocked ?? (outcome.kind === "synced" ? [] : ["old.md"]);
    expect(forced.pullBlocked.map((file) => file.relative_path)).toEqual(expectedBlocked);
    expect([...forced.mergeConflictPaths]).toEqual(after.conflicts ?? []);
  });

  it.each([
    ["a kept folder", "merge failed (edits kept in /data/.veltrix/kept-1)", "/data/.veltrix/kept-1"],
    ["no kept folder", "merge failed", null],
  ])("names %s of a failed pull until dismissed", (_, error, folder) => {
    expect(keptEditsFolder(error)).toBe(folder);
    reportPullFailure(error, t, client);
    const description = folder === null ? en("common.operationFailed") : keptText({ folder, files: [], restorable: true });
    expect(toast.error).toHaveBeenCalledWith(en("pr.pullMainFailed"), expect.objectContaining({ description, duration: Infinity }));
    expect(useProblemRegister.getState().entries.map((entry) => entry.report.details)).toEqual(folder === null ? [] : [description]);
  });
});

describe("the way back of kept edits", () => {
  it("restores from the notice; what is left with markers goes to the resolver", async () => {
    core.answer("pr_restore_kept_edits", () => ({ restored: ["prompts/b.md"], conflicts: [blocked("prompts/a.md")] }));
    routePullOutcome({ kind: "edits_kept", kept: KEPT }, t, client);
    const [, options] = vi.mocked(toast.error).mock.calls[0] as unknown as [string, { action: { onClick: () => void } }];
    options.action.onClick();
    await vi.waitFor(() => expect(usePrRuntimeStore.getState().threeWayPath).toBe("prompts/a.md"));
    expect(toast.success).toHaveBeenCalledWith(t("pr.keptEditsRestored", { files: "prompts/b.md" }));
    expect([...useForcedResolutionStore.getState().mergeConflictPaths]).toEqual(["prompts/a.md"]);
    expect(core.calls("pr_restore_kept_edits")).toHaveLength(1);
  });

  it("names an unfinished pull at start, and nothing when none is left", async () => {
    for (const kept of [KEPT, null]) {
      vi.mocked(toast.error).mockClear();
      resetKeptEditsNotices();
      core.answer("pr_unfinished_pull", () => kept);
      await checkUnfinishedPull(t, client);
      expect(toast.error).toHaveBeenCalledTimes(kept === null ? 0 : 1);
    }
  });
});

function en(key: string): string {
  return t(key);
}

const preview = (over: Partial<PrPullPreviewDto> = {}): PrPullPreviewDto => ({
  origin_main_sha: "abc1234",
  conflicts: [],
  updated_from_main: [{ relative_path: "prompts/b.md", hard_invalid: false }],
  your_changes_kept: [],
  commits: [{ sha: "abc1234def", summary: "teammate", author: "Bo" }],
  merged_prs: [],
  rewritten_remote: null,
  ...over,
} as PrPullPreviewDto);

const prompt = (slug: string): ArtifactIdDto => ({ kind: "prompt", slug });
const summaries = (ids: ArtifactIdDto[]) => ids.map((id) => ({ id }) as ArtifactSummary);

describe("maybeAutoPull", () => {
  const context = (over: Partial<AutoPullContext> = {}): AutoPullContext => ({ t, client, openKey: null, artifacts: [], ...over });
  const pulls = () => core.calls("pr_pull_main").map((call) => call.args.spec);

  it.each<[string, () => void]>([
    ["the token is not valid", () => useRepositorySessionStore.setState({ patValid: false })],
    ["a pull is in flight", () => usePrRuntimeStore.setState({ pullInFlight: true, pullStartedAt: Date.now() - 299_000 })],
    ["the preview is open", () => usePrRuntimeStore.getState().openPullPreview()],
    ["the conflict editor is open", () => usePrRuntimeStore.getState().openThreeWay("prompts/a.md")],
    ["the local-commits dialog is open", () => usePrRuntimeStore.getState().setLocalCommitsBlocked(1)],
    ["the initial validation has not finished", () => useForcedResolutionStore.setState({ isInitialValidationComplete: false })],
    ["a file is blocked", () => useForcedResolutionStore.getState().setPullBlocked([blocked("prompts/a.md")])],
  ])("skips while %s", async (_, arrange) => {
    arrange();
    core.answer("pr_pull_preview", () => preview());
    await maybeAutoPull(context());
    expect(core.calls("pr_pull_preview")).toEqual([]);
  });

  it("counts an in-flight mark older than five minutes as stale", async () => {
    usePrRuntimeStore.setState({ pullInFlight: true, pullStartedAt: Date.now() - 300_001 });
    core.answer("pr_pull_preview", () => preview({ updated_from_main: [], commits: [] }));
    await maybeAutoPull(context());
    expect(core.calls("pr_pull_preview")).toHaveLength(1);
  });

  it("pulls with no decisions and the preview's sha, and routes the outcome", async () => {
    core.answer("pr_pull_preview", () => preview());
    core.answer("pr_pull_main", () => ({ kind: "synced", merged_prs: [] }));
    await maybeAutoPull(context());
    expect(pulls()).toEqual([{ decisions: [], expected_origin_main: "abc1234" }]);
    expect(toast.success).toHaveBeenCalledWith("Pulled main · 0 PRs synced");
  });

  it.each<[string, Partial<PrPullPreviewDto>, boolean, boolean]>([
    ["a conflict opens the preview", { conflicts: [{ relative_path: "prompts/a.md", hard_invalid: false }] }, false, true],
    ["nothing incoming stops", { updated_from_main: [], commits: [] }, false, false],
    ["an edited open artifact among the updated opens the preview", {}, true, true],
  ])("%s without pulling", async (_, over, dirtyOpen, opens) => {
    const key = artifactKey(prompt("b"));
    if (dirtyOpen) useDirtyStore.getState().markDirty(key);
    core.answer("pr_pull_preview", () => preview(over));
    await maybeAutoPull(context({ openKey: key, artifacts: summaries([prompt("b")]) }));
    expect(pulls()).toEqual([]);
    expect(usePrRuntimeStore.getState().pullPreviewOpen).toBe(opens);
  });

  // A dialog's retry (the local-commits one) is the user's answer: it pulls, and opens
  // the preview it needs, whatever dialog is still closing.
  it("pulls and offers the preview for a caller of its own while a dialog locks the page", async () => {
    vi.spyOn(pointerLockedByModal, "current").mockReturnValue(true);
    core.answer("pr_pull_preview", () => preview());
    core.answer("pr_pull_main", () => ({ kind: "main_advanced_during_pull" }));
    await maybeAutoPull(context());
    expect(pulls()).toHaveLength(2);
    expect(usePrRuntimeStore.getState().pullPreviewOpen).toBe(true);
  });

  it("a main that advanced once runs a second round silently, and twice routes it", async () => {
    core.answer("pr_pull_preview", () => preview());
    core.answer("pr_pull_main", () => ({ kind: "main_advanced_during_pull" }));
    await maybeAutoPull(context());
    expect(pulls()).toHaveLength(2);
    expect(toast).toHaveBeenCalledTimes(1);
    expect(usePrRuntimeStore.getState().pullPreviewOpen).toBe(true);
  });

  it("stays silent on a pull already running", async () => {
    core.answer("pr_pull_preview", () => preview());
    core.answer("pr_pull_main", () => ({ kind: "already_running" }));
    await maybeAutoPull(context());
    expect(toast).not.toHaveBeenCalled();
  });

  it.each([
    ["pr_pull_preview", 60_000],
    ["pr_pull_main", 200_000],
  ])("gives up on %s after %ims, logging it and clearing its mark", async (name, limit) => {
    vi.useFakeTimers();
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    core.answer("pr_pull_preview", () => (name === "pr_pull_preview" ? new Promise(() => {}) : preview()));
    core.answer("pr_pull_main", () => new Promise(() => {}));
    const run = maybeAutoPull(context());
    await vi.advanceTimersByTimeAsync(limit - 1);
    expect(warn).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    await run;
    expect(warn).toHaveBeenCalledWith("auto-pull skipped:", new Error(`${name} timed out after ${limit}ms`));
    expect(toast.error).not.toHaveBeenCalled();
    core.answer("pr_pull_preview", () => preview({ updated_from_main: [], commits: [] }));
    await maybeAutoPull(context());
    expect(core.calls("pr_pull_preview").length).toBe(2);
  });

  it("skips while another automatic pull started less than 90 s ago, not after", async () => {
    core.answer("pr_pull_preview", () => new Promise(() => {}));
    const start = Date.now();
    void maybeAutoPull(context());
    const now = vi.spyOn(Date, "now").mockReturnValue(start + 89_999);
    await maybeAutoPull(context());
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(core.calls("pr_pull_preview")).toHaveLength(1);
    now.mockReturnValue(start + 90_000);
    void maybeAutoPull(context());
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(core.calls("pr_pull_preview")).toHaveLength(2);
  });

  it("shows the kept folder of a failed automatic pull", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    core.answer("pr_pull_preview", () => preview());
    core.answer("pr_pull_main", () => {
      throw "merge failed (edits kept in /tmp/kept)";
    });
    await maybeAutoPull(context());
    expect(toast.error).toHaveBeenCalledWith(en("pr.pullMainFailed"), expect.objectContaining({ description: keptText({ folder: "/tmp/kept", files: [], restorable: true }) }));
  });

  // The automatic pull meets the kept set on every round: one notice, and none once the
  // user dismissed it; a pull the user asks for shows it again.
  it("names a kept set once until dismissed, and again on a manual pull", async () => {
    core.answer("pr_pull_preview", () => preview());
    core.answer("pr_pull_main", () => ({ kind: "edits_kept", kept: KEPT }));
    await maybeAutoPull(context());
    await maybeAutoPull(context());
    expect(toast.error).toHaveBeenCalledTimes(1);
    const [message, options] = vi.mocked(toast.error).mock.calls[0] as [string, { description: string; onDismiss: () => void }];
    expect([message, options.description]).toEqual([en("pr.pullEditsKeptTitle"), keptText(KEPT)]);
    expect(useProblemRegister.getState().entries).toHaveLength(1);
    options.onDismiss();
    expect(useProblemRegister.getState().entries).toHaveLength(0);
    await maybeAutoPull(context());
    expect(toast.error).toHaveBeenCalledTimes(1);
    routePullOutcome({ kind: "edits_kept", kept: KEPT }, t, client);
    expect(toast.error).toHaveBeenCalledTimes(2);
  });
});

describe("the automatic pull's triggers", () => {
  const settle = () => vi.advanceTimersByTimeAsync(0);
  beforeEach(() => {
    vi.useFakeTimers();
    useDataFolderStatusStore.setState({ valid: true });
    useRepositorySessionStore.setState({ authProbeComplete: true, patValid: true });
    core.answer("pr_pull_preview", () => preview({ updated_from_main: [], commits: [] }));
  });

  it("checks when main is ahead, again every 25 s, and on every reconcile nudge", async () => {
    let behind = { file_count: 0, commit_count: 0 };
    core.answer("pr_behind_main", () => behind);
    const stop = startAutoPullChecks(client);
    await settle();
    expect(core.calls("pr_pull_preview")).toHaveLength(0);
    behind = { file_count: 1, commit_count: 1 };
    await client.refetchQueries({ queryKey: ["pr", "behind-main"] });
    await settle();
    expect(core.calls("pr_pull_preview")).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(25_000);
    expect(core.calls("pr_pull_preview")).toHaveLength(2);
    usePrRuntimeStore.getState().bumpReconcileNudge();
    await settle();
    expect(core.calls("pr_pull_preview")).toHaveLength(3);
    stop();
  });

  it("skips while a dialog is open, and never opens the preview over one opened while it was read", async () => {
    core.answer("pr_behind_main", () => ({ file_count: 1, commit_count: 1 }));
    const locked = vi.spyOn(pointerLockedByModal, "current").mockReturnValue(true);
    const stop = startAutoPullChecks(client);
    await settle();
    await vi.advanceTimersByTimeAsync(25_000);
    expect(core.calls("pr_pull_preview")).toHaveLength(0);
    locked.mockReturnValue(false);
    core.answer("pr_pull_preview", () => {
      locked.mockReturnValue(true);
      return preview({ conflicts: [{ relative_path: "prompts/a.md", hard_invalid: false }] });
    });
    await vi.advanceTimersByTimeAsync(25_000);
    expect(core.calls("pr_pull_preview")).toHaveLength(1);
    expect(usePrRuntimeStore.getState().pullPreviewOpen).toBe(false);
    stop();
  });

  it("waits for the validation and a clear panel, then checks", async () => {
    core.answer("pr_behind_main", () => ({ file_count: 2, commit_count: 1 }));
    useForcedResolutionStore.setState({ isInitialValidationComplete: false });
    const stop = startAutoPullChecks(client);
    await settle();
    expect(core.calls("pr_pull_preview")).toHaveLength(0);
    useForcedResolutionStore.getState().markInitialValidated();
    await settle();
    expect(core.calls("pr_pull_preview")).toHaveLength(1);
    stop();
  });
});

describe("the path index", () => {
  const skill = (slug: string): ArtifactIdDto => ({ kind: "skill", context: { kind: "named", slug: "web" }, slug });
  const ids: ArtifactIdDto[] = [
    prompt("a"),
    skill("lint"),
    { kind: "memory", context: { kind: "global" }, subpath: "" },
    { kind: "context", slug: "web" },
  ];
  it.each([
    "prompts/a.md",
    "prompts/zz.md",
    "contexts/web/skills/lint/SKILL.md",
    "contexts/web/skills/lint/assets/x.txt",
    "contexts/web/skills/lint/.hidden/x.txt",
    "contexts/web/skills/lint/",
    "contexts/web/skills/lintx/SKILL.md",
    "contexts/global/memories/AGENTS.md",
    "contexts/web/values.yaml",
    "categories.yaml",
  ])("maps %s as the list scan does", (path) => {
    expect(pathIndexOf(summaries(ids)).keyFor(path)).toBe(artifactKeyForRelativePath(path, ids));
  });

  it("tells whether paths touch an artifact's file or its skill folder", () => {
    expect(pathsTouchArtifact(["prompts/b.md", "contexts/web/skills/lint/x.md"], skill("lint"))).toBe(true);
    expect(pathsTouchArtifact(["contexts/web/skills/lint2/x.md"], skill("lint"))).toBe(false);
    expect(pathsTouchArtifact(["prompts/a.md"], prompt("a"))).toBe(true);
  });
});
