import { beforeEach, describe, expect, it, vi } from "vitest";
import { QueryClient } from "@tanstack/react-query";
import { artifactKey } from "../../artifacts/artifact-key";
import type { ArtifactIdDto, RevertPathOutcomeDto } from "../../bindings";
import { useCanvasConflictStore } from "../../stores/canvas-conflict";
import { useDirtyStore } from "../../stores/dirty";
import { useDraftStore } from "../../stores/drafts";
import { usePrRuntimeStore, usePublishableStore } from "../../stores/pr-runtime";
import { useWizardRequestStore } from "../../stores/wizard-requests";
import { fakeCore, type FakeCore } from "../../testing/fake-core";
import { isLegacyMemoryPath, memoryIdOfPath } from "./legacy-memories";
import { pathResult, revertToMain, RevertRefusedError, runRevertBatch, type RevertBatch } from "./revert-to-main";

const prompt = (slug: string): ArtifactIdDto => ({ kind: "prompt", slug });
const skill = (slug: string): ArtifactIdDto => ({ kind: "skill", context: { kind: "global" }, slug });
const A = artifactKey(prompt("a"));
const B = artifactKey(prompt("b"));
const SKILL = artifactKey(skill("lint"));

let core: FakeCore;
let client: QueryClient;
let invalidated: string[];

const row = (path: string, result: RevertPathOutcomeDto["result"], error: string | null = null) => ({ path, result, error });

beforeEach(() => {
  core = fakeCore();
  client = new QueryClient();
  invalidated = [];
  vi.spyOn(client, "invalidateQueries").mockImplementation(async (filters) => {
    invalidated.push(JSON.stringify(filters?.queryKey));
  });
  core.answer("list_publishable_ids", () => []);
  useDirtyStore.setState({ dirty: new Set() });
  useDraftStore.setState({ drafts: new Map() });
  usePublishableStore.getState().clear();
  usePrRuntimeStore.getState().clear();
  useCanvasConflictStore.setState({ conflict: null, reloadNonce: {} });
});

function edited(key: string, publishable: boolean) {
  useDirtyStore.getState().markDirty(key);
  useDraftStore.getState().set(key, "draft");
  if (publishable) usePublishableStore.getState().setMany({ [key]: { operation: "update", renamed: false } });
}

const cleaned = (key: string) =>
  !useDirtyStore.getState().isDirty(key) && useDraftStore.getState().get(key) === null && !(key in usePublishableStore.getState().publishable);

describe("the batch step", () => {
  it("cleans a key with only unsaved edits without a native call and reloads its editor", async () => {
    edited(A, false);
    await runRevertBatch({ singles: [A], pairs: [], pathOnly: [] }, client);
    expect(core.calls("pr_revert_to_main_batch")).toEqual([]);
    expect(cleaned(A)).toBe(true);
    expect(useCanvasConflictStore.getState().nonceFor(A)).toBe(1);
    expect(invalidated).toEqual(['["artifacts"]', `["artifact",${JSON.stringify(A)}]`]);
  });

  it.each<[string, RevertPathOutcomeDto["result"], boolean, number]>([
    ["wrote reloads", "wrote", true, 1],
    ["deleted is gone", "deleted", true, 0],
    ["noop is gone", "noop", true, 0],
    ["failed keeps it", "failed", false, 0],
    ["skipped keeps it", "skipped", false, 0],
  ])("a published key: %s", async (_, result, clean, reloads) => {
    edited(A, true);
    core.answer("pr_revert_to_main_batch", () => ({ kind: "completed", outcomes: [row("prompts/a.md", result)] }));
    await runRevertBatch({ singles: [A], pairs: [], pathOnly: [] }, client);
    expect(core.calls("pr_revert_to_main_batch").map((call) => call.args.paths)).toEqual([["prompts/a.md"]]);
    expect(cleaned(A)).toBe(clean);
    expect(useCanvasConflictStore.getState().nonceFor(A)).toBe(reloads);
  });

  it("asks for a key in a pending pull request and clears the canvas notice of a reverted key", async () => {
    usePrRuntimeStore.setState({ fileStates: { [A]: { pendingPr: 7, lastPushedSha: null, conflict: false } } });
    useCanvasConflictStore.setState({ conflict: { key: A, kind: "modified", summary: {} as never } });
    core.answer("pr_revert_to_main_batch", () => ({ kind: "completed", outcomes: [row("prompts/a.md", "wrote")] }));
    await runRevertBatch({ singles: [A], pairs: [], pathOnly: [] }, client);
    expect(core.calls("pr_revert_to_main_batch")).toHaveLength(1);
    expect(useCanvasConflictStore.getState().conflict).toBeNull();
  });

  it("sends both halves of a pair and the side files, and refreshes what each brings back", async () => {
    edited(B, true);
    core.answer("pr_revert_to_main_batch", () => ({
      kind: "completed",
      outcomes: [row("prompts/a.md", "wrote"), row("prompts/b.md", "deleted"), row("contexts/web/workflow-type.yaml", "wrote"), row("contexts/web/origins.yaml", "failed", "busy")],
    }));
    const batch: RevertBatch = {
      singles: [],
      pairs: [{ oldKey: A, newKey: B, oldId: prompt("a"), newId: prompt("b") }],
      pathOnly: [
        { path: "contexts/web/workflow-type.yaml", kind: "workflow-type" },
        { path: "contexts/web/origins.yaml", kind: "origins" },
      ],
    };
    await runRevertBatch(batch, client);
    expect(core.calls("pr_revert_to_main_batch")[0].args.paths).toEqual(["prompts/a.md", "prompts/b.md", "contexts/web/workflow-type.yaml", "contexts/web/origins.yaml"]);
    expect(cleaned(B)).toBe(true);
    expect(invalidated).toEqual(
      expect.arrayContaining(['["pr","renames"]', '["pr","workflow-type-status"]', '["workflow-type"]', '["workflow-type-file"]']),
    );
    expect(invalidated).not.toContain('["pr","origins-status"]');
    expect(useCanvasConflictStore.getState().nonceFor(A)).toBe(1);
    expect(useCanvasConflictStore.getState().nonceFor(B)).toBe(0);
  });

  it.each(["already_running", "origin_main_unresolved"] as const)("refuses %s with a RevertRefusedError and changes nothing", async (kind) => {
    edited(A, true);
    core.answer("pr_revert_to_main_batch", () => ({ kind }));
    const error = await runRevertBatch({ singles: [A], pairs: [], pathOnly: [] }, client).catch((thrown: unknown) => thrown);
    expect(error).toBeInstanceOf(RevertRefusedError);
    expect(error).toMatchObject({ name: "RevertRefusedError", message: kind, reason: kind });
    expect(cleaned(A)).toBe(false);
  });

  it("counts a skill done only when every file its SKILL.md expanded to is", async () => {
    const outcomes = [row("contexts/global/skills/lint/SKILL.md", "wrote"), row("contexts/global/skills/lint/a.txt", "deleted")];
    expect(pathResult("contexts/global/skills/lint/SKILL.md", outcomes)).toBe("wrote");
    expect(pathResult("contexts/global/skills/lint/SKILL.md", [...outcomes, row("contexts/global/skills/lint/b.txt", "failed")])).toBe("failed");
    edited(SKILL, true);
    core.answer("pr_revert_to_main_batch", () => ({ kind: "completed", outcomes }));
    await runRevertBatch({ singles: [SKILL], pairs: [], pathOnly: [] }, client);
    expect(invalidated).toContain(`["skill-assets",${JSON.stringify(SKILL)}]`);
  });
});

describe("revertToMain", () => {
  it("reverts the whole rename of either half", async () => {
    core.answer("pr_list_renames", () => [{ old_id: prompt("a"), new_id: prompt("b") }]);
    core.answer("pr_revert_to_main_batch", () => ({ kind: "completed", outcomes: [row("prompts/a.md", "wrote"), row("prompts/b.md", "deleted")] }));
    const { pair } = await revertToMain(B, client);
    expect(pair?.oldKey).toBe(A);
    expect(core.calls("pr_revert_to_main_batch")[0].args.paths).toEqual(["prompts/a.md", "prompts/b.md"]);
  });

  it("throws one line per failed path", async () => {
    core.answer("pr_list_renames", () => []);
    edited(A, true);
    core.answer("pr_revert_to_main_batch", () => ({ kind: "completed", outcomes: [row("prompts/a.md", "failed", "a folder is in the way"), row("x.md", "skipped")] }));
    await expect(revertToMain(A, client)).rejects.toThrow("prompts/a.md: a folder is in the way\nx.md: skipped");
  });

  it("reverts nothing when the renames cannot be read: the key may be half of one", async () => {
    core.answer("pr_list_renames", () => {
      throw "git failed";
    });
    edited(A, true);
    await expect(revertToMain(A, client)).rejects.toThrow();
    expect(core.calls("pr_revert_to_main_batch")).toEqual([]);
  });
});

describe("legacy memories", () => {
  it.each([
    ["contexts/global/memories/AGENTS.md", { kind: "memory", context: { kind: "global" }, subpath: "" }],
    ["contexts/web/memories/CLAUDE.md", { kind: "memory", context: { kind: "named", slug: "web" }, subpath: "" }],
    ["contexts/web/memories/api/v2/AGENTS.md", { kind: "memory", context: { kind: "named", slug: "web" }, subpath: "api/v2" }],
    ["contexts\\web\\memories\\AGENTS.md", null],
    ["contexts/web/memories/notes.md", null],
    ["prompts/AGENTS.md", null],
  ])("reads %s", (path, id) => {
    expect(memoryIdOfPath(path)).toEqual(id);
  });

  it("holds back only keys main still carries as CLAUDE.md", () => {
    const legacy = new Set([artifactKey({ kind: "memory", context: { kind: "named", slug: "web" }, subpath: "" })]);
    expect(isLegacyMemoryPath("contexts/web/memories/AGENTS.md", legacy)).toBe(true);
    expect(isLegacyMemoryPath("contexts/global/memories/AGENTS.md", legacy)).toBe(false);
    expect(isLegacyMemoryPath("contexts/web/memories/AGENTS.md", undefined)).toBe(false);
  });
});

describe("the wizard request store", () => {
  it.each<[string, () => void]>([
    ["openNewDocument", () => useWizardRequestStore.getState().openNewDocument("prompt")],
    ["requestRename", () => useWizardRequestStore.getState().requestRename(prompt("r"))],
    ["requestDelete", () => useWizardRequestStore.getState().requestDelete(prompt("d"))],
    ["requestRevert", () => useWizardRequestStore.getState().requestRevert(prompt("v"))],
    ["openRevertAll", () => useWizardRequestStore.getState().openRevertAll()],
    ["close", () => useWizardRequestStore.getState().close()],
  ])("%s resets every other request", (name, run) => {
    useWizardRequestStore.setState({
      newDocumentOpen: true,
      newDocumentKind: "flow",
      renameTarget: prompt("x"),
      deleteTarget: prompt("x"),
      revertTarget: prompt("x"),
      revertAllOpen: true,
    });
    run();
    const { newDocumentOpen, newDocumentKind, renameTarget, deleteTarget, revertTarget, revertAllOpen } = useWizardRequestStore.getState();
    const opened = { newDocumentOpen, newDocumentKind, renameTarget, deleteTarget, revertTarget, revertAllOpen };
    const expected = {
      newDocumentOpen: name === "openNewDocument",
      newDocumentKind: name === "openNewDocument" ? "prompt" : null,
      renameTarget: name === "requestRename" ? prompt("r") : null,
      deleteTarget: name === "requestDelete" ? prompt("d") : null,
      revertTarget: name === "requestRevert" ? prompt("v") : null,
      revertAllOpen: name === "openRevertAll",
    };
    expect(opened).toEqual(expected);
  });
});
