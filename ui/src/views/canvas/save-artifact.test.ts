import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { toast } from "sonner";
import { artifactKey } from "../../artifacts/artifact-key";
import type { ArtifactSummary, FindingDto, SaveOutcome } from "../../bindings";
import { useLanguageStore } from "../../catalogue/language-store";
import { createQueryClient } from "../../query/client";
import { useCanvasConflictStore } from "../../stores/canvas-conflict";
import { useDataFolderStatusStore } from "../../stores/data-folder-status";
import { useDraftStore } from "../../stores/drafts";
import { usePrRuntimeStore } from "../../stores/pr-runtime";
import { useSyncConflictStore } from "../../stores/sync-conflicts";
import { fakeCore, refusal, type FakeCore } from "../../testing/fake-core";
import { runSaveProcedure, saveArtifact, type SaveEffects, type SaveRequest } from "./save-artifact";

const id = { kind: "memory", context: { kind: "global" }, subpath: "" } as const;
const key = artifactKey(id);
const summary = { id, kind: "memory", slug: "", title: "", parse_error: null } as unknown as ArtifactSummary;
const finding: FindingDto = { code: "MemoryImportsItself", severity: "hard", site: { kind: "artifact" } as FindingDto["site"], message: "raw", cycle_path: null };

let core: FakeCore;
let client: ReturnType<typeof createQueryClient>;
let effects: SaveEffects & { saved: [string, number][]; conflicts: number[]; discarded: number };

function request(overrides: Partial<SaveRequest> = {}): SaveRequest {
  return { id, key, summary, text: "new", baseline: "old", loadedMtimeMs: 10, errorCount: 0, force: false, deployed: true, ...overrides };
}

beforeEach(() => {
  core = fakeCore();
  client = createQueryClient();
  useLanguageStore.setState({ language: "en" });
  useCanvasConflictStore.setState({ conflict: null, reloadNonce: {}, assetReconcileNonce: {} });
  useDataFolderStatusStore.setState({ ready: true, valid: true, path: "/data", lastError: null, recovery: null });
  useDraftStore.setState({ drafts: new Map([[key, "new"]]) });
  core.answer("git_probe", () => null);
  core.answer("sync_push_artifact", () => null);
  for (const method of ["success", "error", "warning", "dismiss"] as const) vi.spyOn(toast, method).mockImplementation(() => 0);
  const saved: [string, number][] = [];
  const conflicts: number[] = [];
  effects = {
    client,
    mutate: saveArtifact,
    onSaved: (text, mtime) => void saved.push([text, mtime]),
    onConflict: (mtime) => void conflicts.push(mtime),
    discardEdits: () => void effects.discarded++,
    saved,
    conflicts,
    discarded: 0,
  };
});
afterEach(() => vi.restoreAllMocks());

const answerSave = (outcome: SaveOutcome | (() => never)) =>
  core.answer("save", typeof outcome === "function" ? outcome : () => outcome);
const errorToasts = () => vi.mocked(toast.error).mock.calls.map((call) => call[0]);

describe("the save procedure", () => {
  it("a refused save's toast ends once a save of the same artifact goes through", async () => {
    const dismissed = vi.mocked(toast.dismiss);
    answerSave({ status: "parse_error", message: "bad" });
    expect(await runSaveProcedure(request(), effects)).toBe(false);
    const failureId = (vi.mocked(toast.error).mock.calls[0][1] as { id?: string } | undefined)?.id;
    expect(failureId).toBeDefined();
    expect(dismissed).not.toHaveBeenCalledWith(failureId);
    answerSave({ status: "saved", mtime_ms: 42, warnings: [] });
    expect(await runSaveProcedure(request(), effects)).toBe(true);
    expect(dismissed).toHaveBeenCalledWith(failureId);
  });

  it("saved: the editor takes the text and time, the draft and cache follow, the list refreshes, the copy is pushed", async () => {
    answerSave({ status: "saved", mtime_ms: 42, warnings: [finding] });
    const invalidate = vi.spyOn(client, "invalidateQueries");
    expect(await runSaveProcedure(request(), effects)).toBe(true);
    expect(core.calls("save")[0].args).toEqual({ id, text: "new", expectedMtimeMs: 10, expectedDiskText: "old" });
    expect(effects.saved).toEqual([["new", 42]]);
    expect(useDraftStore.getState().get(key)).toBeNull();
    expect(client.getQueryData(["artifact", key])).toEqual({ text: "new", mtimeMs: 42 });
    expect(invalidate).toHaveBeenCalledWith({ queryKey: ["artifacts"] });
    expect(toast.success).toHaveBeenCalledWith("Saved.");
    expect(toast.warning).not.toHaveBeenCalled();
    await vi.waitFor(() => expect(core.calls("sync_push_artifact")).toHaveLength(1));
  });

  it("saved without a deployed copy pushes nothing", async () => {
    answerSave({ status: "saved", mtime_ms: 42, warnings: [] });
    expect(await runSaveProcedure(request({ deployed: false }), effects)).toBe(true);
    await Promise.resolve();
    expect(core.calls("sync_push_artifact")).toHaveLength(0);
  });

  it("conflict: raises the changed-file conflict, remembers the disk's time and refetches", async () => {
    answerSave({ status: "conflict", disk_mtime_ms: 77, disk_text: "theirs" });
    const invalidate = vi.spyOn(client, "invalidateQueries");
    expect(await runSaveProcedure(request(), effects)).toBe(false);
    expect(useCanvasConflictStore.getState().conflict).toEqual({ key, kind: "modified", summary });
    expect(effects.conflicts).toEqual([77]);
    expect(invalidate).toHaveBeenCalledWith({ queryKey: ["artifact", key] });
    expect(useDraftStore.getState().get(key)).toBe("new");
  });

  it.each<[string, SaveOutcome | (() => never), string]>([
    ["repo_missing", { status: "repo_missing", message: "The data folder is no longer a git clone." }, "The data folder is no longer a git clone."],
    ["a refusal that asks for recovery", () => { throw refusal("recovery"); }, "The saved repository selection needs recovery. Open the recovery screen before continuing."],
  ])("%s: a toast that stays and the recovery of the same folder", async (_name, outcome, text) => {
    answerSave(outcome);
    expect(await runSaveProcedure(request(), effects)).toBe(false);
    expect(toast.error).toHaveBeenCalledWith(text, { duration: Infinity });
    const { setStatus: _, ...status } = useDataFolderStatusStore.getState();
    expect(status).toEqual({ ready: true, valid: false, path: "/data", lastError: null, recovery: "invalid_folder" });
  });

  it.each<[string, SaveOutcome | (() => never), string]>([
    ["parse_error", { status: "parse_error", message: "bad fence" }, "Save failed. The text did not parse: bad fence"],
    ["validation_failed with a finding", { status: "validation_failed", findings: [finding] }, "Save failed: The memory would import itself."],
    ["validation_failed without findings", { status: "validation_failed", findings: [] }, "Save failed: validation failed."],
    ["a failed command", () => { throw "disk full"; }, "Save failed: disk full"],
  ])("%s refuses with its toast and keeps the draft", async (_name, outcome, text) => {
    answerSave(outcome);
    expect(await runSaveProcedure(request(), effects)).toBe(false);
    expect(errorToasts()).toEqual([text]);
    expect(effects.saved).toEqual([]);
    expect(useDraftStore.getState().get(key)).toBe("new");
  });

  it("validation errors on the page refuse before any call, with Discard edits", async () => {
    expect(await runSaveProcedure(request({ errorCount: 1 }), effects)).toBe(false);
    expect(errorToasts()).toEqual(["Resolve 1 validation error before saving."]);
    const options = vi.mocked(toast.error).mock.calls[0][1] as unknown as { action: { onClick(): void }; duration: number };
    expect(options.duration).toBe(10_000);
    options.action.onClick();
    expect(effects.discarded).toBe(1);
    expect(core.calls("git_probe")).toHaveLength(0);
  });

  it("a sync conflict on the deployed copy refuses before any call", async () => {
    useSyncConflictStore.setState({ bundles: { "global|memories/AGENTS.md": { context: "global", relative_path: "memories/AGENTS.md", artifact_id: id } as never } });
    expect(await runSaveProcedure(request(), effects)).toBe(false);
    expect(toast.warning).toHaveBeenCalledWith("Resolve the conflict on this file before saving.");
    expect(core.calls("git_probe")).toHaveLength(0);
    useSyncConflictStore.setState({ bundles: {} });
  });

  it.each([
    ["merged_pending_pull", "Save failed: Editing is locked because PR #7 merged into main. Pull main to sync before editing."],
    ["open", "Save failed: Editing is locked while PR #7 runs its initial review."],
  ])("a file locked by its %s pull request fails with the lock's text", async (state, text) => {
    usePrRuntimeStore.setState({
      fileStates: { [key]: { pendingPr: 7, lastPushedSha: null, conflict: false } },
      myPrs: [{ number: 7, state, created_at: new Date().toISOString() } as never],
    });
    expect(await runSaveProcedure(request(), effects)).toBe(false);
    expect(errorToasts()).toEqual([text]);
    expect(core.calls("save")).toHaveLength(0);
    usePrRuntimeStore.setState({ fileStates: {}, myPrs: null });
  });

  it("a clean editor answers true without writing, unless forced", async () => {
    expect(await runSaveProcedure(request({ text: "old" }), effects)).toBe(true);
    expect(core.calls("save")).toHaveLength(0);
    answerSave({ status: "saved", mtime_ms: 5, warnings: [] });
    expect(await runSaveProcedure(request({ text: "old", force: true }), effects)).toBe(true);
    expect(core.calls("save")).toHaveLength(1);
  });
});
