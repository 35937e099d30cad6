// The per-target sync states the sync badges read, keyed by target id and artifact key.
// Empty until the sync views fill it: an artifact with targets reads "never_synced".
import { create } from "zustand";
import type { ArtifactKey } from "../artifacts/artifact-key";

export type SyncState = "synced" | "never_synced" | "pending" | "failed" | "conflict";

export const useSyncStateStore = create<{ states: Record<string, Record<ArtifactKey, SyncState>> }>()(() => ({
  states: {},
}));

const SEVERITY: SyncState[] = ["synced", "never_synced", "pending", "failed", "conflict"];

export function worstSyncState(states: readonly SyncState[]): SyncState {
  return states.reduce<SyncState>((worst, state) => (SEVERITY.indexOf(state) > SEVERITY.indexOf(worst) ? state : worst), "synced");
}
