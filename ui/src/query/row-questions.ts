// The questions a drawn row asks about its artifact (a skill's assets, the artifacts a
// composition takes along). A row asks once it has stayed drawn for a moment, so a fast
// scroll asks nothing for the rows it passes; a few questions go at a time, one whose row
// leaves before its turn is never sent, and an answer that arrives after its row left is
// dropped. Answers are kept by artifact key until the watcher invalidates them, so a row
// drawn again asks nothing.
import { queryOptions, useQuery, type QueryKey, type UseQueryOptions } from "@tanstack/react-query";
import { useEffect, useState } from "react";
import { parseArtifactKey, type ArtifactKey } from "../artifacts/artifact-key";
import { commands } from "../bindings";
import { unwrapResult } from "../ipc/results";
import { queryKeys } from "./keys";
import { createRequestQueue } from "./request-queue";

const IN_FLIGHT = 4;
const ROW_SETTLE_MS = 150;

const rowQuestions = createRequestQueue(IN_FLIGHT);

export function skillAssetsQuery(key: ArtifactKey) {
  return queryOptions({
    queryKey: queryKeys.skillAssets(key),
    queryFn: ({ signal }) => rowQuestions.run(signal, () => unwrapResult(commands.listSkillAssets(parseArtifactKey(key)))),
    staleTime: Infinity,
  });
}

export function dependencyClosureQuery(key: ArtifactKey) {
  return queryOptions({
    queryKey: queryKeys.dependencyClosure(key),
    queryFn: ({ signal }) => rowQuestions.run(signal, () => unwrapResult(commands.dependencyClosure(parseArtifactKey(key)))),
    staleTime: Infinity,
  });
}

// False until the calling row has stayed drawn for ROW_SETTLE_MS.
function useSettled(): boolean {
  const [settled, setSettled] = useState(false);
  useEffect(() => {
    const timer = setTimeout(() => setSettled(true), ROW_SETTLE_MS);
    return () => clearTimeout(timer);
  }, []);
  return settled;
}

// A drawn row's question, asked once the row has settled while `wanted`. Until then it
// only reads a kept answer, and a row that leaves before asking leaves no entry in the
// cache: a scroll through thousands of rows keeps only what was answered.
export function useRowQuestion<T, K extends QueryKey>(options: UseQueryOptions<T, Error, T, K>, wanted: boolean) {
  const asking = useSettled() && wanted;
  return useQuery({ ...options, enabled: asking, ...(asking ? {} : { gcTime: 0 }) });
}
