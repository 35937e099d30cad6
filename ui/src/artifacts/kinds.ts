import type { ArtifactKindDto } from "../bindings";

// The eight kinds in the order the routes and dashboards know them.
export const ARTIFACT_KINDS: readonly ArtifactKindDto[] = ["content", "prompt", "flow", "context", "skill", "command", "agent", "memory"];

export function isArtifactKind(word: string): word is ArtifactKindDto {
  return (ARTIFACT_KINDS as readonly string[]).includes(word);
}
