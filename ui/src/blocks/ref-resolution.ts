// What a reference block resolves to, as far as the artifact list and the context values
// tell: a placeholder note, a broken block, a list of contents, or one target to load.
import type { ArtifactSummary, ContentSegmentDto } from "../bindings";
import { readContentType } from "../frontmatter/fields";
import { parseFrontMatter, splitFrontMatter } from "../frontmatter/front-matter";
import { type BodyBlock, type ContextValues, contextPlaceholderKey } from "./body-block";

export type PlaceholderReason = "no-context" | "missing-key" | "wrong-kind" | "wrong-kind-target" | "empty-list";

export type ResolutionPlan =
  | { kind: "note"; reason: PlaceholderReason }
  | { kind: "broken" }
  | { kind: "list"; slugs: string[]; spec: string }
  | { kind: "target"; summary: ArtifactSummary };

export type CandidateKind = "prompt" | "content";

// The candidates of each kind by slug, built once per artifact list.
export type Candidates = ReadonlyMap<CandidateKind, ReadonlyMap<string, ArtifactSummary>>;

export function candidatesOf(summaries: readonly ArtifactSummary[] | undefined): Candidates {
  const prompts = new Map<string, ArtifactSummary>();
  const contents = new Map<string, ArtifactSummary>();
  for (const summary of summaries ?? []) {
    if (summary.kind === "prompt") prompts.set(summary.slug, summary);
    else if (summary.kind === "content") contents.set(summary.slug, summary);
  }
  return new Map([["prompt", prompts], ["content", contents]]);
}

export function candidateKind(block: Pick<BodyBlock, "type">): CandidateKind {
  return block.type === "prompt_ref" ? "prompt" : "content";
}

// "<slug>:<1 when listed, else 0>|…": the key of a list's text.
export function refListSpec(slugs: readonly string[], contents: ReadonlyMap<string, unknown>): string {
  return slugs.map((slug) => `${slug}:${contents.has(slug) ? 1 : 0}`).join("|");
}

export function parseRefListSpec(spec: string): { slug: string; present: boolean }[] {
  if (spec === "") return [];
  return spec.split("|").map((part) => {
    const colon = part.lastIndexOf(":");
    return { slug: part.slice(0, colon), present: part.slice(colon + 1) === "1" };
  });
}

export function planResolution(block: Pick<BodyBlock, "type" | "slug">, candidates: Candidates, values: ContextValues | undefined): ResolutionPlan {
  const listed = candidates.get(candidateKind(block)) ?? new Map<string, ArtifactSummary>();
  const key = contextPlaceholderKey(block.slug);
  if (key !== null) {
    const value = values?.get(key);
    if (block.type !== "prompt_ref" && value?.type === "list-of-slug-ref") {
      if (value.value.length === 0) return { kind: "note", reason: "empty-list" };
      return { kind: "list", slugs: [...value.value], spec: refListSpec(value.value, candidates.get("content") ?? new Map()) };
    }
    if (!values) return { kind: "note", reason: "no-context" };
    if (!value) return { kind: "note", reason: "missing-key" };
    if (value.type !== "scalar" && value.type !== "slug-ref") return { kind: "note", reason: "wrong-kind" };
    const summary = value.value === "" ? undefined : listed.get(value.value);
    return summary ? { kind: "target", summary } : { kind: "note", reason: "wrong-kind-target" };
  }
  const summary = block.slug === "" ? undefined : listed.get(block.slug);
  return summary ? { kind: "target", summary } : { kind: "broken" };
}

export function lineCount(text: string): number {
  return text === "" ? 0 : text.split(/\r?\n/).length;
}

// The render embeds a content's trimmed body for a simple_content_ref and for any simple
// content; only an xml content under a content_ref gives its top-level elements.
export function embedsBody(type: "content_ref" | "simple_content_ref", contentText: string): boolean {
  return type === "simple_content_ref" || readContentType(parseFrontMatter(splitFrontMatter(contentText).frontmatterText)) !== "xml";
}

const TAG_NAME = /^<([a-zA-Z][\w-]*)/;

export function emittedText(segments: readonly ContentSegmentDto[]): string {
  return segments.filter((segment) => segment.emitted).map((segment) => segment.text).join("\n\n");
}

export function tagNames(segments: readonly ContentSegmentDto[]): string[] {
  return segments.flatMap((segment) => {
    const match = segment.emitted ? TAG_NAME.exec(segment.text) : null;
    return match ? [match[1]] : [];
  });
}

export function notFoundLine(type: BodyBlock["type"], slug: string): string {
  return `[!] ${type} "${slug}" not found`;
}
