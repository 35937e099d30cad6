// The floor of every artifact revert: one native batch for the paths ahead of main, a
// rename reverted as a unit, and the page state of every reverted artifact cleaned.
import type { QueryClient, QueryKey } from "@tanstack/react-query";
import { artifactKey, artifactRelativePath, parseArtifactKey, type ArtifactKey } from "../../artifacts/artifact-key";
import { commands, type ArtifactIdDto, type RevertPathOutcomeDto } from "../../bindings";
import type { Translator } from "../../catalogue/translate";
import { unwrapResult } from "../../ipc/results";
import { queryKeys } from "../../query/keys";
import { useCanvasConflictStore } from "../../stores/canvas-conflict";
import { useDirtyStore } from "../../stores/dirty";
import { clearArtifact } from "../../stores/drafts";
import { revalidateForcedResolution } from "../../stores/forced-resolution";
import { useNavigationGuardStore } from "../../stores/navigation-guard";
import { deriveWithBackoff, usePrRuntimeStore, usePublishableStore } from "../../stores/pr-runtime";

export type PathOnlyKind = "workflow-type" | "origins" | "registry" | "memory-meta" | "workflow-denylist";

export interface PathOnlyItem {
  path: string;
  kind: PathOnlyKind;
}

export interface RenamePair {
  oldKey: ArtifactKey;
  newKey: ArtifactKey;
  oldId: ArtifactIdDto;
  newId: ArtifactIdDto;
}

export interface RevertBatch {
  singles: ArtifactKey[];
  pairs: RenamePair[];
  pathOnly: PathOnlyItem[];
}

export type RevertRefusal = "already_running" | "origin_main_unresolved";

export class RevertRefusedError extends Error {
  readonly reason: RevertRefusal;
  constructor(reason: RevertRefusal) {
    super(reason);
    this.name = "RevertRefusedError";
    this.reason = reason;
  }
}

// The user's text of a failed revert.
export function revertFailureText(error: unknown, t: Translator): string {
  if (error instanceof RevertRefusedError) {
    return t(error.reason === "already_running" ? "pr.revertAlreadyRunning" : "pr.revertOriginMainUnresolved");
  }
  return t("common.operationFailed");
}

export const isDone = (outcome: RevertPathOutcomeDto): boolean => outcome.result === "wrote" || outcome.result === "deleted" || outcome.result === "noop";

const SKILL_FILE = "SKILL.md";

// The rows of one requested path: its own, and for a skill's SKILL.md every file of its
// folder the batch expanded it to.
export function rowsOf(path: string, outcomes: readonly RevertPathOutcomeDto[]): RevertPathOutcomeDto[] {
  const folder = path.endsWith(`/${SKILL_FILE}`) ? path.slice(0, path.length - SKILL_FILE.length) : null;
  return outcomes.filter((outcome) => outcome.path === path || (folder !== null && outcome.path.startsWith(folder)));
}

// Done when every row of the path is; the path's own row names the result when present.
export function pathResult(path: string, outcomes: readonly RevertPathOutcomeDto[]): "wrote" | "gone" | "failed" | null {
  const rows = rowsOf(path, outcomes);
  if (rows.length === 0) return null;
  if (!rows.every(isDone)) return "failed";
  const own = rows.find((row) => row.path === path) ?? rows[0];
  return own.result === "wrote" ? "wrote" : "gone";
}

export function pathDone(path: string, outcomes: readonly RevertPathOutcomeDto[]): boolean {
  const result = pathResult(path, outcomes);
  return result === "wrote" || result === "gone";
}

// Leaves the canvas dirty set, the drafts, the publishable map and the closed-PR notice.
export function cleanArtifact(key: ArtifactKey): void {
  useDirtyStore.getState().markClean(key);
  clearArtifact(key);
  usePublishableStore.getState().markUnpublishable(key);
  usePrRuntimeStore.getState().dismissClosedPr(key);
}

const PATH_ONLY_REFRESH: Record<PathOnlyKind, QueryKey[]> = {
  "workflow-type": [queryKeys.workflowTypeStatus(), queryKeys.workflowTypeAll(), ["workflow-type-file"]],
  origins: [queryKeys.originsStatus(), queryKeys.contextOriginsAll()],
  registry: [queryKeys.registryStatus(), queryKeys.categories()],
  "workflow-denylist": [queryKeys.workflowDenylistStatus(), queryKeys.workflowDenylist(), queryKeys.workflowTypeAll()],
  "memory-meta": [queryKeys.memoryMetaStatus(), queryKeys.memoryMeta(), queryKeys.artifacts()],
};

function aheadOfMain(key: ArtifactKey): boolean {
  return key in usePublishableStore.getState().publishable || (usePrRuntimeStore.getState().fileStates[key]?.pendingPr ?? null) !== null;
}

// The batch step; answers the native outcomes, or throws a `RevertRefusedError`.
export async function runRevertBatch(batch: RevertBatch, client: QueryClient): Promise<RevertPathOutcomeDto[]> {
  const remembered: [ArtifactKey, string][] = [];
  const localOnly: ArtifactKey[] = [];
  for (const key of batch.singles) {
    if (aheadOfMain(key)) remembered.push([key, artifactRelativePath(parseArtifactKey(key))]);
    else localOnly.push(key);
  }
  for (const pair of batch.pairs) {
    remembered.push([pair.oldKey, artifactRelativePath(pair.oldId)], [pair.newKey, artifactRelativePath(pair.newId)]);
  }
  const paths = [...remembered.map(([, path]) => path), ...batch.pathOnly.map((item) => item.path)];

  let outcomes: RevertPathOutcomeDto[] = [];
  if (paths.length > 0) {
    const answer = await unwrapResult(commands.prRevertToMainBatch(paths));
    if (answer.kind !== "completed") throw new RevertRefusedError(answer.kind);
    outcomes = answer.outcomes;
  }

  const reload = new Set<ArtifactKey>(localOnly);
  const gone = new Set<ArtifactKey>();
  for (const key of localOnly) cleanArtifact(key);
  for (const [key, path] of remembered) {
    const result = pathResult(path, outcomes);
    if (result === null || result === "failed") continue;
    cleanArtifact(key);
    (result === "wrote" ? reload : gone).add(key);
  }

  const touched = [...reload, ...gone];
  if (touched.length > 0) void client.invalidateQueries({ queryKey: queryKeys.artifacts() });
  const conflict = useCanvasConflictStore.getState().conflict;
  for (const key of touched) {
    void client.invalidateQueries({ queryKey: queryKeys.artifact(key) });
    if (parseArtifactKey(key).kind === "skill") void client.invalidateQueries({ queryKey: queryKeys.skillAssets(key) });
    if (conflict?.key === key) useCanvasConflictStore.getState().clearConflict();
  }
  for (const key of reload) useCanvasConflictStore.getState().bumpReload(key);

  if (batch.pairs.some((pair) => pathDone(artifactRelativePath(pair.oldId), outcomes))) {
    void client.invalidateQueries({ queryKey: queryKeys.renames() });
  }
  for (const item of batch.pathOnly) {
    if (!pathDone(item.path, outcomes)) continue;
    for (const queryKey of PATH_ONLY_REFRESH[item.kind]) void client.invalidateQueries({ queryKey });
  }

  deriveWithBackoff().catch((error: unknown) => console.error("publishable derive failed", error));
  // A reverted file may have been one that blocked the pull.
  if (outcomes.length > 0) revalidateForcedResolution();
  return outcomes;
}

// Opens `target` (a route or an artifact key) once the artifact list holds what the batch
// restored, so the editor of a restored artifact finds it.
export async function navigateAfterRevert(client: QueryClient, target: string): Promise<void> {
  await client.refetchQueries({ queryKey: queryKeys.artifacts() }).catch(() => {});
  useNavigationGuardStore.getState().handlers.navigate(target);
}

// The live renames; a failed listing throws, as a revert without it could take back half
// a rename.
async function renamePairs(): Promise<RenamePair[]> {
  return (await unwrapResult(commands.prListRenames())).map((pair) => ({
    oldKey: artifactKey(pair.old_id),
    newKey: artifactKey(pair.new_id),
    oldId: pair.old_id,
    newId: pair.new_id,
  }));
}

// Reverts one artifact, or the whole rename it is a half of, with the given side files;
// throws with one line per failed path.
export async function revertToMain(
  key: ArtifactKey,
  client: QueryClient,
  pathOnly: PathOnlyItem[] = [],
): Promise<{ outcomes: RevertPathOutcomeDto[]; pair: RenamePair | null }> {
  const pair = (await renamePairs()).find((candidate) => candidate.oldKey === key || candidate.newKey === key);
  const outcomes = await runRevertBatch({ singles: pair ? [] : [key], pairs: pair ? [pair] : [], pathOnly }, client);
  const failed = outcomes.filter((outcome) => !isDone(outcome));
  if (failed.length > 0) throw new Error(failed.map((outcome) => `${outcome.path}: ${outcome.error ?? outcome.result}`).join("\n"));
  return { outcomes, pair: pair ?? null };
}
