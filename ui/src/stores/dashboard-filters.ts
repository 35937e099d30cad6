// The dashboards' filters and open sections, per kind; kept for the page, never saved.
import { create } from "zustand";
import type { ArtifactKindDto } from "../bindings";

export interface KindFilters {
  context: string[];
  tag: string[];
  query: string;
}

const NO_FILTERS: KindFilters = { context: [], tag: [], query: "" };

interface DashboardFiltersState {
  filters: Partial<Record<ArtifactKindDto, KindFilters>>;
  expanded: Partial<Record<ArtifactKindDto, string[]>>;
  toggleContext(kind: ArtifactKindDto, value: string): void;
  toggleTag(kind: ArtifactKindDto, value: string): void;
  setQuery(kind: ArtifactKindDto, query: string): void;
  clear(kind: ArtifactKindDto): void;
  toggleSection(kind: ArtifactKindDto, key: string): void;
  expandAll(kind: ArtifactKindDto, keys: string[]): void;
  collapseAll(kind: ArtifactKindDto): void;
}

const toggled = (values: string[], value: string) =>
  values.includes(value) ? values.filter((entry) => entry !== value) : [...values, value];

export function filtersOf(state: Pick<DashboardFiltersState, "filters">, kind: ArtifactKindDto): KindFilters {
  return state.filters[kind] ?? NO_FILTERS;
}

export const useDashboardFiltersStore = create<DashboardFiltersState>()((set) => {
  const update = (kind: ArtifactKindDto, change: (filters: KindFilters) => KindFilters) =>
    set((state) => ({ filters: { ...state.filters, [kind]: change(filtersOf(state, kind)) } }));
  return {
    filters: {},
    expanded: {},
    toggleContext: (kind, value) => update(kind, (filters) => ({ ...filters, context: toggled(filters.context, value) })),
    toggleTag: (kind, value) => update(kind, (filters) => ({ ...filters, tag: toggled(filters.tag, value) })),
    setQuery: (kind, query) => update(kind, (filters) => ({ ...filters, query })),
    clear: (kind) => set((state) => (state.filters[kind] === undefined ? state : { filters: { ...state.filters, [kind]: NO_FILTERS } })),
    toggleSection: (kind, key) => set((state) => ({ expanded: { ...state.expanded, [kind]: toggled(state.expanded[kind] ?? [], key) } })),
    expandAll: (kind, keys) => set((state) => ({ expanded: { ...state.expanded, [kind]: keys } })),
    collapseAll: (kind) => set((state) => ({ expanded: { ...state.expanded, [kind]: [] } })),
  };
});
