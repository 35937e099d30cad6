// Data-folder paths to artifacts at the size of a whole repository: one index per artifact
// list, a map by file path and the skill folders by prefix, answering as
// `artifactKeyForRelativePath` does without a scan of the list per path.
import { artifactKey, artifactRelativePath, type ArtifactKey } from "../../artifacts/artifact-key";
import type { ArtifactIdDto } from "../../bindings";

export interface PathIndex {
  keyFor(path: string): ArtifactKey | null;
}

const SKILL_FILE = "/SKILL.md";

function buildIndex(ids: readonly ArtifactIdDto[]): PathIndex {
  const byPath = new Map<string, ArtifactKey>();
  const skillFolders = new Map<string, ArtifactKey>();
  for (const id of ids) {
    const path = artifactRelativePath(id);
    const key = artifactKey(id);
    if (!byPath.has(path)) byPath.set(path, key);
    if (id.kind === "skill") {
      const folder = path.slice(0, path.length - SKILL_FILE.length + 1);
      if (!skillFolders.has(folder)) skillFolders.set(folder, key);
    }
  }
  return {
    keyFor(path) {
      const own = byPath.get(path);
      if (own !== undefined) return own;
      const segments = path.split("/");
      if (segments.some((segment) => segment.startsWith("."))) return null;
      let prefix = "";
      for (let index = 0; index < segments.length - 1; index += 1) {
        prefix += `${segments[index]}/`;
        const skill = skillFolders.get(prefix);
        if (skill !== undefined && path.length > prefix.length) return skill;
      }
      return null;
    },
  };
}

const indexes = new WeakMap<readonly object[], PathIndex>();

// The index of a list, built once per list object.
export function pathIndexOf<T extends { id: ArtifactIdDto }>(list: readonly T[]): PathIndex {
  let found = indexes.get(list);
  if (!found) {
    found = buildIndex(list.map((entry) => entry.id));
    indexes.set(list, found);
  }
  return found;
}

// Whether one of the paths is the artifact's file or lies in its skill folder.
export function pathsTouchArtifact(paths: Iterable<string>, id: ArtifactIdDto): boolean {
  const own = artifactRelativePath(id);
  const folder = id.kind === "skill" ? own.slice(0, own.length - SKILL_FILE.length + 1) : null;
  for (const path of paths) {
    if (path === own) return true;
    if (folder !== null && path.startsWith(folder) && path.length > folder.length && !path.split("/").some((segment) => segment.startsWith("."))) {
      return true;
    }
  }
  return false;
}
