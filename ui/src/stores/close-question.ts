import { create } from "zustand";

// Whether the window's close question is open (a close was asked for with unsaved changes).
interface CloseQuestionState {
  open: boolean;
  setOpen(open: boolean): void;
}

export const useCloseQuestionStore = create<CloseQuestionState>()((set) => ({
  open: false,
  setOpen: (open) => set((state) => (state.open === open ? state : { open })),
}));
