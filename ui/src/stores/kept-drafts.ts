// Unsaved drafts carried over the page reload of a recovery: kept in session storage with
// the data folder's path, given back once the list of that same folder has answered.
import type { QueryClient } from "@tanstack/react-query";
import type { ArtifactKey } from "../artifacts/artifact-key";
import { artifactKey } from "../artifacts/artifact-key";
import type { ArtifactSummary } from "../bindings";
import { queryKeys } from "../query/keys";
import { useDataFolderStatusStore } from "./data-folder-status";
import { useDirtyStore } from "./dirty";
import { useDraftStore } from "./drafts";

export const KEPT_DRAFTS = "veltrix.keptDrafts";

interface Kept {
  path: string;
  // Draft key → text; a draft key is an artifact key, or one of its asset files'.
  drafts: Record<string, string>;
  dirty: ArtifactKey[];
}

export function keepDraftsForReload(path: string): void {
  const dirty = useDirtyStore.getState().dirtyKeys();
  if (dirty.length === 0) return;
  const drafts: Record<string, string> = {};
  for (const [key, text] of useDraftStore.getState().drafts) {
    if (dirty.some((owner) => key === owner || key.startsWith(`${owner}::asset::`))) drafts[key] = text;
  }
  try {
    sessionStorage.setItem(KEPT_DRAFTS, JSON.stringify({ path, drafts, dirty } satisfies Kept));
  } catch (error) {
    console.warn("could not keep the unsaved drafts over the reload", error);
  }
}

function readKept(): Kept | null {
  try {
    const text = sessionStorage.getItem(KEPT_DRAFTS);
    return text === null ? null : (JSON.parse(text) as Kept);
  } catch {
    return null;
  }
}

// Drafts of another folder, or of artifacts no longer listed, are dropped.
export function restoreKeptDrafts(path: string | null, list: readonly ArtifactSummary[]): void {
  const kept = readKept();
  if (kept === null) return;
  sessionStorage.removeItem(KEPT_DRAFTS);
  if (kept.path !== path) return;
  const listed = new Set(list.map((summary) => artifactKey(summary.id)));
  const owners = new Set(kept.dirty.filter((key) => listed.has(key)));
  const drafts = useDraftStore.getState();
  for (const [key, text] of Object.entries(kept.drafts)) {
    const owner = key.split("::asset::")[0];
    if (owners.has(owner)) drafts.set(key, text);
  }
  for (const key of owners) useDirtyStore.getState().markDirty(key);
}

// At boot: once the list of a mounted folder is in the cache, the kept drafts come back.
export function giveBackKeptDrafts(client: QueryClient): () => void {
  if (readKept() === null) return () => {};
  let stop = () => {};
  const attempt = () => {
    const status = useDataFolderStatusStore.getState();
    const list = client.getQueryData<ArtifactSummary[]>(queryKeys.artifacts());
    if (!status.valid || status.path === null || list === undefined) return;
    stop();
    restoreKeptDrafts(status.path, list);
  };
  const unsubscribeCache = client.getQueryCache().subscribe(attempt);
  const unsubscribeStatus = useDataFolderStatusStore.subscribe(attempt);
  stop = () => {
    unsubscribeCache();
    unsubscribeStatus();
  };
  attempt();
  return () => stop();
}
