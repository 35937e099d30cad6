import { create } from "zustand";
import type { ArtifactKey } from "../artifacts/artifact-key";
import type { ArtifactSummary } from "../bindings";

// The open artifact's external change, at most one at a time, and the counters that make
// the canvas remount its editor or reconcile a skill's assets.
export interface CanvasConflict {
  key: ArtifactKey;
  kind: "modified" | "deleted";
  summary: ArtifactSummary;
}

type Counters = Readonly<Record<ArtifactKey, number>>;

interface CanvasConflictState {
  conflict: CanvasConflict | null;
  reloadNonce: Counters;
  assetReconcileNonce: Counters;
  setConflict(conflict: CanvasConflict): void;
  clearConflict(): void;
  bumpReload(key: ArtifactKey): void;
  nonceFor(key: ArtifactKey): number;
  bumpAssetReconcile(key: ArtifactKey): void;
  assetReconcileNonceFor(key: ArtifactKey): number;
}

const countOf = (counters: Counters, key: ArtifactKey) => (Object.hasOwn(counters, key) ? counters[key] : 0);

export const useCanvasConflictStore = create<CanvasConflictState>()((set, get) => ({
  conflict: null,
  reloadNonce: {},
  assetReconcileNonce: {},
  setConflict: (conflict) => set({ conflict }),
  clearConflict: () => set((state) => (state.conflict === null ? state : { conflict: null })),
  bumpReload: (key) => set((state) => ({ reloadNonce: { ...state.reloadNonce, [key]: countOf(state.reloadNonce, key) + 1 } })),
  nonceFor: (key) => countOf(get().reloadNonce, key),
  bumpAssetReconcile: (key) =>
    set((state) => ({
      assetReconcileNonce: { ...state.assetReconcileNonce, [key]: countOf(state.assetReconcileNonce, key) + 1 },
    })),
  assetReconcileNonceFor: (key) => countOf(get().assetReconcileNonce, key),
}));
