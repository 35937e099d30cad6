import { create } from "zustand";
import type { ArtifactKey } from "../artifacts/artifact-key";

// Unsaved texts of the editors, by draft key: the artifact key, or for a skill's asset
// file the artifact key, "::asset::" and the file's relative path. Page memory only.
const ASSET = "::asset::";

export function assetDraftKey(key: ArtifactKey, relativePath: string): string {
  return `${key}${ASSET}${relativePath}`;
}

interface DraftState {
  drafts: ReadonlyMap<string, string>;
  get(key: string): string | null;
  set(key: string, text: string): void;
  clear(key: string): void;
  // The artifact's own draft and every draft of its asset files.
  clearArtifact(key: ArtifactKey): void;
}

export const useDraftStore = create<DraftState>()((set, get) => ({
  drafts: new Map(),
  get: (key) => get().drafts.get(key) ?? null,
  set: (key, text) =>
    set((state) => (state.drafts.get(key) === text ? state : { drafts: new Map(state.drafts).set(key, text) })),
  clear: (key) =>
    set((state) => {
      if (!state.drafts.has(key)) return state;
      const drafts = new Map(state.drafts);
      drafts.delete(key);
      return { drafts };
    }),
  clearArtifact: (key) =>
    set((state) => {
      const gone = [...state.drafts.keys()].filter((draft) => draft === key || draft.startsWith(key + ASSET));
      if (gone.length === 0) return state;
      const drafts = new Map(state.drafts);
      for (const draft of gone) drafts.delete(draft);
      return { drafts };
    }),
}));

// Drops an artifact's unsaved state: its dirty flag is the caller's.
export function clearArtifact(key: ArtifactKey): void {
  useDraftStore.getState().clearArtifact(key);
}
