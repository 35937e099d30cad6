// A kind's dashboard: its cards in category sections, filtered by the search box and
// the context and tag chips.
import { useMemo } from "react";
import { useQuery } from "@tanstack/react-query";
import { artifactKey, NO_CONTEXT } from "../../artifacts/artifact-key";
import type { ArtifactKindDto, ArtifactSummary } from "../../bindings";
import { useLanguageStore } from "../../catalogue/language-store";
import { typeLabel } from "../../catalogue/type-labels";
import { useTranslator } from "../../catalogue/use-translator";
import { useArtifactList } from "../../query/artifacts";
import { useAfterPause } from "../../search/after-pause";
import { categoriesQuery, searchIndexQuery, useLastModifiedOnMain } from "../../query/search";
import { filtersOf, useDashboardFiltersStore } from "../../stores/dashboard-filters";
import { useShowDraftsStore } from "../../stores/preference-stores";
import { ArtifactCard } from "./artifact-card";
import { filtersActive, kindDashboard } from "./dashboard-model";
import { ChipRow, DashboardGrid, FoldButtons, SearchHeader, useFreshFilters } from "./dashboard-parts";
import { NewButton } from "../wizards/new-button";
import "./dashboard.css";

const EMPTY_TEXTS = new Map<string, string>();

export function KindDashboard({ kind }: { kind: Exclude<ArtifactKindDto, "context"> }) {
  const t = useTranslator();
  const language = useLanguageStore((state) => state.language);
  const list = useArtifactList();
  const registry = useQuery(categoriesQuery()).data?.entries;
  const lastModified = useLastModifiedOnMain();
  const showDrafts = useShowDraftsStore((state) => state.value);
  const filters = useDashboardFiltersStore((state) => filtersOf(state, kind));
  const store = useDashboardFiltersStore.getState();
  const search = useFreshFilters(kind);
  const active = filtersActive(filters);
  const query = useAfterPause(filters.query);
  const searched = useMemo(() => ({ ...filters, query }), [filters, query]);
  // The bodies are only searched, so they are asked for once there is something to search.
  const texts = useQuery({ ...searchIndexQuery(), enabled: query.trim() !== "" }).data ?? EMPTY_TEXTS;

  const model = useMemo(
    () =>
      kindDashboard({
        list: list ?? [],
        kind,
        registry: registry ?? [],
        showDrafts,
        filters: searched,
        texts,
        uncategorizedLabel: t("dashboard.sectionUncategorized"),
      }),
    [list, kind, registry, showDrafts, searched, texts, t],
  );
  const render = (summary: ArtifactSummary, index: number) => {
    const key = artifactKey(summary.id);
    return <ArtifactCard key={key} summary={summary} index={index} lastModified={lastModified(key)} />;
  };
  const clear = () => {
    store.clear(kind);
    search.current?.focus();
  };

  return (
    <main className="vlx-dashboard" data-kind={kind}>
      <SearchHeader
        search={search}
        query={filters.query}
        placeholder={t("dashboard.searchPlaceholder", { type: typeLabel(kind, language, "plural").toLowerCase() })}
        active={active}
        onQuery={(query) => store.setQuery(kind, query)}
        onClear={clear}
        actions={<NewButton kind={kind} />}
      />
      <ChipRow
        label={typeLabel("context", language, "plural")}
        chips={model.contextChips}
        selected={filters.context}
        onToggle={(value) => store.toggleContext(kind, value)}
        show={(value) => (value === NO_CONTEXT ? t("dashboard.noContext") : value)}
      />
      <ChipRow label={t("dashboard.filterTags")} chips={model.tagChips} selected={filters.tag} onToggle={(value) => store.toggleTag(kind, value)} />
      {model.sections !== null && !active && model.rows.length > 0 && (
        <FoldButtons kind={kind} sections={model.sections} />
      )}
      {model.rows.length === 0 ? (
        <div className="vlx-dashboard-empty">
          <p>{active ? t("dashboard.noMatch") : t("dashboard.emptyType")}</p>
          {active ? (
            <button type="button" className="vlx-button" data-variant="outline" data-size="sm" onClick={clear}>
              {t("dashboard.clear")}
            </button>
          ) : (
            <NewButton kind={kind} />
          )}
        </div>
      ) : (
        <DashboardGrid kind={kind} rows={model.rows} sections={model.sections} forcedOpen={active} render={render} />
      )}
    </main>
  );
}
