// Memories that main still carries under the old name CLAUDE.md cannot be reverted yet;
// every revert surface asks this one query.
import { queryOptions, useQuery } from "@tanstack/react-query";
import { artifactKey, type ArtifactKey } from "../../artifacts/artifact-key";
import { commands, type ArtifactIdDto } from "../../bindings";
import { unwrapResult } from "../../ipc/results";
import { useDataFolderStatusStore } from "../../stores/data-folder-status";

export const LEGACY_MEMORIES_KEY = ["pr", "legacy-memories-on-main"] as const;

export function legacyMemoriesQuery() {
  return queryOptions({
    queryKey: LEGACY_MEMORIES_KEY,
    queryFn: async (): Promise<ReadonlySet<ArtifactKey>> => new Set((await unwrapResult(commands.prLegacyMemoriesOnMain())).map(artifactKey)),
    staleTime: 15_000,
  });
}

export function useLegacyMemories(enabled = true): ReadonlySet<ArtifactKey> | undefined {
  const valid = useDataFolderStatusStore((state) => state.valid);
  return useQuery({ ...legacyMemoriesQuery(), enabled: valid && enabled }).data;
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
