import { beforeEach, describe, expect, it, vi } from "vitest";
import { QueryObserver } from "@tanstack/react-query";
import { artifactKey } from "../artifacts/artifact-key";
import type { ArtifactChange, ArtifactIdDto, ArtifactSummary } from "../bindings";
import { useLanguageStore } from "../catalogue/language-store";
import { artifactQuery } from "../query/artifact";
import { createQueryClient } from "../query/client";
import { useCanvasConflictStore } from "../stores/canvas-conflict";
import { useDirtyStore } from "../stores/dirty";
import { fakeCore, type FakeCore } from "../testing/fake-core";
import { useBulkChangeStore } from "./bulk-changes";
import { decideWatcherEffects, type WatcherFacts } from "./open-artifact-changes";
import { handleWatcherEvent } from "./watcher-events";

const flow: ArtifactIdDto = { kind: "flow", slug: "review" };
const content: ArtifactIdDto = { kind: "content", slug: "intro" };
const skill: ArtifactIdDto = { kind: "skill", context: { kind: "global" }, slug: "lint" };
const memory: ArtifactIdDto = { kind: "memory", context: { kind: "global" }, subpath: "" };
const change = (artifact: ArtifactIdDto, kind: ArtifactChange["kind"] = "modified"): ArtifactChange => ({ artifact, kind });

function facts(overrides: Partial<WatcherFacts>): WatcherFacts {
  return {
    bulk: false,
    changes: [],
    openKey: artifactKey(flow),
    openKind: "flow",
    dirty: false,
    unchanged: false,
    skillStillLoads: false,
    dependencies: new Set(),
    bulkNoticeShowing: false,
    cameBack: null,
    ...overrides,
  };
}

describe("decideWatcherEffects", () => {
  it.each<[string, Partial<WatcherFacts>, ReturnType<typeof decideWatcherEffects>]>([
    ["single deletion of the open artifact", { changes: [change(flow, "deleted")] }, { conflict: "deleted", reload: false, reference: null }],
    ["bulk: the first change of the open artifact decides", { bulk: true, changes: [change(content), change(flow, "deleted"), change(flow)] }, { conflict: "deleted", reload: false, reference: null }],
    ["unchanged after normalisation", { changes: [change(flow)], unchanged: true, dirty: true }, { conflict: null, reload: false, reference: null }],
    ["modified while dirty", { changes: [change(flow)], dirty: true }, { conflict: "modified", reload: false, reference: null }],
    ["modified while clean", { changes: [change(flow)] }, { conflict: null, reload: true, reference: null }],
    ["a skill that still loads", { openKey: artifactKey(skill), openKind: "skill", changes: [change(skill, "deleted")], skillStillLoads: true }, { conflict: null, reload: false, reference: null }],
    ["an artifact that came back", { changes: [change(flow, "created")], cameBack: artifactKey(flow), dirty: true }, { conflict: null, reload: false, reference: null }],
    ["a dependency of an open flow", { changes: [change(content)], dependencies: new Set([artifactKey(content)]) }, { conflict: null, reload: false, reference: change(content) }],
    ["another artifact that is no dependency", { changes: [change(content)] }, { conflict: null, reload: false, reference: null }],
    ["a dependency while the bulk notice shows", { changes: [change(content)], dependencies: new Set([artifactKey(content)]), bulkNoticeShowing: true }, { conflict: null, reload: false, reference: null }],
    ["a dependency in a bulk batch", { bulk: true, changes: [change(content)], dependencies: new Set([artifactKey(content)]) }, { conflict: null, reload: false, reference: null }],
    ["a dependency of an open memory", { openKey: artifactKey(memory), openKind: "memory", changes: [change(content)], dependencies: new Set([artifactKey(content)]) }, { conflict: null, reload: false, reference: null }],
    ["nothing open", { openKey: null, openKind: null, changes: [change(flow, "deleted")] }, { conflict: null, reload: false, reference: null }],
  ])("%s", (_name, overrides, expected) => {
    expect(decideWatcherEffects(facts(overrides))).toEqual(expected);
  });
});

describe("the open artifact's watcher steps", () => {
  let core: FakeCore;
  const key = artifactKey(memory);
  const summary = { id: memory, kind: "memory", slug: "", title: "", parse_error: null } as unknown as ArtifactSummary;
  const client = createQueryClient();

  beforeEach(() => {
    core = fakeCore();
    client.clear();
    useLanguageStore.setState({ language: "en" });
    useBulkChangeStore.setState({ entries: [], guard: null });
    useDirtyStore.setState({ dirty: new Set() });
    useCanvasConflictStore.setState({ conflict: null, reloadNonce: {}, assetReconcileNonce: {} });
    client.setQueryData(["artifacts"], [summary]);
    client.setQueryData(["artifact", key], { text: "# Notes\r\n", mtimeMs: 1 });
    core.answer("reload_workspace", () => null);
    core.answer("list", () => []);
  });

  const event = (kind: ArtifactChange["kind"]) => handleWatcherEvent({ kind: "single", change: change(memory, kind) }, key, client, () => true);

  it("a touch that changes nothing after normalisation loads once and does nothing", async () => {
    core.answer("load", () => ({ text: "# Notes\n\n", mtimeMs: 2 }));
    useDirtyStore.getState().markDirty(key);
    await event("modified");
    expect(core.calls("load")).toHaveLength(1);
    expect(useCanvasConflictStore.getState().conflict).toBeNull();
    expect(useCanvasConflictStore.getState().nonceFor(key)).toBe(0);
  });

  it("a clean editor reloads after the file's query has refetched", async () => {
    core.answer("load", () => ({ text: "# Other\n", mtimeMs: 2 }));
    const observer = new QueryObserver(client, artifactQuery(key));
    const unobserve = observer.subscribe(() => {});
    const seen: unknown[] = [];
    const stop = useCanvasConflictStore.subscribe((state) => seen.push([state.nonceFor(key), client.getQueryData(["artifact", key])]));
    await event("modified");
    stop();
    unobserve();
    expect(seen).toEqual([[1, { text: "# Other\n", mtimeMs: 2 }]]);
    expect(useCanvasConflictStore.getState().conflict).toBeNull();
  });

  it("a dirty editor gets the changed conflict with the summary held before the reload", async () => {
    core.answer("load", () => ({ text: "# Theirs\n", mtimeMs: 2 }));
    useDirtyStore.getState().markDirty(key);
    await event("modified");
    expect(useCanvasConflictStore.getState().conflict).toEqual({ key, kind: "modified", summary });
  });

  it("a deletion raises the deleted conflict, and the file's return clears it without a remount", async () => {
    await event("deleted");
    expect(useCanvasConflictStore.getState().conflict).toEqual({ key, kind: "deleted", summary });
    core.answer("load", () => ({ text: "# Notes\n", mtimeMs: 3 }));
    await event("created");
    expect(useCanvasConflictStore.getState().conflict).toBeNull();
    expect(useCanvasConflictStore.getState().nonceFor(key)).toBe(0);
  });

  it("a changed dependency of an open flow gives the reference notice", async () => {
    const { toast } = await import("sonner");
    const spy = vi.spyOn(toast, "error").mockImplementation(() => 0);
    const flowKey = artifactKey(flow);
    client.setQueryData(["artifacts"], [
      { id: flow, kind: "flow", slug: "review", title: "Review", parse_error: null },
      { id: content, kind: "content", slug: "intro", title: "Intro", parse_error: null },
    ]);
    core.answer("dependency_closure", () => [content]);
    await handleWatcherEvent({ kind: "single", change: change(content, "deleted") }, flowKey, client, () => true);
    expect(spy.mock.calls.map((call) => call[0])).toEqual([expect.stringContaining("Intro")]);
    expect(core.calls("dependency_closure")).toHaveLength(1);
    spy.mockRestore();
  });
});
