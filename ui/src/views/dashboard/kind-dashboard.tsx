import { useEffect, useMemo, useRef } from "react";
import { useQuery } from "@tanstack/react-query";
import { ChevronRight } from "lucide-react";
import { artifactKey, NO_CONTEXT } from "../../artifacts/artifact-key";
import type { ArtifactKindDto, ArtifactSummary } from "../../bindings";
import { useLanguageStore } from "../../catalogue/language-store";
import { typeLabel } from "../../catalogue/type-labels";
import { useTranslator } from "../../catalogue/use-translator";
import { useArtifactList } from "../../query/artifacts";
import { categoriesQuery, lastModifiedQuery, searchIndexQuery } from "../../query/search";
import { filtersOf, useDashboardFiltersStore } from "../../stores/dashboard-filters";
import { useShowDraftsStore } from "../../stores/preference-stores";
import { ArtifactCard } from "./artifact-card";
import { filtersActive, kindDashboard, type Chip, type Section } from "./dashboard-model";
import "./dashboard.css";

const EMPTY_TEXTS = new Map<string, string>();

function ChipRow({ label, chips, selected, onToggle, show }: {
  label: string;
  chips: Chip[];
  selected: readonly string[];
  onToggle(value: string): void;
  show?: (value: string) => string;
}) {
  if (chips.length === 0) return null;
  return (
    <div className="vlx-chip-row" role="group" aria-label={label}>
      <span className="vlx-chip-row-label">{label}</span>
      {chips.map((chip) => (
        <button
          key={chip.value}
          type="button"
          className="vlx-filter-chip"
          aria-pressed={selected.includes(chip.value)}
          onClick={() => onToggle(chip.value)}
        >
          {show ? show(chip.value) : chip.value}
          <span className="vlx-filter-chip-count">{chip.count}</span>
        </button>
      ))}
    </div>
  );
}

export function CardGrid<T>({ rows, render }: { rows: T[]; render(row: T, index: number): React.ReactNode }) {
  return <div className="vlx-card-grid">{rows.map(render)}</div>;
}

export function SectionList<T>({ kind, sections, forcedOpen, render }: {
  kind: ArtifactKindDto;
  sections: Section<T>[];
  forcedOpen: boolean;
  render(row: T, index: number): React.ReactNode;
}) {
  const expanded = useDashboardFiltersStore((state) => state.expanded[kind]);
  const toggle = useDashboardFiltersStore((state) => state.toggleSection);
  return (
    <>
      {sections.map((section) => {
        const open = forcedOpen || (expanded ?? []).includes(section.key);
        return (
          <section key={section.key} className="vlx-dashboard-section" data-category={section.key}>
            <button
              type="button"
              className="vlx-section-header"
              aria-expanded={open}
              onClick={() => !forcedOpen && toggle(kind, section.key)}
            >
              <ChevronRight aria-hidden="true" data-open={open || undefined} />
              <span className="vlx-section-label">{section.label}</span>
              <span className="vlx-section-count">{section.rows.length}</span>
              {section.description !== "" && <span className="vlx-section-description">{section.description}</span>}
            </button>
            {open && <CardGrid rows={section.rows} render={render} />}
          </section>
        );
      })}
    </>
  );
}

// Entering a kind's dashboard clears its filters and focuses its search box.
export function useFreshFilters(kind: ArtifactKindDto) {
  const search = useRef<HTMLInputElement | null>(null);
  useEffect(() => {
    useDashboardFiltersStore.getState().clear(kind);
    search.current?.focus();
  }, [kind]);
  return search;
}

export function KindDashboard({ kind }: { kind: Exclude<ArtifactKindDto, "context"> }) {
  const t = useTranslator();
  const language = useLanguageStore((state) => state.language);
  const list = useArtifactList();
  const texts = useQuery(searchIndexQuery()).data ?? EMPTY_TEXTS;
  const registry = useQuery(categoriesQuery()).data?.entries;
  const lastModified = useQuery(lastModifiedQuery()).data;
  const showDrafts = useShowDraftsStore((state) => state.value);
  const filters = useDashboardFiltersStore((state) => filtersOf(state, kind));
  const store = useDashboardFiltersStore.getState();
  const search = useFreshFilters(kind);
  const active = filtersActive(filters);

  const model = useMemo(
    () =>
      kindDashboard({
        list: list ?? [],
        kind,
        registry: registry ?? [],
        showDrafts,
        filters,
        texts,
        uncategorizedLabel: t("dashboard.sectionUncategorized"),
      }),
    [list, kind, registry, showDrafts, filters, texts, t],
  );
  const render = (summary: ArtifactSummary, index: number) => {
    const key = artifactKey(summary.id);
    return <ArtifactCard key={key} summary={summary} index={index} lastModified={lastModified?.get(key)} />;
  };
  const clear = () => {
    store.clear(kind);
    search.current?.focus();
  };

  return (
    <main className="vlx-dashboard" data-kind={kind}>
      <header className="vlx-dashboard-header">
        <input
          ref={search}
          className="vlx-input vlx-dashboard-search"
          type="search"
          value={filters.query}
          placeholder={t("dashboard.searchPlaceholder", { type: typeLabel(kind, language, "plural").toLowerCase() })}
          onChange={(event) => store.setQuery(kind, event.target.value)}
        />
        {active && (
          <button type="button" className="vlx-button" data-variant="ghost" data-size="sm" onClick={clear}>
            {t("dashboard.clear")}
          </button>
        )}
      </header>
      <ChipRow
        label={typeLabel("context", language, "plural")}
        chips={model.contextChips}
        selected={filters.context}
        onToggle={(value) => store.toggleContext(kind, value)}
        show={(value) => (value === NO_CONTEXT ? t("dashboard.noContext") : value)}
      />
      <ChipRow label={t("dashboard.filterTags")} chips={model.tagChips} selected={filters.tag} onToggle={(value) => store.toggleTag(kind, value)} />
      {model.sections !== null && !active && model.rows.length > 0 && (
        <div className="vlx-dashboard-fold">
          <button
            type="button"
            className="vlx-button"
            data-variant="ghost"
            data-size="xs"
            onClick={() => store.expandAll(kind, model.sections!.map((section) => section.key))}
          >
            {t("dashboard.expandAll")}
          </button>
          <button type="button" className="vlx-button" data-variant="ghost" data-size="xs" onClick={() => store.collapseAll(kind)}>
            {t("dashboard.collapseAll")}
          </button>
        </div>
      )}
      <div className="vlx-dashboard-body">
        {model.rows.length === 0 ? (
          <div className="vlx-dashboard-empty">
            <p>{active ? t("dashboard.noMatch") : t("dashboard.emptyType")}</p>
            {active && (
              <button type="button" className="vlx-button" data-variant="outline" data-size="sm" onClick={clear}>
                {t("dashboard.clear")}
              </button>
            )}
          </div>
        ) : model.sections === null ? (
          <CardGrid rows={model.rows} render={render} />
        ) : (
          <SectionList kind={kind} sections={model.sections} forcedOpen={active} render={render} />
        )}
      </div>
    </main>
  );
}
