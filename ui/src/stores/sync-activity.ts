// The sync activity log the Activity sections show, and the imported files that are not
// valid. The sync snapshot refills both; nothing of them is persisted.
import { create } from "zustand";
import type { ArtifactKey } from "../artifacts/artifact-key";
import type { SyncLogEntryDto } from "../bindings";
import { createActivityLogStore } from "./activity-log";

// The core's log keeps the newest 200 entries and, beyond them, each context's latest ones
// and every refusal still standing; the page shows all it answers.
export const useSyncLogStore = createActivityLogStore<SyncLogEntryDto>(null);

// The entries of one context and the context-less ones; all of them for null.
export function entriesOf(entries: readonly SyncLogEntryDto[], context: string | null): readonly SyncLogEntryDto[] {
  if (context === null) return entries;
  return entries.filter((entry) => entry.context === null || entry.context === context);
}

// How many of the refused deployables belong to the context `slug` ("global": the built-in one).
export function refusedInContext(invalid: ReadonlySet<ArtifactKey>, slug: string): number {
  const scope = slug === "global" ? `"context":{"kind":"global"}` : `"context":{"kind":"named","slug":${JSON.stringify(slug)}}`;
  let count = 0;
  for (const key of invalid) if (key.includes(scope)) count += 1;
  return count;
}

// The deployables the core refuses to deploy (`list_invalid_imports`, the same verdict as
// the sync's refusal), with the refusal's text: the list's finding, or what a sync event told.
interface InvalidImportsState {
  invalid: ReadonlySet<ArtifactKey>;
  reasons: Readonly<Record<ArtifactKey, string>>;
  add(key: ArtifactKey, reason?: string): void;
  remove(key: ArtifactKey): void;
  // The whole list; its finding replaces what a sync event told, which speaks of one
  // target only (the badge names where a copy stays and where none was deployed).
  replace(keys: Iterable<ArtifactKey>, found?: Readonly<Record<ArtifactKey, string>>): void;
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
  replace: (keys, found = {}) =>
    set((state) => {
      const invalid = new Set(keys);
      const reasons: Record<ArtifactKey, string> = {};
      for (const key of invalid) {
        const reason = found[key] ?? state.reasons[key];
        if (reason !== undefined) reasons[key] = reason;
      }
      return { invalid, reasons };
    }),
}));
