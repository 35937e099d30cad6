// An activity log as the page holds it: the entries oldest first, cut to the newest 200
// whenever they are set. Nothing of it is persisted; a snapshot refills it.
import { create } from "zustand";

export const ACTIVITY_LOG_LIMIT = 200;

export interface ActivityLogState<T> {
  entries: readonly T[];
  setEntries(entries: readonly T[]): void;
  clear(): void;
}

export function createActivityLogStore<T>() {
  return create<ActivityLogState<T>>()((set) => ({
    entries: [],
    setEntries: (entries) => set({ entries: entries.length > ACTIVITY_LOG_LIMIT ? entries.slice(-ACTIVITY_LOG_LIMIT) : entries }),
    clear: () => set((state) => (state.entries.length === 0 ? state : { entries: [] })),
  }));
}
