// The target lists of the contexts, the feed of folders that could become targets, and
// what every flow that adds a target runs afterwards.
import { useEffect } from "react";
import { useQuery, type QueryClient } from "@tanstack/react-query";
import { commands, type SyncTargetDto, type TargetCandidateDto } from "../bindings";
import type { Translator } from "../catalogue/translate";
import { unwrapResult } from "../ipc/results";
import { useDataFolderStatusStore } from "../stores/data-folder-status";
import { useNewTargetsStore, useTargetsByContextStore } from "../stores/sync-targets";
import { queryKeys } from "./keys";

export const GLOBAL_AUTO_ID = "global-auto";

// The last path segment; the whole trimmed path when it has none. Only "/" separates:
// a backslash is part of a Linux file name.
export function lastSegment(path: string): string {
  const trimmed = path.trim();
  const bare = trimmed.replace(/\/+$/, "");
  const segment = bare.slice(bare.lastIndexOf("/") + 1);
  return segment === "" ? trimmed : segment;
}

// A target as the page names it: its label, else its folder's name.
export function targetDisplayLabel(target: Pick<SyncTargetDto, "id" | "label" | "path">, t: Translator): string {
  if (target.id === GLOBAL_AUTO_ID) return t("sync.target.globalAutoLabel");
  const label = target.label?.trim() ?? "";
  return label !== "" ? label : lastSegment(target.path);
}

export function syncTargetsQuery(context: string) {
  return {
    queryKey: queryKeys.syncTargets(context),
    queryFn: () => unwrapResult(commands.listTargets(context)),
  };
}

const NO_TARGETS: readonly SyncTargetDto[] = Object.freeze([]);

// One query per context, shared by every view of it; each answer also goes to the page's
// map of target lists.
export function useContextTargets(context: string | null) {
  const query = useQuery({ ...syncTargetsQuery(context ?? ""), enabled: context !== null });
  const setTargets = useTargetsByContextStore((state) => state.setTargets);
  useEffect(() => {
    if (context !== null && query.data) setTargets(context, query.data);
  }, [context, query.data, setTargets]);
  return { ...query, targets: query.data ?? NO_TARGETS };
}

const CANDIDATES_REFETCH_MS = 300_000;
const CANDIDATES_FRESH_MS = 60_000;

// Read only while the data folder is valid.
export function unconfiguredTargetsOptions(valid: boolean) {
  return {
    queryKey: queryKeys.unconfiguredTargets(),
    queryFn: () => unwrapResult(commands.listUnconfiguredCandidates()),
    enabled: valid,
    refetchInterval: CANDIDATES_REFETCH_MS,
    staleTime: CANDIDATES_FRESH_MS,
  };
}

export function useUnconfiguredTargets() {
  return useQuery(unconfiguredTargetsOptions(useDataFolderStatusStore((state) => state.valid)));
}

function trimCandidates(client: QueryClient, keep: (row: TargetCandidateDto) => boolean): void {
  client.setQueryData<TargetCandidateDto[]>(queryKeys.unconfiguredTargets(), (rows) => {
    if (!rows) return rows;
    const kept = rows.filter(keep);
    return kept.length === rows.length ? rows : kept;
  });
}

// After a context is deleted its clones are no longer candidates.
export async function dropContextFromCandidates(client: QueryClient, context: string): Promise<void> {
  await client.cancelQueries({ queryKey: queryKeys.unconfiguredTargets() });
  trimCandidates(client, (row) => row.context_slug !== context);
}

export interface TargetAddResult {
  context?: string;
  addedPaths: readonly string[];
  settledPaths: readonly string[];
}

// Settled paths leave the candidate feed (its running fetch is cancelled first, so an
// older answer cannot bring them back) and the new-targets prompt; the target lists
// are read again only when something was added.
export async function reconcileAfterTargetAdd(
  client: QueryClient,
  result: TargetAddResult,
  isCurrent: () => boolean = () => true,
): Promise<void> {
  if (!isCurrent()) return;
  await client.cancelQueries({ queryKey: queryKeys.unconfiguredTargets() });
  if (!isCurrent()) return;
  if (result.settledPaths.length > 0) {
    const settled = new Set(result.settledPaths);
    trimCandidates(client, (row) => !settled.has(row.path));
  }
  useNewTargetsStore.getState().settle(result.settledPaths);
  if (result.addedPaths.length === 0) return;
  void client.invalidateQueries({
    queryKey: result.context === undefined ? queryKeys.syncTargetsAll() : queryKeys.syncTargets(result.context),
  });
  void client.invalidateQueries({ queryKey: queryKeys.artifacts() });
}
