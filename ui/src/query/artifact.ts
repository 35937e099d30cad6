import { queryOptions, useQuery } from "@tanstack/react-query";
import { artifactKey, parseArtifactKey, type ArtifactKey } from "../artifacts/artifact-key";
import { commands, type ArtifactIdDto } from "../bindings";
import { RepositoryAccessError } from "../ipc/gate";
import { unwrapResult } from "../ipc/results";
import { queryKeys } from "./keys";

// Only a repository that is changing or could not be checked clears by itself.
function clearsByItself(error: unknown): boolean {
  return error instanceof RepositoryAccessError && (error.reason === "busy" || error.reason === "unavailable");
}

export function artifactQuery(key: ArtifactKey) {
  return queryOptions({
    queryKey: queryKeys.artifact(key),
    queryFn: () => unwrapResult(commands.load(parseArtifactKey(key))),
    retry: (failures, error) => failures < 3 && clearsByItself(error),
  });
}

export function useArtifact(id: ArtifactIdDto) {
  return useQuery(artifactQuery(artifactKey(id)));
}

// A skill's asset files; the core reads the folder at every call.
export function skillAssetsQuery(id: ArtifactIdDto) {
  return queryOptions({
    queryKey: queryKeys.skillAssets(artifactKey(id)),
    queryFn: () => unwrapResult(commands.listSkillAssets(id)),
    retry: (failures, error) => failures < 3 && clearsByItself(error),
  });
}
