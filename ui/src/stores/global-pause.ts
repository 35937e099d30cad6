import { create } from "zustand";

// Whether all sync is paused: false at page load, changed only by the sync event
// `global_pause_changed`.
interface GlobalPauseState {
  paused: boolean;
  setPaused(paused: boolean): void;
}

export const useGlobalPauseStore = create<GlobalPauseState>()((set) => ({
  paused: false,
  setPaused: (paused) => set((state) => (state.paused === paused ? state : { paused })),
}));
