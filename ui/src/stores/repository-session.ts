import { create } from "zustand";

// The hosting session. Declared here as a confirmed account: the probe, the sign-in
// gate and the set-up wizard that fill it come with the hosting-account views.
interface RepositorySessionState {
  patValid: boolean;
  authProbeComplete: boolean;
  probeOutcome: "confirmed" | "signed_out" | "connection_incomplete" | "unreachable" | "invalid" | null;
}

export const useRepositorySessionStore = create<RepositorySessionState>()(() => ({
  patValid: true,
  authProbeComplete: true,
  probeOutcome: "confirmed",
}));
