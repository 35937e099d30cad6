import { useEffect } from "react";
import { queryOptions, useQuery } from "@tanstack/react-query";
import type { ArtifactKey } from "../artifacts/artifact-key";
import { hasSummariesByKey, summariesByKey } from "../artifacts/summaries-by-key";
import { commands, type ArtifactSummary } from "../bindings";
import { whenIdle } from "../frame/after-paint";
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

// The list's summaries by key, the map shared with every other view of the same answer.
export function useArtifactSummaries(): ReadonlyMap<ArtifactKey, ArtifactSummary> | undefined {
  const list = useArtifactList();
  return list && summariesByKey(list);
}

// The summary of `key` (none for null). The frame asks while no editor is open, so each
// list answer's map is built then, in idle time, and an editor's open finds it ready.
export function useArtifactSummary(key: ArtifactKey | null): ArtifactSummary | undefined {
  const list = useArtifactList();
  useEffect(() => {
    if (list === undefined || hasSummariesByKey(list)) return;
    return whenIdle(() => void summariesByKey(list));
  }, [list]);
  return key === null || list === undefined ? undefined : summariesByKey(list).get(key);
}
