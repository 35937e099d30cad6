// The skill editor's state of its asset files while it is mounted: the text buffers in
// the order they were opened, the binary files, the tabs, and the external-change
// conflicts. A buffer's text is kept as its draft while it differs from its baseline.
import { createStore, type StoreApi } from "zustand/vanilla";
import type { ArtifactKey } from "../../../artifacts/artifact-key";
import { assetDraftKey, useDraftStore } from "../../../stores/drafts";
import { SKILL_MD } from "./asset-paths";

export interface AssetBuffer {
  text: string;
  // The text last read from or written to disk.
  baseline: string;
}

export type AssetConflict = { kind: "modified"; base: string; disk: string } | { kind: "deleted"; base: string };

export interface AssetState {
  buffers: ReadonlyMap<string, AssetBuffer>;
  binaries: ReadonlyMap<string, number>;
  // Always starts with SKILL.md.
  tabs: readonly string[];
  active: string;
  conflicts: ReadonlyMap<string, AssetConflict>;
}

export interface AssetActions {
  openBuffer(rel: string, buffer: AssetBuffer): void;
  openBinary(rel: string, sizeBytes: number): void;
  // Appends the tab when absent.
  showTab(rel: string, activate: boolean): void;
  closeTab(rel: string): void;
  setText(rel: string, text: string): void;
  // The disk now holds `text`; what was typed since stays dirty.
  takeBaseline(rel: string, text: string): void;
  // Buffer, binary entry, draft, tab and conflict of the file go.
  dropAsset(rel: string): void;
  moveAsset(from: string, to: string): void;
  setConflict(rel: string, conflict: AssetConflict): void;
  clearConflict(rel: string): void;
}

export type AssetStore = StoreApi<AssetState & AssetActions>;

export const isDirtyBuffer = (buffer: AssetBuffer) => buffer.text !== buffer.baseline;

function without<K, V>(map: ReadonlyMap<K, V>, key: K): ReadonlyMap<K, V> {
  if (!map.has(key)) return map;
  const next = new Map(map);
  next.delete(key);
  return next;
}

// The tab left of a closed one takes over: the one now at its index, else the last.
function afterClose(state: AssetState, rel: string): Pick<AssetState, "tabs" | "active"> {
  const index = state.tabs.indexOf(rel);
  if (index < 0) return state;
  const tabs = state.tabs.filter((tab) => tab !== rel);
  if (state.active !== rel) return { tabs, active: state.active };
  return { tabs, active: tabs[index] ?? tabs[tabs.length - 1] ?? SKILL_MD };
}

export function createAssetStore(key: ArtifactKey): AssetStore {
  const drafts = () => useDraftStore.getState();
  const keepDraft = (rel: string, buffer: AssetBuffer) => {
    if (isDirtyBuffer(buffer)) drafts().set(assetDraftKey(key, rel), buffer.text);
    else drafts().clear(assetDraftKey(key, rel));
  };
  return createStore<AssetState & AssetActions>()((set, get) => ({
    buffers: new Map(),
    binaries: new Map(),
    tabs: [SKILL_MD],
    active: SKILL_MD,
    conflicts: new Map(),
    openBuffer: (rel, buffer) => {
      keepDraft(rel, buffer);
      set((state) => ({ buffers: new Map(state.buffers).set(rel, buffer) }));
    },
    openBinary: (rel, sizeBytes) => set((state) => ({ binaries: new Map(state.binaries).set(rel, sizeBytes) })),
    showTab: (rel, activate) =>
      set((state) => {
        const tabs = state.tabs.includes(rel) ? state.tabs : [...state.tabs, rel];
        const active = activate ? rel : state.active;
        return tabs === state.tabs && active === state.active ? state : { tabs, active };
      }),
    closeTab: (rel) => {
      if (rel !== SKILL_MD) set((state) => afterClose(state, rel));
    },
    setText: (rel, text) => {
      const buffer = get().buffers.get(rel);
      if (!buffer || buffer.text === text) return;
      const next = { ...buffer, text };
      keepDraft(rel, next);
      set((state) => ({ buffers: new Map(state.buffers).set(rel, next) }));
    },
    takeBaseline: (rel, text) => {
      const buffer = get().buffers.get(rel);
      if (!buffer) return;
      const next = { text: buffer.text, baseline: text };
      keepDraft(rel, next);
      set((state) => ({ buffers: new Map(state.buffers).set(rel, next) }));
    },
    dropAsset: (rel) => {
      drafts().clear(assetDraftKey(key, rel));
      set((state) => ({
        ...afterClose(state, rel),
        buffers: without(state.buffers, rel),
        binaries: without(state.binaries, rel),
        conflicts: without(state.conflicts, rel),
      }));
    },
    moveAsset: (from, to) => {
      if (from === to) return;
      const state = get();
      const buffer = state.buffers.get(from);
      drafts().clear(assetDraftKey(key, from));
      if (buffer && isDirtyBuffer(buffer)) drafts().set(assetDraftKey(key, to), buffer.text);
      const rename = <V>(map: ReadonlyMap<string, V>) =>
        map.has(from) ? new Map([...map].map(([rel, value]) => [rel === from ? to : rel, value] as const)) : map;
      set({
        buffers: rename(state.buffers),
        binaries: rename(state.binaries),
        conflicts: rename(state.conflicts),
        tabs: state.tabs.map((tab) => (tab === from ? to : tab)),
        active: state.active === from ? to : state.active,
      });
    },
    setConflict: (rel, conflict) => set((state) => ({ conflicts: new Map(state.conflicts).set(rel, conflict) })),
    clearConflict: (rel) => set((state) => ({ conflicts: without(state.conflicts, rel) })),
  }));
}

// The asset drafts of the artifact that no open buffer holds (a file whose reopening
// failed): they still count as unsaved changes.
export function orphanDraftPaths(draftKeys: Iterable<string>, key: ArtifactKey, buffers: ReadonlyMap<string, AssetBuffer>): string[] {
  const prefix = assetDraftKey(key, "");
  const orphans: string[] = [];
  for (const draft of draftKeys) {
    if (draft.startsWith(prefix) && !buffers.has(draft.slice(prefix.length))) orphans.push(draft.slice(prefix.length));
  }
  return orphans;
}

export function assetDraftPaths(draftKeys: Iterable<string>, key: ArtifactKey): string[] {
  const prefix = assetDraftKey(key, "");
  return [...draftKeys].filter((draft) => draft.startsWith(prefix)).map((draft) => draft.slice(prefix.length));
}
