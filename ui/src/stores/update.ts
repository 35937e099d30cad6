import { create } from "zustand";

// The application update's state: the run's phase, what the last check found, and the
// question before an install with unsaved edits.
export type UpdatePhase =
  | { kind: "idle" }
  | { kind: "checking" }
  | { kind: "downloading"; pct: number }
  | { kind: "waiting_for_writes" }
  | { kind: "installing" }
  | { kind: "done" };

interface UpdateState {
  phase: UpdatePhase;
  available: boolean;
  latestVersion: string | null;
  confirmOpen: boolean;
}

export const useUpdateStore = create<UpdateState>()(() => ({
  phase: { kind: "idle" },
  available: false,
  latestVersion: null,
  confirmOpen: false,
}));

export function updateInProgress(phase: UpdatePhase): boolean {
  return phase.kind === "downloading" || phase.kind === "waiting_for_writes" || phase.kind === "installing";
}
