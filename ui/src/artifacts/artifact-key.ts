// The artifact key, the text by which routes, stores and query keys name an artifact:
// the JSON text of its id with the members in one fixed order, so equal ids give equal
// keys whatever order a wire object came in.
import type { ArtifactIdDto, ArtifactSummary, ContextScopeDto } from "../bindings";

export type ArtifactKey = string;

function scopeText(scope: ContextScopeDto): string {
  return scope.kind === "global"
    ? `{"kind":"global"}`
    : `{"kind":"named","slug":${JSON.stringify(scope.slug)}}`;
}

export function artifactKey(id: ArtifactIdDto): ArtifactKey {
  const kind = JSON.stringify(id.kind);
  switch (id.kind) {
    case "content":
    case "prompt":
    case "flow":
    case "context":
      return `{"kind":${kind},"slug":${JSON.stringify(id.slug)}}`;
    case "skill":
    case "command":
    case "agent":
      return `{"kind":${kind},"context":${scopeText(id.context)},"slug":${JSON.stringify(id.slug)}}`;
    case "memory":
      return `{"kind":${kind},"context":${scopeText(id.context)},"subpath":${JSON.stringify(id.subpath)}}`;
  }
}

export function parseArtifactKey(key: ArtifactKey): ArtifactIdDto {
  return JSON.parse(key) as ArtifactIdDto;
}

export function displayName(summary: Pick<ArtifactSummary, "kind" | "slug" | "title">): string {
  if (summary.title !== "") return summary.title;
  if (summary.kind === "memory" && summary.slug === "") return "AGENTS.md";
  return summary.slug;
}

// Absent for the kinds without a context; "global" for the built-in one.
export function contextSlugOf(id: ArtifactIdDto): string | undefined {
  if (id.kind === "content" || id.kind === "prompt" || id.kind === "flow" || id.kind === "context") return undefined;
  return id.context.kind === "global" ? "global" : id.context.slug;
}

export const NO_CONTEXT = "__no_context__";

// The context an artifact belongs to for filters and chips: the scope's slug for the
// deployable kinds, the soft tag for compositions, else NO_CONTEXT.
export function contextKeyOf(summary: Pick<ArtifactSummary, "id" | "context_tag">): string {
  return contextSlugOf(summary.id) ?? summary.context_tag ?? NO_CONTEXT;
}

function scopeFolder(scope: ContextScopeDto): string {
  return scope.kind === "global" ? "contexts/global" : `contexts/${scope.slug}`;
}

// The artifact's file relative to the data folder, with forward slashes.
export function artifactRelativePath(id: ArtifactIdDto): string {
  switch (id.kind) {
    case "content":
      return `contents/${id.slug}.md`;
    case "prompt":
      return `prompts/${id.slug}.md`;
    case "flow":
      return `flows/${id.slug}.yaml`;
    case "context":
      return `contexts/${id.slug}/values.yaml`;
    case "skill":
      return `${scopeFolder(id.context)}/skills/${id.slug}/SKILL.md`;
    case "command":
      return `${scopeFolder(id.context)}/commands/${id.slug}.md`;
    case "agent":
      return `${scopeFolder(id.context)}/agents/${id.slug}.md`;
    case "memory":
      return id.subpath === ""
        ? `${scopeFolder(id.context)}/memories/AGENTS.md`
        : `${scopeFolder(id.context)}/memories/${id.subpath}/AGENTS.md`;
  }
}

// On Linux "/" stays the separator.
export function absoluteLocation(dataFolder: string, id: ArtifactIdDto): string {
  return `${dataFolder.replace(/\/+$/, "")}/${artifactRelativePath(id)}`;
}

// The artifact a data-folder path belongs to: its own file, or a file inside a skill's
// folder unless a segment of the path is hidden (begins with ".").
export function artifactKeyForRelativePath(path: string, ids: readonly ArtifactIdDto[]): ArtifactKey | null {
  for (const id of ids) {
    if (artifactRelativePath(id) === path) return artifactKey(id);
  }
  if (path.split("/").some((segment) => segment.startsWith("."))) return null;
  for (const id of ids) {
    if (id.kind !== "skill") continue;
    const folder = `${scopeFolder(id.context)}/skills/${id.slug}/`;
    if (path.startsWith(folder) && path.length > folder.length) return artifactKey(id);
  }
  return null;
}
