import { useMemo } from "react";
import { useQuery } from "@tanstack/react-query";
import { artifactKey, type ArtifactKey } from "../../../artifacts/artifact-key";
import type { ArtifactSummary } from "../../../bindings";
import type { ContextValues } from "../../../blocks/body-block";
import { contextValuesOf } from "../../../blocks/context-values";
import { artifactQuery } from "../../../query/artifact";

// The values of the bound context: none while nothing listed is bound or until its load
// has answered. A failed load leaves none.
export function useBoundContextValues(slug: string, contexts: readonly ArtifactSummary[] | undefined, pendingKey: string): ContextValues | undefined {
  const summary = slug === "" ? undefined : contexts?.find((context) => context.slug === slug);
  const key = summary ? artifactKey(summary.id) : null;
  const options = artifactQuery(key ?? ("" as ArtifactKey));
  // Nothing bound: a disabled query under the editor's own key.
  const loaded = useQuery({ ...options, queryKey: (key === null ? [pendingKey] : options.queryKey) as typeof options.queryKey, enabled: key !== null });
  const source = key === null || loaded.isError ? undefined : loaded.data?.text;
  return useMemo(() => (source === undefined ? undefined : contextValuesOf(source)), [source]);
}
