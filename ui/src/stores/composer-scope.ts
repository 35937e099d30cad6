// The artifact the pull-request composer opens scoped to: set just before a banner or an
// artifact's menu opens the composer, cleared by the titlebar's Create PR.
import { create } from "zustand";
import type { ArtifactKey } from "../artifacts/artifact-key";

interface ComposerScopeState {
  scopeKey: ArtifactKey | null;
  setScope(key: ArtifactKey): void;
  clear(): void;
}

export const useComposerScopeStore = create<ComposerScopeState>()((set) => ({
  scopeKey: null,
  setScope: (key) => set({ scopeKey: key }),
  clear: () => set({ scopeKey: null }),
}));
