// The preference record kept under "prefs" in ui-prefs.json: its validity, its defaults,
// and the way it is applied to and read from the page's stores.
import { useLanguageStore } from "../catalogue/language-store";
import type { Language } from "../catalogue/translate";
import {
  CONTEXT_EDITOR_SPLIT,
  FLOW_EDITOR_SPLIT,
  FLOW_PREVIEW_SPLIT,
  useAdvancedModeStore,
  useAutoSyncNewTargetsStore,
  useContextEditorSplitStore,
  useDividerStore,
  useFlowEditorSplitStore,
  useFlowPreviewSplitStore,
  usePrActivityPanelStore,
  useSearchPaletteStore,
  useShowDraftsStore,
  useSidebarStore,
  useSyncActivitySectionStore,
  useTargetsZoneStore,
  type DividerEntry,
} from "./preference-stores";
import { useNavigationGuardStore } from "./navigation-guard";

export interface Navigation {
  divider: Record<string, DividerEntry>;
  lastNavigated: string | null;
  openLog: string[];
}

export interface PreferenceRecord extends Navigation {
  sidebar: { metricsOpen: boolean };
  flowPreviewSplit?: number;
  flowEditorSplit?: number;
  contextEditorSplit?: number;
  activityCollapsed?: boolean;
  language?: Language;
  autoSyncNewTargets?: boolean;
  autoSyncNewTargetsVersion?: number;
  advancedMode?: boolean;
  showDrafts?: boolean;
  targetsCollapsed?: boolean;
  syncActivityCollapsed?: boolean;
}

export function defaultRecord(): PreferenceRecord {
  return {
    sidebar: { metricsOpen: false },
    divider: {},
    lastNavigated: null,
    openLog: [],
    flowPreviewSplit: FLOW_PREVIEW_SPLIT,
    flowEditorSplit: FLOW_EDITOR_SPLIT,
    contextEditorSplit: CONTEXT_EDITOR_SPLIT,
    activityCollapsed: false,
    language: "es",
    autoSyncNewTargets: true,
    autoSyncNewTargetsVersion: 1,
    advancedMode: false,
    showDrafts: false,
    targetsCollapsed: false,
    syncActivityCollapsed: true,
  };
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function absentOr(record: Record<string, unknown>, field: string, test: (value: unknown) => boolean): boolean {
  return !Object.prototype.hasOwnProperty.call(record, field) || record[field] === undefined || test(record[field]);
}

const isBoolean = (value: unknown) => typeof value === "boolean";
const isFiniteNumber = (value: unknown) => typeof value === "number" && Number.isFinite(value);

const SPLITS = ["flowPreviewSplit", "flowEditorSplit", "contextEditorSplit"];
const SWITCHES = ["activityCollapsed", "autoSyncNewTargets", "advancedMode", "showDrafts", "targetsCollapsed", "syncActivityCollapsed"];

export function isValidRecord(value: unknown): value is PreferenceRecord {
  if (!isObject(value)) return false;
  if (!isObject(value.sidebar) || !isBoolean(value.sidebar.metricsOpen)) return false;
  if (!isObject(value.divider)) return false;
  for (const entry of Object.values(value.divider)) {
    if (!isObject(entry) || typeof entry.ratio !== "number" || !isBoolean(entry.collapsed)) return false;
  }
  if (!(value.lastNavigated === null || typeof value.lastNavigated === "string")) return false;
  if (!Array.isArray(value.openLog) || !value.openLog.every((key) => typeof key === "string")) return false;
  if (!SPLITS.every((field) => absentOr(value, field, isFiniteNumber))) return false;
  if (!absentOr(value, "language", (language) => language === "es" || language === "en")) return false;
  if (!absentOr(value, "autoSyncNewTargetsVersion", (version) => Number.isInteger(version) && (version as number) >= 0)) {
    return false;
  }
  return SWITCHES.every((field) => absentOr(value, field, isBoolean));
}

// Sets every store; an absent field takes its default.
export function applyRecord(record: PreferenceRecord): void {
  useSidebarStore.getState().hydrate(record.sidebar.metricsOpen);
  useDividerStore.getState().hydrate(record.divider);
  useNavigationGuardStore.getState().hydrate(record.lastNavigated);
  useSearchPaletteStore.getState().hydrate(record.openLog);
  useFlowPreviewSplitStore.getState().hydrate(record.flowPreviewSplit ?? FLOW_PREVIEW_SPLIT);
  useFlowEditorSplitStore.getState().hydrate(record.flowEditorSplit ?? FLOW_EDITOR_SPLIT);
  useContextEditorSplitStore.getState().hydrate(record.contextEditorSplit ?? CONTEXT_EDITOR_SPLIT);
  usePrActivityPanelStore.getState().hydrate(record.activityCollapsed ?? false);
  useLanguageStore.getState().hydrate(record.language ?? "es");
  useAutoSyncNewTargetsStore
    .getState()
    .hydrate(record.autoSyncNewTargets ?? true, record.autoSyncNewTargetsVersion ?? 1);
  useAdvancedModeStore.getState().hydrate(record.advancedMode ?? false);
  useShowDraftsStore.getState().hydrate(record.showDrafts ?? false);
  useTargetsZoneStore.getState().hydrate(record.targetsCollapsed ?? false);
  useSyncActivitySectionStore.getState().hydrate(record.syncActivityCollapsed ?? true);
}

// Every field as the stores hold it now.
export function snapshotRecord(): Required<PreferenceRecord> {
  const autoSync = useAutoSyncNewTargetsStore.getState();
  return {
    sidebar: { metricsOpen: useSidebarStore.getState().value },
    divider: useDividerStore.getState().dividers,
    lastNavigated: useNavigationGuardStore.getState().lastNavigated,
    openLog: useSearchPaletteStore.getState().openLog,
    flowPreviewSplit: useFlowPreviewSplitStore.getState().ratio,
    flowEditorSplit: useFlowEditorSplitStore.getState().ratio,
    contextEditorSplit: useContextEditorSplitStore.getState().ratio,
    activityCollapsed: usePrActivityPanelStore.getState().value,
    language: useLanguageStore.getState().language,
    autoSyncNewTargets: autoSync.enabled,
    autoSyncNewTargetsVersion: autoSync.version,
    advancedMode: useAdvancedModeStore.getState().value,
    showDrafts: useShowDraftsStore.getState().value,
    targetsCollapsed: useTargetsZoneStore.getState().value,
    syncActivityCollapsed: useSyncActivitySectionStore.getState().value,
  };
}

// The fourteen stores whose changes the preferences save.
export const preferenceStores: { subscribe(listener: () => void): () => void }[] = [
  useSidebarStore,
  useDividerStore,
  useNavigationGuardStore,
  useSearchPaletteStore,
  useFlowPreviewSplitStore,
  useFlowEditorSplitStore,
  useContextEditorSplitStore,
  usePrActivityPanelStore,
  useLanguageStore,
  useAutoSyncNewTargetsStore,
  useAdvancedModeStore,
  useShowDraftsStore,
  useTargetsZoneStore,
  useSyncActivitySectionStore,
];
