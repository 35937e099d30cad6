import { create } from "zustand";

export type PreferencesIssue = "load" | "save";

interface PreferencesStatus {
  // The boot load finished, successfully or not.
  ready: boolean;
  issue: PreferencesIssue | null;
  setReady(ready: boolean): void;
  setIssue(issue: PreferencesIssue | null): void;
}

export const usePreferencesStatus = create<PreferencesStatus>()((set) => ({
  ready: false,
  issue: null,
  setReady: (ready) => set((state) => (state.ready === ready ? state : { ready })),
  setIssue: (issue) => set((state) => (state.issue === issue ? state : { issue })),
}));
