// The page's one request store of the artifact wizards and the revert dialogs: opening
// one closes every other.
import { create } from "zustand";
import type { ArtifactIdDto, ArtifactKindDto } from "../bindings";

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

const CLOSED = {
  newDocumentOpen: false,
  newDocumentKind: null,
  renameTarget: null,
  deleteTarget: null,
  revertTarget: null,
  revertAllOpen: false,
};

export const useWizardRequestStore = create<WizardRequestState>()((set) => ({
  ...CLOSED,
  openNewDocument: (kind = null) => set({ ...CLOSED, newDocumentOpen: true, newDocumentKind: kind }),
  requestRename: (id) => set({ ...CLOSED, renameTarget: id }),
  requestDelete: (id) => set({ ...CLOSED, deleteTarget: id }),
  requestRevert: (id) => set({ ...CLOSED, revertTarget: id }),
  openRevertAll: () => set({ ...CLOSED, revertAllOpen: true }),
  close: () => set(CLOSED),
}));
