// The changes that the bulk-change notice lists: the newest change per artifact, for one
// repository mount at a time.
import { create } from "zustand";
import { artifactKey, type ArtifactKey } from "../artifacts/artifact-key";
import type { ArtifactChange } from "../bindings";
import type { Guard } from "../ipc/gate";

export interface CollectedChange {
  key: ArtifactKey;
  change: ArtifactChange;
  // The display name when the change arrived (a deleted artifact has left the list).
  name: string;
}

interface BulkChangeState {
  entries: CollectedChange[];
  guard: Guard | null;
  add(changes: readonly ArtifactChange[], nameOf: (change: ArtifactChange) => string, guard: Guard): void;
  clear(): void;
}

export const useBulkChangeStore = create<BulkChangeState>()((set, get) => ({
  entries: [],
  guard: null,
  add(changes, nameOf, guard) {
    const previous = get().guard;
    // A batch of another mount starts afresh.
    const kept = previous !== null && previous() ? get().entries : [];
    const byKey = new Map(kept.map((entry) => [entry.key, entry]));
    for (const change of changes) {
      const key = artifactKey(change.artifact);
      byKey.delete(key);
      byKey.set(key, { key, change, name: nameOf(change) });
    }
    set({ entries: [...byKey.values()], guard });
  },
  clear: () => set((state) => (state.entries.length === 0 && state.guard === null ? state : { entries: [], guard: null })),
}));
