// A file's deployed copy (its context scope and its path inside a target) and whether a
// pending sync conflict on it holds the save back.
import type { ArtifactIdDto } from "../../bindings";
import { findConflict, useSyncConflictStore } from "../../stores/sync-conflicts";

// The deployed copy's place: its context scope and its path inside a target.
export function deployedCopy(id: ArtifactIdDto): { context: string; path: string } | null {
  if (id.kind !== "skill" && id.kind !== "command" && id.kind !== "agent" && id.kind !== "memory") return null;
  const context = id.context.kind === "global" ? "global" : id.context.slug;
  switch (id.kind) {
    case "skill":
      return { context, path: `skills/${id.slug}/SKILL.md` };
    case "command":
      return { context, path: `commands/${id.slug}.md` };
    case "agent":
      return { context, path: `agents/${id.slug}.md` };
    case "memory":
      return { context, path: id.subpath === "" ? "memories/AGENTS.md" : `memories/${id.subpath}/AGENTS.md` };
  }
}

export function syncConflictBlocksSave(id: ArtifactIdDto): boolean {
  const copy = deployedCopy(id);
  return copy !== null && findConflict(useSyncConflictStore.getState().bundles, copy.context, copy.path) !== undefined;
}
