// The page-wide stores whose state the preferences save: layout, navigation and the
// switches of the settings. Each no-op update returns the same state, because every
// notification restarts the preference save.
import { create } from "zustand";
import type { ArtifactKey } from "../artifacts/artifact-key";

export interface FlagState {
  value: boolean;
  setValue(value: boolean): void;
  toggle(): void;
  hydrate(value: boolean): void;
}

function createFlagStore(initial: boolean) {
  return create<FlagState>()((set) => ({
    value: initial,
    setValue: (value) => set((state) => (state.value === value ? state : { value })),
    toggle: () => set((state) => ({ value: !state.value })),
    hydrate: (value) => set((state) => (state.value === value ? state : { value })),
  }));
}

// Metrics shown in the status bar (`sidebar.metricsOpen` in the record).
export const useSidebarStore = createFlagStore(false);
export const useAdvancedModeStore = createFlagStore(false);
export const useShowDraftsStore = createFlagStore(false);
export const usePrActivityPanelStore = createFlagStore(false);
export const useTargetsZoneStore = createFlagStore(false);
export const useSyncActivitySectionStore = createFlagStore(true);

// Automatic adding of new sync targets, with the version of its one-time migration.
interface AutoSyncNewTargetsState {
  enabled: boolean;
  version: number;
  setEnabled(enabled: boolean): void;
  hydrate(enabled: boolean, version: number): void;
}

export const useAutoSyncNewTargetsStore = create<AutoSyncNewTargetsState>()((set) => ({
  enabled: true,
  version: 1,
  setEnabled: (enabled) => set((state) => (state.enabled === enabled ? state : { enabled })),
  hydrate: (enabled, version) =>
    set((state) => (state.enabled === enabled && state.version === version ? state : { enabled, version })),
}));

export interface SplitState {
  ratio: number;
  setRatio(ratio: number): void;
  hydrate(ratio: number): void;
}

function createSplitStore(fallback: number) {
  const bounded = (ratio: number) => (Number.isFinite(ratio) ? Math.min(1, Math.max(0, ratio)) : fallback);
  return create<SplitState>()((set) => ({
    ratio: fallback,
    setRatio: (ratio) => set((state) => (bounded(ratio) === state.ratio ? state : { ratio: bounded(ratio) })),
    hydrate: (ratio) => set((state) => (bounded(ratio) === state.ratio ? state : { ratio: bounded(ratio) })),
  }));
}

export const FLOW_PREVIEW_SPLIT = 0.42;
export const FLOW_EDITOR_SPLIT = 0.48;
export const CONTEXT_EDITOR_SPLIT = 0.62;
export const useFlowPreviewSplitStore = createSplitStore(FLOW_PREVIEW_SPLIT);
export const useFlowEditorSplitStore = createSplitStore(FLOW_EDITOR_SPLIT);
export const useContextEditorSplitStore = createSplitStore(CONTEXT_EDITOR_SPLIT);

export interface DividerEntry {
  ratio: number;
  collapsed: boolean;
}

export const DEFAULT_DIVIDER: DividerEntry = { ratio: 0.5, collapsed: false };

interface DividerState {
  dividers: Record<ArtifactKey, DividerEntry>;
  entry(key: ArtifactKey): DividerEntry;
  setRatio(key: ArtifactKey, ratio: number): void;
  toggleCollapsed(key: ArtifactKey): void;
  hydrate(dividers: Record<ArtifactKey, DividerEntry>): void;
}

function ownEntry(dividers: Record<ArtifactKey, DividerEntry>, key: ArtifactKey): DividerEntry {
  return Object.prototype.hasOwnProperty.call(dividers, key) ? dividers[key] : DEFAULT_DIVIDER;
}

export const useDividerStore = create<DividerState>()((set, get) => ({
  dividers: {},
  entry: (key) => ownEntry(get().dividers, key),
  setRatio: (key, ratio) =>
    set((state) => {
      const entry = ownEntry(state.dividers, key);
      const next = Number.isFinite(ratio) ? Math.min(0.7, Math.max(0.3, ratio)) : entry.ratio;
      if (next === entry.ratio) return state;
      return { dividers: { ...state.dividers, [key]: { ...entry, ratio: next } } };
    }),
  toggleCollapsed: (key) =>
    set((state) => {
      const entry = ownEntry(state.dividers, key);
      return { dividers: { ...state.dividers, [key]: { ...entry, collapsed: !entry.collapsed } } };
    }),
  hydrate: (dividers) => set({ dividers }),
}));

export const OPEN_LOG_LIMIT = 500;

interface SearchPaletteState {
  isOpen: boolean;
  openLog: ArtifactKey[];
  open(): void;
  close(): void;
  toggle(): void;
  recordOpen(key: ArtifactKey): void;
  hydrate(openLog: ArtifactKey[]): void;
}

export const useSearchPaletteStore = create<SearchPaletteState>()((set) => ({
  isOpen: false,
  openLog: [],
  open: () => set((state) => (state.isOpen ? state : { isOpen: true })),
  close: () => set((state) => (state.isOpen ? { isOpen: false } : state)),
  toggle: () => set((state) => ({ isOpen: !state.isOpen })),
  recordOpen: (key) => set((state) => ({ openLog: [...state.openLog.slice(-(OPEN_LOG_LIMIT - 1)), key] })),
  hydrate: (openLog) => set({ openLog }),
}));
