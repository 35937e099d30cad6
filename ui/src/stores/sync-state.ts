// The mirror of per-(target, artifact) sync states that the badges and the targets
// panel read: target id → artifact key → state. Sync events set single pairs and the
// sync snapshot replaces the whole map; an absent pair reads "never_synced".
import { create } from "zustand";
import type { ArtifactKey } from "../artifacts/artifact-key";

// "not_deployable": the source's validation refuses it; a copy already in a target stays
// as it was (`useCopiesInPlaceStore` tells where) and no retry helps until the file is fixed.
export type SyncState = "synced" | "never_synced" | "pending" | "not_deployable" | "failed" | "conflict";
export type SyncStates = Readonly<Record<string, Readonly<Record<ArtifactKey, SyncState>>>>;

export interface ArtifactStateChange {
  targetId: string;
  key: ArtifactKey;
  state: SyncState;
}

interface SyncStateStore {
  states: SyncStates;
  setArtifactState(targetId: string, key: ArtifactKey, state: SyncState): void;
  // Many pairs at once: each target's map is copied once, however many of its pairs change.
  setArtifactStates(changes: readonly ArtifactStateChange[]): void;
  replaceStates(states: SyncStates): void;
  clearTarget(targetId: string): void;
}

function sameRecord<V>(a: Readonly<Record<string, V>>, b: Readonly<Record<string, V>>, same: (x: V, y: V) => boolean): boolean {
  const keys = Object.keys(a);
  if (keys.length !== Object.keys(b).length) return false;
  return keys.every((key) => key in b && same(a[key], b[key]));
}

export function sameStates(a: SyncStates, b: SyncStates): boolean {
  return sameRecord(a, b, (x, y) => x === y || sameRecord(x, y, (s, t) => s === t));
}

// Each change replaces only the inner map of its target, so a badge that reads one
// pair through a selector re-renders only when that pair changes.
export const useSyncStateStore = create<SyncStateStore>()((set, get) => ({
  states: {},
  setArtifactState: (targetId, key, state) => get().setArtifactStates([{ targetId, key, state }]),
  setArtifactStates: (changes) =>
    set((store) => {
      let states: Record<string, Record<ArtifactKey, SyncState>> | null = null;
      const copied = new Set<string>();
      for (const { targetId, key, state } of changes) {
        if ((states ?? store.states)[targetId]?.[key] === state) continue;
        states ??= { ...store.states };
        if (!copied.has(targetId)) {
          states[targetId] = { ...store.states[targetId] };
          copied.add(targetId);
        }
        states[targetId][key] = state;
      }
      return states === null ? store : { states };
    }),
  replaceStates: (states) => set((store) => (sameStates(store.states, states) ? store : { states })),
  clearTarget: (targetId) =>
    set((store) => {
      if (!(targetId in store.states)) return store;
      const { [targetId]: _dropped, ...rest } = store.states;
      return { states: rest };
    }),
}));

export function artifactState(states: SyncStates, targetId: string, key: ArtifactKey): SyncState {
  return states[targetId]?.[key] ?? "never_synced";
}

const RANK: Record<SyncState, number> = { synced: 0, never_synced: 1, pending: 2, not_deployable: 3, failed: 4, conflict: 5 };

// The worse of the states, the first on a tie; "synced" for none.
export function worstSyncState(states: readonly SyncState[]): SyncState {
  return states.reduce<SyncState>((worst, state) => (RANK[state] > RANK[worst] ? state : worst), "synced");
}

// The worst state of one target over its artifacts; null when it has none recorded.
export function targetWorstState(states: SyncStates, targetId: string): SyncState | null {
  const inner = states[targetId];
  if (!inner) return null;
  const values = Object.values(inner);
  return values.length === 0 ? null : worstSyncState(values);
}

// One artifact over a list of targets: "never_synced" without targets.
export function artifactWorstState(states: SyncStates, key: ArtifactKey, targetIds: readonly string[]): SyncState {
  if (targetIds.length === 0) return "never_synced";
  return worstSyncState(targetIds.map((id) => artifactState(states, id, key)));
}

// A set of artifacts over a list of targets, with the number of artifacts in conflict
// in at least one of them.
export function setWorstState(
  states: SyncStates,
  keys: readonly ArtifactKey[],
  targetIds: readonly string[],
): { state: SyncState; conflicts: number } {
  if (keys.length === 0 || targetIds.length === 0) return { state: "never_synced", conflicts: 0 };
  let worst: SyncState = "synced";
  let conflicts = 0;
  for (const key of keys) {
    const state = artifactWorstState(states, key, targetIds);
    if (RANK[state] > RANK[worst]) worst = state;
    if (state === "conflict") conflicts += 1;
  }
  return { state: worst, conflicts };
}

// The pairs whose copy the core records in place (`copy_in_place` of `sync_status`),
// target id → artifact keys: where a not deployable artifact keeps its last valid copy;
// in its other targets it was never deployed. The sync snapshot replaces it whole.
export type CopiesInPlace = Readonly<Record<string, ReadonlySet<ArtifactKey>>>;

interface CopiesInPlaceStore {
  copies: CopiesInPlace;
  replace(copies: CopiesInPlace): void;
}

function sameCopies(a: CopiesInPlace, b: CopiesInPlace): boolean {
  return sameRecord(a, b, (x, y) => x.size === y.size && [...x].every((key) => y.has(key)));
}

export const useCopiesInPlaceStore = create<CopiesInPlaceStore>()((set) => ({
  copies: {},
  replace: (copies) => set((store) => (sameCopies(store.copies, copies) ? store : { copies })),
}));
