import { create } from "zustand";
import type { ArtifactIdDto, ArtifactKindDto } from "../bindings";

// Which artifact wizard or revert dialog is open: one at a time, so every opening first
// resets all the fields.
interface WizardRequestState {
  newDocumentOpen: boolean;
  newDocumentKind: ArtifactKindDto | null;
  renameTarget: ArtifactIdDto | null;
  deleteTarget: ArtifactIdDto | null;
  revertTarget: ArtifactIdDto | null;
  revertAllOpen: boolean;
  openNewDocument(kind?: ArtifactKindDto | null): void;
  requestRename(id: ArtifactIdDto): void;
  requestDelete(id: ArtifactIdDto): void;
  requestRevert(id: ArtifactIdDto): void;
  openRevertAll(): void;
  close(): void;
}

const closed = {
  newDocumentOpen: false,
  newDocumentKind: null,
  renameTarget: null,
  deleteTarget: null,
  revertTarget: null,
  revertAllOpen: false,
};

export const useWizardRequestStore = create<WizardRequestState>()((set) => ({
  ...closed,
  openNewDocument: (kind = null) => set({ ...closed, newDocumentOpen: true, newDocumentKind: kind }),
  requestRename: (id) => set({ ...closed, renameTarget: id }),
  requestDelete: (id) => set({ ...closed, deleteTarget: id }),
  requestRevert: (id) => set({ ...closed, revertTarget: id }),
  openRevertAll: () => set({ ...closed, revertAllOpen: true }),
  close: () => set(closed),
}));
