import { create } from "zustand";

// What the open editor lends to the frame; everything absent while no editor is open.
interface ActiveEditorState {
  requestSave: (() => Promise<boolean>) | null;
  getDraftText: (() => string) | null;
  getCurrentSection: (() => string | null) | null;
  getActiveFileDiff: (() => unknown) | null;
  activeFileGate: unknown;
  // True while the open artifact is locked by a pull request.
  readOnly: boolean;
  lend(editor: Partial<Omit<ActiveEditorState, "lend" | "clear">>): void;
  clear(): void;
}

const nothingLent = {
  requestSave: null,
  getDraftText: null,
  getCurrentSection: null,
  getActiveFileDiff: null,
  activeFileGate: null,
  readOnly: false,
};

export const useActiveEditorStore = create<ActiveEditorState>()((set) => ({
  ...nothingLent,
  lend: (editor) => set(editor),
  clear: () => set(nothingLent),
}));
