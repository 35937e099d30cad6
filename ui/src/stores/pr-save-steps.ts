// The pull-request steps of an artifact's save: the edit lock before it, and after a
// saved answer the re-checks that keep the badges and the pending-update marks right.
import { useEffect, useState } from "react";
import type { QueryClient } from "@tanstack/react-query";
import type { ArtifactKey } from "../artifacts/artifact-key";
import { queryKeys } from "../query/keys";
import { revalidateForcedResolution } from "./forced-resolution";
import { currentEditLock, deriveUnderGitRetry, prEditLock, usePrRuntimeStore, type EditLock } from "./pr-runtime";

// A save refused by the edit lock; the message is a text key, {number} its value.
export class EditLockedError extends Error {
  readonly textKey: "pr.editLockedMergedToast" | "pr.editLockedToast";
  readonly number: number;
  constructor(textKey: "pr.editLockedMergedToast" | "pr.editLockedToast", number: number) {
    super(textKey);
    this.name = "EditLockedError";
    this.textKey = textKey;
    this.number = number;
  }
}

export function checkEditLockBeforeSave(key: ArtifactKey, now = Date.now()): void {
  const lock = currentEditLock(key, now);
  const number = usePrRuntimeStore.getState().fileStates[key]?.pendingPr;
  if (!lock.locked || number == null) return;
  throw new EditLockedError(lock.reason === "merged_pending_pull" ? "pr.editLockedMergedToast" : "pr.editLockedToast", number);
}

export async function afterArtifactSaved(key: ArtifactKey, client: QueryClient): Promise<void> {
  revalidateForcedResolution();
  await deriveUnderGitRetry();
  const number = usePrRuntimeStore.getState().fileStates[key]?.pendingPr ?? null;
  const mine = number !== null && (usePrRuntimeStore.getState().myPrs ?? []).some((pr) => pr.number === number);
  if (mine) {
    void client.invalidateQueries({ queryKey: queryKeys.myPrs() });
    void client.invalidateQueries({ queryKey: queryKeys.prDetail(number) });
  }
}

const UNLOCK_MARGIN_MS = 50;

// The edit lock of an artifact, evaluated again 50 ms after it expires.
export function usePrEditLock(key: ArtifactKey): EditLock {
  const fileState = usePrRuntimeStore((state) => state.fileStates[key]);
  const myPrs = usePrRuntimeStore((state) => state.myPrs);
  const [now, setNow] = useState(() => Date.now());
  const lock = prEditLock(fileState, myPrs, now);
  useEffect(() => {
    if (lock.unlocksAt === null) return;
    const timer = setTimeout(() => setNow(Date.now()), Math.max(0, lock.unlocksAt - Date.now()) + UNLOCK_MARGIN_MS);
    return () => clearTimeout(timer);
  }, [lock.unlocksAt]);
  return lock;
}
