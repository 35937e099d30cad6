import { startTransition, useEffect, useRef, useState } from "react";
import { create } from "zustand";
import type { ArtifactKey } from "../artifacts/artifact-key";

// The artifacts whose editor holds unsaved changes: editors mark and clear, the frame reads.
interface DirtyState {
  dirty: ReadonlySet<ArtifactKey>;
  markDirty(key: ArtifactKey): void;
  markClean(key: ArtifactKey): void;
  isDirty(key: ArtifactKey): boolean;
  dirtyKeys(): ArtifactKey[];
  anyDirty(): boolean;
}

export const useDirtyStore = create<DirtyState>()((set, get) => ({
  dirty: new Set(),
  markDirty: (key) => set((state) => (state.dirty.has(key) ? state : { dirty: new Set(state.dirty).add(key) })),
  markClean: (key) =>
    set((state) => {
      if (!state.dirty.has(key)) return state;
      const dirty = new Set(state.dirty);
      dirty.delete(key);
      return { dirty };
    }),
  isDirty: (key) => get().dirty.has(key),
  dirtyKeys: () => [...get().dirty],
  anyDirty: () => get().dirty.size > 0,
}));

// The dirty set for what only draws it (a mark, a count, a menu that offers a comparison):
// it follows the store in a transition, so the keystroke that flips an artifact dirty is
// not held back by the frame's redraws. What decides (a guard, a save) reads the store,
// which is current at once.
// A set already drawn or on its way is not sent again: a second transition of the same set
// would draw the frame once more after the first.
export function useDrawnDirty(): ReadonlySet<ArtifactKey> {
  const [dirty, setDirty] = useState(() => useDirtyStore.getState().dirty);
  const sent = useRef(dirty);
  useEffect(() => {
    const follow = () => {
      const next = useDirtyStore.getState().dirty;
      if (next === sent.current) return;
      sent.current = next;
      startTransition(() => setDirty(next));
    };
    follow();
    return useDirtyStore.subscribe(follow);
  }, []);
  return dirty;
}
