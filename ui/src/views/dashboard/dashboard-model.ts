// The rows, chips and category sections of the dashboards, from the artifact list, the
// categories registry and the filters. Pure: the views and the benchmark share it.
import { artifactKey, contextKeyOf, contextSlugOf, NO_CONTEXT, type ArtifactKey } from "../../artifacts/artifact-key";
import type { ArtifactKindDto, ArtifactSummary, CategoryEntryDto } from "../../bindings";
import { matchArtifact, rankHits } from "../../search/fuzzy";
import { shortElapsed } from "../../text/time-labels";

export const NO_CATEGORY = "__no_category__";

export interface DashboardFilters {
  context: readonly string[];
  tag: readonly string[];
  query: string;
}

export function filtersActive(filters: DashboardFilters): boolean {
  return filters.context.length > 0 || filters.tag.length > 0 || filters.query.trim() !== "";
}

export interface Section<T> {
  key: string;
  // The registry's label, else the key; null for the uncategorized section.
  label: string | null;
  description: string;
  rows: T[];
}

export interface Chip {
  value: string;
  count: number;
}

// The categories of `kind` whose members are hidden: the draft ones while drafts are.
function hiddenCategories(kind: ArtifactKindDto, registry: readonly CategoryEntryDto[], showDrafts: boolean): Set<string> {
  return new Set(showDrafts ? [] : registry.filter((entry) => entry.kind === kind && entry.draft).map((entry) => entry.key));
}

// Groups `filtered` by category; null when the kind has neither registry entries nor a
// categorised row (one flat grid).
export function categorySections<T>(
  kind: ArtifactKindDto,
  registry: readonly CategoryEntryDto[],
  showDrafts: boolean,
  all: readonly T[],
  filtered: readonly T[],
  categoryOf: (row: T) => string | null,
  uncategorizedLabel: string,
): Section<T>[] | null {
  const hidden = hiddenCategories(kind, registry, showDrafts);
  const sections = new Map<string, Section<T>>();
  for (const entry of registry) {
    if (entry.kind !== kind || hidden.has(entry.key)) continue;
    sections.set(entry.key, { key: entry.key, label: entry.label, description: entry.description, rows: [] });
  }
  const registered = sections.size > 0;
  let uncategorized = false;
  let categorised = false;
  for (const row of all) {
    const category = categoryOf(row);
    if (category === null) {
      uncategorized = true;
      continue;
    }
    categorised = true;
    if (!hidden.has(category) && !sections.has(category)) {
      sections.set(category, { key: category, label: category, description: "", rows: [] });
    }
  }
  if (!registered && !categorised) return null;
  if (uncategorized) sections.set(NO_CATEGORY, { key: NO_CATEGORY, label: uncategorizedLabel, description: "", rows: [] });
  for (const row of filtered) sections.get(categoryOf(row) ?? NO_CATEGORY)?.rows.push(row);
  const lower = (section: Section<T>) => (section.label ?? "").toLowerCase();
  return [...sections.values()]
    .filter((section) => section.rows.length > 0)
    .sort((a, b) => {
      if (a.key === NO_CATEGORY || b.key === NO_CATEGORY) return a.key === NO_CATEGORY ? 1 : -1;
      return lower(a) < lower(b) ? -1 : lower(a) > lower(b) ? 1 : 0;
    });
}

// The sections in the order of their first row in `ranked` (the hits, best first), so
// that the best hit of a search heads the page.
export function bestFirst<T>(sections: Section<T>[] | null, ranked: readonly T[]): Section<T>[] | null {
  if (sections === null) return null;
  const rank = new Map(ranked.map((row, index) => [row, index]));
  return [...sections].sort((a, b) => (rank.get(a.rows[0]) ?? 0) - (rank.get(b.rows[0]) ?? 0));
}

// A line of the dashboard's body: a section's header, or up to `columns` cards, with the
// position of the first in its grid.
export type GridLine<T> =
  | { kind: "header"; key: string; section: Section<T>; open: boolean }
  | { kind: "cards"; key: string; cards: T[]; first: number };

function cardLines<T>(rows: readonly T[], columns: number, prefix: string | null): GridLine<T>[] {
  const lines: GridLine<T>[] = [];
  for (let first = 0; first < rows.length; first += columns) {
    lines.push({ kind: "cards", key: JSON.stringify(["cards", prefix, first / columns]), cards: rows.slice(first, first + columns), first });
  }
  return lines;
}

// The body as lines: one flat grid without sections, else each section's header followed,
// while it is open, by its cards.
export function gridLines<T>(rows: readonly T[], sections: Section<T>[] | null, columns: number, isOpen: (key: string) => boolean): GridLine<T>[] {
  if (sections === null) return cardLines(rows, columns, null);
  return sections.flatMap((section) => {
    const open = isOpen(section.key);
    const header: GridLine<T> = { kind: "header", key: JSON.stringify(["header", section.key]), section, open };
    return open ? [header, ...cardLines(section.rows, columns, section.key)] : [header];
  });
}

export interface KindDashboard {
  // The kind's rows after the draft filter, before the others.
  all: ArtifactSummary[];
  rows: ArtifactSummary[];
  sections: Section<ArtifactSummary>[] | null;
  contextChips: Chip[];
  tagChips: Chip[];
}

export interface KindDashboardInput {
  list: readonly ArtifactSummary[];
  kind: ArtifactKindDto;
  registry: readonly CategoryEntryDto[];
  showDrafts: boolean;
  filters: DashboardFilters;
  // The bodies in lower case, as the search index keeps them.
  texts: ReadonlyMap<ArtifactKey, string>;
  uncategorizedLabel: string;
}

const bySlug = (a: ArtifactSummary, b: ArtifactSummary) => {
  const left = a.slug.toLowerCase();
  const right = b.slug.toLowerCase();
  return left < right ? -1 : left > right ? 1 : 0;
};

export function kindDashboard(input: KindDashboardInput): KindDashboard {
  const { kind, registry, showDrafts, filters } = input;
  const hidden = hiddenCategories(kind, registry, showDrafts);
  const all = input.list
    .filter((summary) => summary.kind === kind && (showDrafts || !summary.draft) && !hidden.has(summary.category ?? ""))
    .sort((a, b) => Number(b.featured) - Number(a.featured) || bySlug(a, b));

  const query = filters.query.trim();
  // While a query is active the rows are its hits, best first.
  const queried =
    query === "" ? all : rankHits(all, (summary) => matchArtifact(query, summary, input.texts.get(artifactKey(summary.id)) ?? "")).map(({ row }) => row);
  const contexts = new Set(filters.context);
  const tags = new Set(filters.tag);
  const passesContext = (summary: ArtifactSummary) => contexts.size === 0 || contexts.has(contextKeyOf(summary));
  const passesTag = (summary: ArtifactSummary) => tags.size === 0 || summary.tags.some((tag) => tags.has(tag));
  const rows = queried.filter((summary) => passesContext(summary) && passesTag(summary));

  const contextValues = [...new Set(all.map(contextKeyOf))].sort((a, b) =>
    a === NO_CONTEXT || b === NO_CONTEXT ? (a === NO_CONTEXT ? -1 : 1) : a.localeCompare(b),
  );
  const tagValues = [...new Set(all.flatMap((summary) => summary.tags))].sort();
  // While filtering, a chip that would find nothing is left out unless it is selected.
  const active = filtersActive(filters);
  const shown = (selected: ReadonlySet<string>) => (chip: Chip) => !active || chip.count > 0 || selected.has(chip.value);
  const contextChips =
    contextValues.length < 2
      ? []
      : contextValues
          .map((value) => ({ value, count: queried.filter((summary) => passesTag(summary) && contextKeyOf(summary) === value).length }))
          .filter(shown(contexts));
  const tagChips =
    tagValues.length < 2
      ? []
      : tagValues
          .map((value) => ({ value, count: queried.filter((summary) => passesContext(summary) && summary.tags.includes(value)).length }))
          .filter(shown(tags));
  const sections = categorySections(kind, registry, showDrafts, all, rows, (summary) => summary.category, input.uncategorizedLabel);
  return { all, rows, sections: query === "" ? sections : bestFirst(sections, rows), contextChips, tagChips };
}

export interface ContextRow {
  slug: string;
  summary: ArtifactSummary | null;
  deployables: ArtifactKey[];
}

const DEPLOYABLE = new Set<ArtifactKindDto>(["skill", "command", "agent", "memory"]);

export function contextRows(list: readonly ArtifactSummary[], registry: readonly CategoryEntryDto[], showDrafts: boolean): ContextRow[] {
  const rows = new Map<string, ContextRow>([["global", { slug: "global", summary: null, deployables: [] }]]);
  const row = (slug: string) => {
    let found = rows.get(slug);
    if (!found) rows.set(slug, (found = { slug, summary: null, deployables: [] }));
    return found;
  };
  for (const summary of list) {
    if (summary.kind === "context") row(summary.slug).summary = summary;
    else if (DEPLOYABLE.has(summary.kind) && !summary.draft) row(contextSlugOf(summary.id) ?? "global").deployables.push(artifactKey(summary.id));
  }
  const hidden = hiddenCategories("context", registry, showDrafts);
  return [...rows.values()]
    .filter((entry) => entry.summary?.category == null || !hidden.has(entry.summary.category))
    .sort((a, b) => (a.slug === "global" ? 1 : b.slug === "global" ? -1 : a.slug.localeCompare(b.slug)));
}

export function contextTitle(row: ContextRow, globalLabel: string): string {
  if (row.summary && row.summary.title !== "") return row.summary.title;
  return row.slug === "global" ? globalLabel : row.slug;
}

// The rows that match the query over slug, title and description, best first; every row
// in its order for an empty query.
export function matchingContexts(query: string, rows: readonly ContextRow[], globalLabel: string): ContextRow[] {
  const trimmed = query.trim();
  if (trimmed === "") return [...rows];
  return rankHits(rows, (row) =>
    matchArtifact(trimmed, { slug: row.slug, title: contextTitle(row, globalLabel), description: row.summary?.description ?? "" }, ""),
  ).map(({ row }) => row);
}

const DESCRIPTION_LIMIT = 175;

export function cutDescription(text: string): string {
  if (text.length <= DESCRIPTION_LIMIT) return text;
  let cut = text.slice(0, DESCRIPTION_LIMIT - 1);
  const space = cut.lastIndexOf(" ");
  if (space > 135) cut = cut.slice(0, space);
  return `${cut.trimEnd()}…`;
}

export function cardDelayMs(index: number): number {
  return Math.min(30 * index, 240);
}

// Seconds, minutes, hours or days since `iso`; null when it does not parse.
export function relativeTime(iso: string, now: number): string | null {
  const time = Date.parse(iso);
  return Number.isNaN(time) ? null : shortElapsed(now - time);
}
