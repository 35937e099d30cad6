// What the wizards check against, built once per artifact list: the taken slugs of each
// kind (per scope for the deployables), the memories and agent names of each scope, the
// context slugs and the tag vocabulary. A keystroke only looks up.
import { contextSlugOf } from "../../artifacts/artifact-key";
import type { ArtifactIdDto, ArtifactKindDto, ArtifactSummary } from "../../bindings";
import { tagVocabulary } from "../canvas/metadata/field-text";

export interface WizardIndex {
  // Every context slug, sorted; the named ones exclude "global".
  contexts: readonly string[];
  namedContexts: readonly string[];
  vocabulary: readonly string[];
  taken: ReadonlySet<string>;
  memories: ReadonlySet<string>;
  agentNames: ReadonlySet<string>;
  summaries: ReadonlyMap<string, ArtifactSummary>;
}

// "" for the kinds without a scope.
export function scopeOf(id: ArtifactIdDto): string {
  return contextSlugOf(id) ?? "";
}

export const slugEntry = (kind: ArtifactKindDto, scope: string, slug: string) => `${kind}\u0000${scope}\u0000${slug}`;
export const scopedEntry = (scope: string, value: string) => `${scope}\u0000${value}`;

export function buildWizardIndex(list: readonly ArtifactSummary[], keyOf: (id: ArtifactIdDto) => string): WizardIndex {
  const contexts = new Set<string>();
  const taken = new Set<string>();
  const memories = new Set<string>();
  const agentNames = new Set<string>();
  const summaries = new Map<string, ArtifactSummary>();
  for (const summary of list) {
    const id = summary.id;
    summaries.set(keyOf(id), summary);
    if (id.kind === "memory") {
      memories.add(scopedEntry(scopeOf(id), id.subpath));
      continue;
    }
    if (id.kind === "context") contexts.add(id.slug);
    taken.add(slugEntry(id.kind, scopeOf(id), id.slug));
    if (id.kind === "agent") agentNames.add(scopedEntry(scopeOf(id), summary.title));
  }
  const sorted = [...contexts].sort();
  return {
    contexts: sorted,
    namedContexts: sorted.filter((slug) => slug !== "global"),
    vocabulary: tagVocabulary(list.map((summary) => summary.tags)),
    taken,
    memories,
    agentNames,
    summaries,
  };
}
