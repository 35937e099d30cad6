// An activity log as the page holds it: the entries oldest first, cut to the newest 200
// whenever they are set, unless the log keeps more on purpose. Nothing of it is
// persisted; a snapshot refills it.
import { create } from "zustand";

export const ACTIVITY_LOG_LIMIT = 200;

export interface ActivityLogState<T> {
  entries: readonly T[];
  setEntries(entries: readonly T[]): void;
  clear(): void;
}

// `limit` null keeps every entry set: a log whose core keeps each context's latest entries
// beyond the newest 200 is shown as the core answered it.
export function createActivityLogStore<T>(limit: number | null = ACTIVITY_LOG_LIMIT) {
  return create<ActivityLogState<T>>()((set) => ({
    entries: [],
    setEntries: (entries) => set({ entries: limit !== null && entries.length > limit ? entries.slice(-limit) : entries }),
    clear: () => set((state) => (state.entries.length === 0 ? state : { entries: [] })),
  }));
}
