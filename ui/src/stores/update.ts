import { create } from "zustand";

// The application update's state. Declared here with its one phase "idle": the checks
// and the installer that move it come with the update views.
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
