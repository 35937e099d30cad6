// The sync activity log the Activity sections show, and the imported files that are not
// valid. The sync snapshot refills both; nothing of them is persisted.
import { create } from "zustand";
import type { ArtifactKey } from "../artifacts/artifact-key";
import type { SyncLogEntryDto } from "../bindings";
import { createActivityLogStore } from "./activity-log";

export const useSyncLogStore = createActivityLogStore<SyncLogEntryDto>();

// The entries of one context and the context-less ones; all of them for null.
export function entriesOf(entries: readonly SyncLogEntryDto[], context: string | null): readonly SyncLogEntryDto[] {
  if (context === null) return entries;
  return entries.filter((entry) => entry.context === null || entry.context === context);
}

interface InvalidImportsState {
  invalid: ReadonlySet<ArtifactKey>;
  add(key: ArtifactKey): void;
  remove(key: ArtifactKey): void;
  replace(keys: Iterable<ArtifactKey>): void;
}

export const useInvalidImportsStore = create<InvalidImportsState>()((set) => ({
  invalid: new Set(),
  add: (key) => set((state) => (state.invalid.has(key) ? state : { invalid: new Set([...state.invalid, key]) })),
  remove: (key) =>
    set((state) => {
      if (!state.invalid.has(key)) return state;
      const invalid = new Set(state.invalid);
      invalid.delete(key);
      return { invalid };
    }),
  replace: (keys) => set({ invalid: new Set(keys) }),
}));
