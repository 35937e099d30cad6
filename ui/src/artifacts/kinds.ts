import type { ArtifactIdDto, ArtifactKindDto } from "../bindings";

// The eight kinds in the order the routes and dashboards know them.
export const ARTIFACT_KINDS: readonly ArtifactKindDto[] = ["content", "prompt", "flow", "context", "skill", "command", "agent", "memory"];

export function isArtifactKind(word: string): word is ArtifactKindDto {
  return (ARTIFACT_KINDS as readonly string[]).includes(word);
}

// The name an artifact is shown by beside its kind: a memory's subfolder path, or
// "AGENTS.md" for the memory at its context's root; any other kind's slug.
export const artifactName = (id: ArtifactIdDto): string =>
  id.kind === "memory" ? (id.subpath === "" ? "AGENTS.md" : id.subpath) : id.slug;
