import type { ArtifactSummary } from "../bindings";
import { artifactKey, type ArtifactKey } from "./artifact-key";

const built = new WeakMap<readonly ArtifactSummary[], ReadonlyMap<ArtifactKey, ArtifactSummary>>();

// The list's summaries by artifact key: one map per list answer, shared by every view that
// looks a key up (building it takes milliseconds at thousands of artifacts).
export function summariesByKey(list: readonly ArtifactSummary[]): ReadonlyMap<ArtifactKey, ArtifactSummary> {
  let map = built.get(list);
  if (map === undefined) {
    map = new Map(list.map((summary) => [artifactKey(summary.id), summary]));
    built.set(list, map);
  }
  return map;
}

export function hasSummariesByKey(list: readonly ArtifactSummary[]): boolean {
  return built.has(list);
}
