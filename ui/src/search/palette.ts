// What the search palette lists for its input: a kind filter from ">kind", the recent
// list for an empty query, else every hit ranked by score.
import { artifactKey, type ArtifactKey } from "../artifacts/artifact-key";
import { isArtifactKind } from "../artifacts/kinds";
import { summariesByKey } from "../artifacts/summaries-by-key";
import type { ArtifactKindDto, ArtifactSummary } from "../bindings";
import { matchArtifact, rankHits } from "./fuzzy";

export interface PaletteQuery {
  kind: ArtifactKindDto | null;
  query: string;
}

const KIND_PREFIX = /^>([a-z]+)(?:\s+(.*)|\s*)$/i;

export function parsePaletteQuery(input: string): PaletteQuery {
  const match = KIND_PREFIX.exec(input.trimStart());
  const word = match?.[1].toLowerCase();
  if (match && word !== undefined && isArtifactKind(word)) return { kind: word, query: (match[2] ?? "").trimStart() };
  return { kind: null, query: input };
}

const RECENT = 5;
const FREQUENT = 5;

// The five newest distinct keys of the open log (newest last in the log), then five of
// the rest by how often, then how lately, they were opened. Keys `known` refuses are
// skipped.
export function recentKeys(openLog: readonly ArtifactKey[], known: (key: ArtifactKey) => boolean): ArtifactKey[] {
  const newest: ArtifactKey[] = [];
  for (let index = openLog.length - 1; index >= 0 && newest.length < RECENT; index -= 1) {
    const key = openLog[index];
    if (known(key) && !newest.includes(key)) newest.push(key);
  }
  const seen = new Map<ArtifactKey, { count: number; last: number }>();
  openLog.forEach((key, index) => {
    if (newest.includes(key) || !known(key)) return;
    const entry = seen.get(key) ?? { count: 0, last: -1 };
    seen.set(key, { count: entry.count + 1, last: index });
  });
  const frequent = [...seen]
    .sort(([, a], [, b]) => b.count - a.count || b.last - a.last)
    .slice(0, FREQUENT)
    .map(([key]) => key);
  return [...newest, ...frequent];
}

export interface PaletteRow {
  key: ArtifactKey;
  summary: ArtifactSummary;
  titlePositions: number[];
}

// `texts` maps artifact keys to their bodies in lower case (empty while the index is not
// loaded).
export function paletteRows(
  input: string,
  list: readonly ArtifactSummary[],
  texts: ReadonlyMap<ArtifactKey, string>,
  openLog: readonly ArtifactKey[],
): PaletteRow[] {
  const { kind, query } = parsePaletteQuery(input);
  if (query.trim() === "") {
    const byKey = summariesByKey(list);
    const shown = (key: ArtifactKey) => {
      const summary = byKey.get(key);
      return summary !== undefined && (kind === null || summary.kind === kind);
    };
    return recentKeys(openLog, shown).map((key) => ({ key, summary: byKey.get(key)!, titlePositions: [] }));
  }
  const candidates = list.filter((summary) => kind === null || summary.kind === kind);
  return rankHits(candidates, (summary) => matchArtifact(query, summary, texts.get(artifactKey(summary.id)) ?? "")).map(({ row, hit }) => ({
    key: artifactKey(row.id),
    summary: row,
    titlePositions: hit.titlePositions,
  }));
}
