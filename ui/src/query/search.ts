// The data the dashboards and the search palette read beside the artifact list: the
// bodies to search, the categories registry and the last change of each file on main.
import { queryOptions, useQuery } from "@tanstack/react-query";
import { artifactKey, type ArtifactKey } from "../artifacts/artifact-key";
import { commands } from "../bindings";
import { unwrapResult } from "../ipc/results";
import { queryKeys } from "./keys";

// The bodies in lower case: they are only ever searched ignoring case.
export function searchIndexQuery() {
  return queryOptions({
    queryKey: queryKeys.searchIndex(),
    queryFn: async (): Promise<Map<ArtifactKey, string>> =>
      new Map((await unwrapResult(commands.searchIndex())).map((entry) => [artifactKey(entry.id), entry.text.toLowerCase()])),
  });
}

export function categoriesQuery() {
  return queryOptions({
    queryKey: queryKeys.categories(),
    queryFn: () => unwrapResult(commands.categoriesRegistry()),
  });
}

// Read once per page: the times move only with a pull of main. A failed read keeps no
// answer: it is retried with the client's back-off and read again on the next visit.
export function lastModifiedQuery() {
  return queryOptions({
    queryKey: queryKeys.lastModifiedOnMain(),
    queryFn: async (): Promise<Map<ArtifactKey, string>> => {
      const times = new Map<ArtifactKey, string>();
      for (const entry of await unwrapResult(commands.listArtifactsLastModified())) {
        if (entry.lastModifiedIso !== null) times.set(artifactKey(entry.id), entry.lastModifiedIso);
      }
      return times;
    },
    staleTime: Infinity,
  });
}

// The last change on main of one artifact: its time, undefined when main never held it,
// or null while the times could not be read (shown as unknown, never as "never merged").
export type LastModifiedOnMain = string | null | undefined;

export function useLastModifiedOnMain(): (key: ArtifactKey) => LastModifiedOnMain {
  const { data, isError } = useQuery(lastModifiedQuery());
  return (key) => (isError && data === undefined ? null : data?.get(key));
}
