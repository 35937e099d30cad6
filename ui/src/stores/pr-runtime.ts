// The page's picture of the pull-request flow that the badges read. Nothing fills it
// yet: the pull-request views bring its hydration, so every file reads as outside any
// pull request.
import { create } from "zustand";
import type { ArtifactKey } from "../artifacts/artifact-key";
import type { PrSummaryDto } from "../bindings";

export interface PrFileState {
  pendingPr: number | null;
  lastPushedSha: string | null;
  conflict: boolean;
}

interface PrRuntimeState {
  fileStates: Record<ArtifactKey, PrFileState>;
  // Null until the user's pull requests are loaded.
  myPrs: PrSummaryDto[] | null;
  // Data-relative paths of files in other people's pull requests.
  filesInOthersPrs: ReadonlySet<string>;
}

export const usePrRuntimeStore = create<PrRuntimeState>()(() => ({
  fileStates: {},
  myPrs: null,
  filesInOthersPrs: new Set(),
}));

export interface PublishableEntry {
  operation: "create" | "update" | "delete";
  renamed: boolean;
}

// The artifacts ahead of main; filled by the publishable-set derivation when it lands.
export const usePublishableStore = create<{ publishable: Record<ArtifactKey, PublishableEntry> }>()(() => ({
  publishable: {},
}));
