import { create } from "zustand";
import type { ArtifactKindDto } from "../bindings";

// Which kind's categories the manager shows; null while it is closed.
interface CategoriesManagerState {
  kind: ArtifactKindDto | null;
  open(kind: ArtifactKindDto): void;
  close(): void;
}

export const useCategoriesManagerStore = create<CategoriesManagerState>()((set) => ({
  kind: null,
  open: (kind) => set({ kind }),
  close: () => set((state) => (state.kind === null ? state : { kind: null })),
}));
