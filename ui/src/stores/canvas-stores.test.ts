// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from "vitest";
import type { ArtifactSummary } from "../bindings";
import { createQueryClient } from "../query/client";
import { useCanvasConflictStore } from "./canvas-conflict";
import { useDataFolderStatusStore } from "./data-folder-status";
import { useDirtyStore } from "./dirty";
import { assetDraftKey, useDraftStore } from "./drafts";
import { giveBackKeptDrafts, keepDraftsForReload, KEPT_DRAFTS } from "./kept-drafts";

const A = '{"kind":"skill","context":{"kind":"global"},"slug":"a"}';
const AB = '{"kind":"skill","context":{"kind":"global"},"slug":"ab"}';
const summaryOf = (key: string) => ({ id: JSON.parse(key) }) as ArtifactSummary;

beforeEach(() => {
  useDraftStore.setState({ drafts: new Map() });
  useDirtyStore.setState({ dirty: new Set() });
  useCanvasConflictStore.setState({ conflict: null, reloadNonce: {}, assetReconcileNonce: {} });
  sessionStorage.clear();
});

describe("the draft store", () => {
  it("clearArtifact drops the artifact's own and asset drafts, not those of a key that only starts alike", () => {
    const drafts = useDraftStore.getState();
    drafts.set(A, "main");
    drafts.set(assetDraftKey(A, "scripts/run.sh"), "asset");
    drafts.set(AB, "other");
    drafts.clearArtifact(A);
    expect([...useDraftStore.getState().drafts.keys()]).toEqual([AB]);
  });

  it("leaves the map untouched by a no-op", () => {
    useDraftStore.getState().set(A, "x");
    const before = useDraftStore.getState().drafts;
    useDraftStore.getState().set(A, "x");
    useDraftStore.getState().clear(AB);
    useDraftStore.getState().clearArtifact(AB);
    expect(useDraftStore.getState().drafts).toBe(before);
  });
});

describe("the external-change store", () => {
  it("holds one conflict and counts per key", () => {
    const store = useCanvasConflictStore.getState();
    const summary = summaryOf(A);
    store.setConflict({ key: A, kind: "modified", summary });
    store.setConflict({ key: AB, kind: "deleted", summary });
    expect(useCanvasConflictStore.getState().conflict).toEqual({ key: AB, kind: "deleted", summary });
    store.clearConflict();
    expect(useCanvasConflictStore.getState().conflict).toBeNull();
    store.bumpReload(A);
    store.bumpReload(A);
    store.bumpAssetReconcile(AB);
    expect([store.nonceFor(A), store.nonceFor(AB), store.assetReconcileNonceFor(AB), store.nonceFor("constructor")]).toEqual([2, 0, 1, 0]);
  });
});

describe("drafts kept over a recovery reload", () => {
  function keepAndReload(path: string) {
    useDirtyStore.getState().markDirty(A);
    useDraftStore.getState().set(A, "unsaved");
    useDraftStore.getState().set(assetDraftKey(A, "x.md"), "asset");
    useDraftStore.getState().set(AB, "clean leftover");
    keepDraftsForReload(path);
    useDraftStore.setState({ drafts: new Map() });
    useDirtyStore.setState({ dirty: new Set() });
  }

  it("come back once the same folder's list has answered, and the key is removed", () => {
    keepAndReload("/data");
    const client = createQueryClient();
    useDataFolderStatusStore.setState({ ready: true, valid: true, path: "/data", lastError: null, recovery: null });
    giveBackKeptDrafts(client);
    expect(useDraftStore.getState().drafts.size).toBe(0);
    client.setQueryData(["artifacts"], [summaryOf(A), summaryOf(AB)]);
    expect(Object.fromEntries(useDraftStore.getState().drafts)).toEqual({ [A]: "unsaved", [assetDraftKey(A, "x.md")]: "asset" });
    expect(useDirtyStore.getState().isDirty(A)).toBe(true);
    expect(sessionStorage.getItem(KEPT_DRAFTS)).toBeNull();
  });

  it.each([
    ["another folder", "/elsewhere", [A]],
    ["an artifact no longer listed", "/data", [AB]],
  ])("are dropped for %s", (_name, path, listed) => {
    keepAndReload("/data");
    const client = createQueryClient();
    useDataFolderStatusStore.setState({ ready: true, valid: true, path, lastError: null, recovery: null });
    client.setQueryData(["artifacts"], listed.map(summaryOf));
    giveBackKeptDrafts(client);
    expect(useDraftStore.getState().drafts.size).toBe(0);
    expect(useDirtyStore.getState().anyDirty()).toBe(false);
    expect(sessionStorage.getItem(KEPT_DRAFTS)).toBeNull();
  });
});
