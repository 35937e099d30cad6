// Memories that main still carries under the old name CLAUDE.md cannot be reverted yet;
// every revert surface asks this one query.
import { useQuery } from "@tanstack/react-query";
import { artifactKey, type ArtifactKey } from "../../artifacts/artifact-key";
import type { ArtifactIdDto } from "../../bindings";
import { legacyMemoriesQuery } from "../../query/pr";
import { useDataFolderStatusStore } from "../../stores/data-folder-status";

const asSet = (keys: ArtifactKey[]): ReadonlySet<ArtifactKey> => new Set(keys);

// The shared query with its keys as a set; the set is made once per answer.
export function useLegacyMemoriesQuery(enabled = true) {
  const valid = useDataFolderStatusStore((state) => state.valid);
  return useQuery({ ...legacyMemoriesQuery(), enabled: valid && enabled, select: asSet });
}

export function useLegacyMemories(enabled = true): ReadonlySet<ArtifactKey> | undefined {
  return useLegacyMemoriesQuery(enabled).data;
}

const MEMORY_FILE = /^contexts\/([^/]+)\/memories\/(?:(.+)\/)?(?:AGENTS|CLAUDE)\.md$/;

// The memory a "/"-separated data-folder path is the file of, under either name.
export function memoryIdOfPath(path: string): ArtifactIdDto | null {
  const match = MEMORY_FILE.exec(path);
  if (!match) return null;
  const [, context, subpath = ""] = match;
  return {
    kind: "memory",
    context: context === "global" ? { kind: "global" } : { kind: "named", slug: context },
    subpath,
  };
}

export function isLegacyMemoryPath(path: string, legacy: ReadonlySet<ArtifactKey> | undefined): boolean {
  if (!legacy || legacy.size === 0) return false;
  const id = memoryIdOfPath(path);
  return id !== null && legacy.has(artifactKey(id));
}
