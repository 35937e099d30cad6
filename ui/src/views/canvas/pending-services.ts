// What the canvas asks of the pull-request and sync views: a file's edit lock and a
// pending sync conflict on its deployed copy.
import { artifactKey } from "../../artifacts/artifact-key";
import type { ArtifactIdDto } from "../../bindings";
import { prEditLock, usePrRuntimeStore } from "../../stores/pr-runtime";
import { findConflict, useSyncConflictStore } from "../../stores/sync-conflicts";

export interface CanvasLock {
  locked: boolean;
  merged: boolean;
  // The file's pending pull request, 0 when unknown.
  number: number;
  // When a review lock ends by itself.
  unlocksAt: number | null;
}

type PrFiles = Pick<ReturnType<typeof usePrRuntimeStore.getState>, "fileStates" | "myPrs">;

export function canvasLock(id: ArtifactIdDto, now = Date.now(), state: PrFiles = usePrRuntimeStore.getState()): CanvasLock {
  const fileState = state.fileStates[artifactKey(id)];
  const lock = prEditLock(fileState, state.myPrs, now);
  return { locked: lock.locked, merged: lock.reason === "merged_pending_pull", number: fileState?.pendingPr ?? 0, unlocksAt: lock.unlocksAt };
}

// The deployed copy's place: its context scope and its path inside a target.
export function deployedCopy(id: ArtifactIdDto): { context: string; path: string } | null {
  if (id.kind !== "skill" && id.kind !== "command" && id.kind !== "agent" && id.kind !== "memory") return null;
  const context = id.context.kind === "global" ? "global" : id.context.slug;
  switch (id.kind) {
    case "skill":
      return { context, path: `skills/${id.slug}/SKILL.md` };
    case "command":
      return { context, path: `commands/${id.slug}.md` };
    case "agent":
      return { context, path: `agents/${id.slug}.md` };
    case "memory":
      return { context, path: id.subpath === "" ? "memories/AGENTS.md" : `memories/${id.subpath}/AGENTS.md` };
  }
}

export function syncConflictBlocksSave(id: ArtifactIdDto): boolean {
  const copy = deployedCopy(id);
  return copy !== null && findConflict(useSyncConflictStore.getState().bundles, copy.context, copy.path) !== undefined;
}
