// Which pull-request strips an open artifact shows, and the lock strip's remaining time:
// pure functions of the stores' values, so the views only draw them.
import { artifactKey, type ArtifactKey } from "../../artifacts/artifact-key";
import type { PrSummaryDto } from "../../bindings";
import type { EditLock, PrFileState } from "../../stores/pr-runtime";

export interface StripInputs {
  key: ArtifactKey;
  fileState: PrFileState | undefined;
  closedPr: number | undefined;
  myPrs: readonly PrSummaryDto[] | null;
  publishable: boolean;
  dirty: boolean;
  lock: EditLock;
}

export interface Strips {
  conflict: boolean;
  // The pull request's number, or null when the strip does not show.
  closed: number | null;
  pending: number | null;
  ahead: boolean;
}

// Each strip is decided on its own; they show in this order.
export function chooseStrips(inputs: StripInputs): Strips {
  const conflict = inputs.fileState?.conflict ?? false;
  const pendingPr = inputs.fileState?.pendingPr ?? null;
  const closed = inputs.closedPr !== undefined && inputs.publishable ? inputs.closedPr : null;
  let pending: number | null = null;
  if (!inputs.lock.locked && pendingPr !== null && !conflict) {
    const pr = inputs.myPrs?.find((candidate) => candidate.number === pendingPr);
    // Members compared one by one: the wire object's key order is not the key's.
    const entry = pr?.files.find((file) => artifactKey(file.artifact_id) === inputs.key);
    if (pr?.state !== "merged_pending_pull" && (inputs.dirty || entry?.has_pending_update === true)) pending = pendingPr;
  }
  const ahead = !conflict && pendingPr === null && inputs.closedPr === undefined && inputs.publishable;
  return { conflict, closed, pending, ahead };
}

// "1m 2s" while a minute or more remains, else "5s"; read on the rounded-up seconds.
export function countdownText(remainingMs: number): string {
  const seconds = Math.max(0, Math.ceil(remainingMs / 1000));
  return seconds >= 60 ? `${Math.floor(seconds / 60)}m ${seconds % 60}s` : `${seconds}s`;
}
