import { queryOptions, useQuery } from "@tanstack/react-query";
import { commands, type ArtifactSummary } from "../bindings";
import { unwrapResult } from "../ipc/results";
import { useDataFolderStatusStore } from "../stores/data-folder-status";
import { queryKeys } from "./keys";

// The artifact list (also filled at boot by the preferences load).
export function artifactsQuery() {
  return queryOptions({
    queryKey: queryKeys.artifacts(),
    queryFn: () => unwrapResult(commands.list()),
  });
}

// The list while a data folder is mounted; nothing is asked before. Opening a view does not
// ask again for every summary: the watcher's invalidations and the window's focus keep the
// one answer current.
export function useArtifactList(): ArtifactSummary[] | undefined {
  const valid = useDataFolderStatusStore((state) => state.valid);
  return useQuery({ ...artifactsQuery(), enabled: valid, refetchOnMount: false }).data;
}
