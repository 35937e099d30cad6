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

// The deployables the core refuses to deploy (`list_invalid_imports`, the same verdict as
// the sync's refusal), with the refusal's text once a sync event told it.
interface InvalidImportsState {
  invalid: ReadonlySet<ArtifactKey>;
  reasons: Readonly<Record<ArtifactKey, string>>;
  add(key: ArtifactKey, reason?: string): void;
  remove(key: ArtifactKey): void;
  replace(keys: Iterable<ArtifactKey>): void;
}

export const useInvalidImportsStore = create<InvalidImportsState>()((set) => ({
  invalid: new Set(),
  reasons: {},
  add: (key, reason) =>
    set((state) => {
      const known = state.invalid.has(key);
      if (known && (reason === undefined || state.reasons[key] === reason)) return state;
      return {
        invalid: known ? state.invalid : new Set([...state.invalid, key]),
        reasons: reason === undefined ? state.reasons : { ...state.reasons, [key]: reason },
      };
    }),
  remove: (key) =>
    set((state) => {
      if (!state.invalid.has(key)) return state;
      const invalid = new Set(state.invalid);
      invalid.delete(key);
      const { [key]: _dropped, ...reasons } = state.reasons;
      return { invalid, reasons };
    }),
  replace: (keys) =>
    set((state) => {
      const invalid = new Set(keys);
      const reasons: Record<ArtifactKey, string> = {};
      for (const [key, reason] of Object.entries(state.reasons)) if (invalid.has(key)) reasons[key] = reason;
      return { invalid, reasons };
    }),
}));
