import { memo, useMemo } from "react";
import { useQuery } from "@tanstack/react-query";
import { useRouter } from "@tanstack/react-router";
import { artifactKey, contextSlugOf, type ArtifactKey } from "../../artifacts/artifact-key";
import type { ArtifactIdDto, ArtifactSummary } from "../../bindings";
import { useTranslator } from "../../catalogue/use-translator";
import { PrBadge, useBadgeStateFor } from "../../components/badges/pr-badge";
import { ContextSyncBadge } from "../../components/badges/sync-badge";
import { CopyLocationButtons } from "../../components/chrome/copy-location-buttons";
import { requestNavigation } from "../../frame/navigation";
import { useArtifactList } from "../../query/artifacts";
import { categoriesQuery, useLastModifiedOnMain, type LastModifiedOnMain } from "../../query/search";
import { filtersOf, useDashboardFiltersStore } from "../../stores/dashboard-filters";
import { useShowDraftsStore } from "../../stores/preference-stores";
import { useSideFilePrStatus } from "../../query/side-files";
import { ArtifactActionsMenu, useRevertAllowed } from "./artifact-actions-menu";
import { CardBody, DEPLOYABLE, UpdatedOnMain } from "./artifact-card";
import { bestFirst, cardDelayMs, categorySections, contextRows, contextTitle, matchingContexts, type ContextRow } from "./dashboard-model";
import { DashboardGrid, FoldButtons, SearchHeader, useFreshFilters } from "./dashboard-parts";
import { WorkflowDenylistButton } from "../side-files/denylist";
import { NewButton } from "../wizards/new-button";
import "./dashboard.css";

// The global row's title when it has no values.yaml title of its own.
const GLOBAL_TITLE = "Global";

// A scope without a context artifact can only be deleted; one with a summary only while it
// is deletable.
function ContextMenu({ id, summary }: { id: ArtifactIdDto; summary: ArtifactSummary | null }) {
  const badge = useBadgeStateFor(id);
  const deletable = summary?.deletable ?? true;
  const changed = useRevertAllowed(id);
  const workflowTypeChanged = useSideFilePrStatus().workflowTypes.some((file) => id.kind === "context" && file.context === id.slug);
  return (
    <ArtifactActionsMenu id={id} badge={badge} allowRename={summary !== null && deletable} allowDelete={deletable} allowRevert={changed || workflowTypeChanged} />
  );
}

const NO_DEPLOYABLES: readonly ArtifactKey[] = [];

// The non-draft deployables of every context, for the cards' sync badges.
function deployablesByContext(list: readonly ArtifactSummary[]): Map<string, ArtifactKey[]> {
  const byContext = new Map<string, ArtifactKey[]>();
  for (const summary of list) {
    if (!DEPLOYABLE.has(summary.kind) || summary.draft) continue;
    const context = contextSlugOf(summary.id) ?? "global";
    let keys = byContext.get(context);
    if (!keys) byContext.set(context, (keys = []));
    keys.push(artifactKey(summary.id));
  }
  return byContext;
}

const ContextCard = memo(function ContextCard({ row, index, lastModified, deployables }: {
  row: ContextRow;
  index: number;
  lastModified?: LastModifiedOnMain;
  deployables: readonly ArtifactKey[];
}) {
  const t = useTranslator();
  const router = useRouter();
  const id: ArtifactIdDto = row.summary?.id ?? { kind: "context", slug: row.slug };
  const global = row.slug === "global";
  let detail: string;
  if (global) detail = t("sidebar.contextBuiltinHint");
  else if (row.summary === null) detail = t("sidebar.contextNoValues");
  else detail = `${t.plural("count.values", row.summary.value_count)} · ${t.plural("count.targets", row.summary.target_count)}`;
  const open = global
    ? () => void requestNavigation(router, "/context/global")
    : row.summary
      ? () => void requestNavigation(router, artifactKey(id))
      : null;
  return (
    <article className="vlx-card" data-context={row.slug} style={{ animationDelay: `${cardDelayMs(index)}ms` }}>
      <div className="vlx-card-strip">
        <ContextSyncBadge context={row.slug} deployables={deployables} />
        <span className="vlx-card-strip-end">
          {row.summary !== null && !global && <PrBadge id={id} />}
          <CopyLocationButtons id={id} />
          {!global && <ContextMenu id={id} summary={row.summary} />}
        </span>
      </div>
      <CardBody id={id} onOpen={open}>
        <span className="vlx-card-title">
          <span>{contextTitle(row, GLOBAL_TITLE)}</span>
        </span>
        <span className="vlx-card-detail">{detail}</span>
        <span className="vlx-card-chips">
          <UpdatedOnMain iso={lastModified} template="dashboard.updatedOnMain" />
        </span>
      </CardBody>
    </article>
  );
});

export function ContextsDashboard() {
  const t = useTranslator();
  const list = useArtifactList();
  const registry = useQuery(categoriesQuery()).data?.entries;
  const lastModified = useLastModifiedOnMain();
  const showDrafts = useShowDraftsStore((state) => state.value);
  const query = useDashboardFiltersStore((state) => filtersOf(state, "context").query);
  const store = useDashboardFiltersStore.getState();
  const search = useFreshFilters("context");

  const { all, rows, sections } = useMemo(() => {
    const all = contextRows(list ?? [], registry ?? [], showDrafts);
    const rows = matchingContexts(query, all, GLOBAL_TITLE);
    const sections = categorySections("context", registry ?? [], showDrafts, all, rows, (row) => row.summary?.category ?? null,
      t("dashboard.sectionUncategorized"));
    return { all, rows, sections: query.trim() === "" ? sections : bestFirst(sections, rows) };
  }, [list, registry, showDrafts, query, t]);
  const deployables = useMemo(() => deployablesByContext(list ?? []), [list]);
  const active = query.trim() !== "";
  const render = (row: ContextRow, index: number) => (
    <ContextCard
      key={row.slug}
      row={row}
      index={index}
      lastModified={row.summary ? lastModified(artifactKey(row.summary.id)) : undefined}
      deployables={deployables.get(row.slug) ?? NO_DEPLOYABLES}
    />
  );
  const clear = () => {
    store.clear("context");
    search.current?.focus();
  };
  return (
    <main className="vlx-dashboard" data-kind="context">
      <SearchHeader
        search={search}
        query={query}
        placeholder={t("dashboard.searchContexts")}
        active={active}
        onQuery={(next) => store.setQuery("context", next)}
        onClear={clear}
        actions={
          <>
            <WorkflowDenylistButton />
            <NewButton kind="context" />
          </>
        }
      />
      {sections !== null && !active && rows.length > 0 && (
        <FoldButtons kind="context" sections={sections} />
      )}
      {rows.length === 0 ? (
        <div className="vlx-dashboard-empty">
          <p>{all.length > 0 ? t("dashboard.noMatch") : t("dashboard.emptyType")}</p>
        </div>
      ) : (
        <DashboardGrid kind="context" rows={rows} sections={sections} forcedOpen={active} render={render} />
      )}
    </main>
  );
}
