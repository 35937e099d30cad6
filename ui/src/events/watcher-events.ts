// Changes on disk, as the watcher reports them: side files only invalidate their caches;
// artifact changes reload the workspace, refresh what depends on the list, let the canvas
// compare its open artifact, and collect a bulk change for its notice.
import type { QueryClient } from "@tanstack/react-query";
import { artifactKey, displayName, type ArtifactKey } from "../artifacts/artifact-key";
import { commands, type ArtifactChange, type ArtifactIdDto, type ArtifactSummary, type WatcherEvent } from "../bindings";
import type { Guard } from "../ipc/gate";
import { unwrapResult } from "../ipc/results";
import { frameHooks } from "../frame/hooks";
import {
  applyOpenArtifactDecision,
  decideForOpenArtifact,
  noteOpenArtifact,
  raiseAssetReconcile,
  type WatcherBatch,
} from "./open-artifact-changes";
import { queryKeys } from "../query/keys";
import { useBulkChangeStore } from "./bulk-changes";

type SideFileKind = Exclude<WatcherEvent["kind"], "single" | "bulk">;

export const sideFileInvalidations: Record<SideFileKind, readonly (readonly string[])[]> = {
  categories_registry: [["categories"], ["pr", "registry-status"]],
  memory_meta: [["memory-meta"], ["artifacts"], ["pr", "memory-meta-status"]],
  workflow_type: [["workflow-type"], ["workflow-type-file"], ["pr", "workflow-type-status"]],
  workflow_denylist: [["workflow-denylist"], ["pr", "workflow-denylist-status"], ["workflow-type"]],
  context_origins: [["context-origins"], ["pr", "origins-status"]],
};

function slugOf(id: ArtifactIdDto): string {
  return "slug" in id ? id.slug : id.subpath;
}

function namer(list: readonly ArtifactSummary[] | undefined): (change: ArtifactChange) => string {
  const names = new Map((list ?? []).map((summary) => [artifactKey(summary.id), displayName(summary)]));
  return (change) => names.get(artifactKey(change.artifact)) || slugOf(change.artifact) || change.artifact.kind;
}

export async function handleWatcherEvent(
  payload: WatcherEvent,
  openKey: ArtifactKey | null,
  client: QueryClient,
  guard: Guard,
): Promise<void> {
  if (!guard()) return;
  if (payload.kind !== "single" && payload.kind !== "bulk") {
    for (const key of sideFileInvalidations[payload.kind]) void client.invalidateQueries({ queryKey: [...key] });
    return;
  }
  const batch: WatcherBatch = {
    changes: payload.kind === "bulk" ? payload.changes : [payload.change],
    bulk: payload.kind === "bulk",
    openKey,
  };
  const nameOf = namer(client.getQueryData<ArtifactSummary[]>(queryKeys.artifacts()));
  const note = noteOpenArtifact(batch, client);
  try {
    await unwrapResult(commands.reloadWorkspace());
  } catch (error) {
    console.error("reload_workspace failed", error);
    return;
  }
  if (!guard()) return;
  const decision = await decideForOpenArtifact(note, batch);
  if (!guard()) return;
  await client.invalidateQueries({ queryKey: queryKeys.artifacts() });
  if (!guard()) return;
  // A composition's closure follows the files it references, so any change may move it.
  for (const name of ["artifact", "referrers", "flow-render", "prompt-render", "dependency-closure"]) {
    void client.invalidateQueries({ queryKey: [name] });
  }
  for (const change of batch.changes) {
    if (change.artifact.kind !== "skill") continue;
    const key = artifactKey(change.artifact);
    void client.invalidateQueries({ queryKey: queryKeys.skillAssets(key) });
    raiseAssetReconcile(key);
  }
  if (batch.changes.length > 0) {
    frameHooks.requestExternalEditRefresh(guard);
    frameHooks.recheckBlockingFiles();
  }
  await applyOpenArtifactDecision(decision, client, guard, nameOf);
  if (batch.bulk && guard()) useBulkChangeStore.getState().add(batch.changes, nameOf, guard);
}
