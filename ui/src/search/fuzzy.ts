// The one search scoring of the palette and the dashboards. A text holds the query in
// one of four ways, best first: as the whole text, as one run starting at a word, as one
// run elsewhere, or as letters scattered in order. The way sets a base that the letters'
// run and word-start points, less a little for a long text, add to; a match never scores
// below zero, so a long text's weak match adds nothing rather than taking points away.
import type { ArtifactSummary } from "../bindings";

export interface FuzzyMatch {
  score: number;
  // Indexes into the text of the matched characters.
  positions: number[];
}

// The bases of the four ways; any better way outweighs the points of a worse one.
export const MATCH_BASE = { exact: 1000, wordStart: 500, run: 200, scattered: 0 } as const;

const WORD = /[\p{L}\p{N}]/u;

// On lower-cased text; ASCII without the regular expression, which every keystroke pays.
function isWordChar(char: string): boolean {
  const code = char.charCodeAt(0);
  if (code < 128) return (code >= 97 && code <= 122) || (code >= 48 && code <= 57) || (code >= 65 && code <= 90);
  return WORD.test(char);
}

function isWordStart(haystack: string, at: number): boolean {
  return isWordChar(haystack[at]) && (at === 0 || !isWordChar(haystack[at - 1]));
}

// 3 for a character right after the previous match, else 1; 2 more at a word start.
function letterPoints(haystack: string, positions: readonly number[]): number {
  let points = 0;
  positions.forEach((at, index) => {
    points += index > 0 && at === positions[index - 1] + 1 ? 3 : 1;
    if (isWordStart(haystack, at)) points += 2;
  });
  return points;
}

// The first run of `wanted` at a word start, else the first run anywhere; null for none.
function bestRun(haystack: string, wanted: string): { at: number; wordStart: boolean } | null {
  let first = -1;
  for (let at = haystack.indexOf(wanted); at >= 0; at = haystack.indexOf(wanted, at + 1)) {
    if (isWordStart(haystack, at)) return { at, wordStart: true };
    if (first < 0) first = at;
  }
  return first < 0 ? null : { at: first, wordStart: false };
}

function scattered(haystack: string, wanted: string): number[] | null {
  const positions: number[] = [];
  let from = 0;
  for (const char of wanted) {
    const at = haystack.indexOf(char, from);
    if (at < 0) return null;
    positions.push(at);
    from = at + 1;
  }
  return positions;
}

// `query` is not empty.
export function fuzzyMatch(query: string, text: string): FuzzyMatch | null {
  const wanted = query.toLowerCase();
  const haystack = text.toLowerCase();
  let base: number = MATCH_BASE.scattered;
  let positions: number[] | null;
  const run = bestRun(haystack, wanted);
  if (run) {
    positions = Array.from(wanted, (_, index) => run.at + index);
    base = wanted.trim() !== "" && haystack.trim() === wanted.trim() ? MATCH_BASE.exact : run.wordStart ? MATCH_BASE.wordStart : MATCH_BASE.run;
  } else {
    positions = scattered(haystack, wanted);
    if (!positions) return null;
  }
  const score = base + letterPoints(haystack, positions) - Math.floor(text.length / 50);
  return { score: Math.max(0, score), positions };
}

export interface ArtifactHit {
  score: number;
  // The slug or the title is the query itself: such a row ranks above every other.
  exact: boolean;
  titlePositions: number[];
}

type Searchable = Pick<ArtifactSummary, "slug" | "title" | "description">;

// Slug, title and description fuzzily, the body as a plain substring ignoring case;
// null for no hit. The score weighs slug 4, title 3, description 1 and a body holding the
// query 2; an exact slug or title comes before the score, so that no row that only
// starts with the query outranks it, whatever its description. `lowerBody` is the body already in lower case (the search index keeps it so,
// sparing every keystroke the conversion).
function isExact(query: string, text: string): boolean {
  const wanted = query.trim().toLowerCase();
  return wanted !== "" && text.trim().toLowerCase() === wanted;
}

export function matchArtifact(query: string, summary: Searchable, lowerBody: string): ArtifactHit | null {
  const slug = fuzzyMatch(query, summary.slug);
  const title = fuzzyMatch(query, summary.title);
  const description = fuzzyMatch(query, summary.description);
  const inBody = lowerBody !== "" && lowerBody.includes(query.toLowerCase());
  if (!slug && !title && !description && !inBody) return null;
  return {
    score: 4 * (slug?.score ?? 0) + 3 * (title?.score ?? 0) + (description?.score ?? 0) + (inBody ? 2 : 0),
    exact: isExact(query, summary.slug) || isExact(query, summary.title),
    titlePositions: title?.positions ?? [],
  };
}

// The hits of `rows`, exact ones first, each group by score, highest first; equal scores
// keep the rows' order (Array.prototype.sort is stable).
export function rankHits<T>(rows: readonly T[], hitOf: (row: T) => ArtifactHit | null): { row: T; hit: ArtifactHit }[] {
  const hits: { row: T; hit: ArtifactHit }[] = [];
  for (const row of rows) {
    const hit = hitOf(row);
    if (hit) hits.push({ row, hit });
  }
  return hits.sort((a, b) => Number(b.hit.exact) - Number(a.hit.exact) || b.hit.score - a.hit.score);
}
