import { create } from "zustand";

// Whether the repository-change dialog is open; the dialog comes with the data-folder
// screens, the frame reads the flag (the shortcut blocker, the access gate).
interface RepositoryChangeDialogState {
  open: boolean;
  setOpen(open: boolean): void;
}

export const useRepositoryChangeDialogStore = create<RepositoryChangeDialogState>()((set) => ({
  open: false,
  setOpen: (open) => set((state) => (state.open === open ? state : { open })),
}));
