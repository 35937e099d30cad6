import { create } from "zustand";

export interface SaveOptions {
  // Writes even when the editor is clean (a deleted file saved as new).
  force?: boolean;
}

export interface CurrentSection {
  index: number;
  originalText: string;
  modifiedText: string;
}

// The file open in a multi-file editor, for the diff menu.
export interface ActiveFileDiff {
  modifiedText: string;
  loadDisk?: () => Promise<string>;
  loadMain?: () => Promise<string>;
}

export interface ActiveFileGate {
  isDirty: boolean;
  isAhead: boolean;
}

// What the open editor lends to the frame; everything absent while no editor is open.
interface ActiveEditorState {
  requestSave: ((options?: SaveOptions) => Promise<boolean>) | null;
  getDraftText: (() => string) | null;
  getCurrentSection: (() => CurrentSection | null) | null;
  getActiveFileDiff: (() => ActiveFileDiff | null) | null;
  activeFileGate: ActiveFileGate | null;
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
