// The fuzzy match of the search palette and the dashboards: the query's characters in
// order, scored for runs and word starts, a little less for long texts.
import type { ArtifactSummary } from "../bindings";

export interface FuzzyMatch {
  score: number;
  // Indexes into the text of the matched characters.
  positions: number[];
}

const WORD = /[\p{L}\p{N}]/u;

// On lower-cased text; ASCII without the regular expression, which every keystroke pays.
function isWordChar(char: string): boolean {
  const code = char.charCodeAt(0);
  if (code < 128) return (code >= 97 && code <= 122) || (code >= 48 && code <= 57) || (code >= 65 && code <= 90);
  return WORD.test(char);
}

// `query` is not empty.
export function fuzzyMatch(query: string, text: string): FuzzyMatch | null {
  const wanted = query.toLowerCase();
  const haystack = text.toLowerCase();
  const positions: number[] = [];
  let score = 0;
  let from = 0;
  for (let index = 0; index < wanted.length; index += 1) {
    const at = haystack.indexOf(wanted[index], from);
    if (at < 0) return null;
    score += positions.length > 0 && at === positions[positions.length - 1] + 1 ? 3 : 1;
    if (isWordChar(haystack[at]) && (at === 0 || !isWordChar(haystack[at - 1]))) score += 2;
    positions.push(at);
    from = at + 1;
  }
  return { score: score - Math.floor(text.length / 50), positions };
}

export interface ArtifactHit {
  score: number;
  titlePositions: number[];
}

type Searchable = Pick<ArtifactSummary, "slug" | "title" | "description">;

// Slug, title and description fuzzily, the body as a plain substring ignoring case;
// null for no hit. `lowerBody` is the body already in lower case (the search index keeps
// it so, sparing every keystroke the conversion).
export function matchArtifact(query: string, summary: Searchable, lowerBody: string): ArtifactHit | null {
  const slug = fuzzyMatch(query, summary.slug);
  const title = fuzzyMatch(query, summary.title);
  const description = fuzzyMatch(query, summary.description);
  const inBody = lowerBody !== "" && lowerBody.includes(query.toLowerCase());
  if (!slug && !title && !description && !inBody) return null;
  return {
    score: 4 * (slug?.score ?? 0) + 3 * (title?.score ?? 0) + (description?.score ?? 0) + (inBody ? 2 : 0),
    titlePositions: title?.positions ?? [],
  };
}
