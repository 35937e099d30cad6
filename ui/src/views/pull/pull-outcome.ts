// Where every answer of a pull of main goes: its toast, the stores it changes, the caches
// it refreshes and the dialog it opens next.
import type { QueryClient, QueryKey } from "@tanstack/react-query";
import { toast } from "sonner";
import { commands, type PrKeptEditsDto, type PrPullOutcomeDto } from "../../bindings";
import type { Translator } from "../../catalogue/translate";
import { registerErrorReport } from "../../ipc/error-report";
import { errorText, unwrapResult } from "../../ipc/results";
import { queryKeys } from "../../query/keys";
import { useForcedResolutionStore } from "../../stores/forced-resolution";
import { withGitRetry } from "../../stores/git-unavailable";
import { deriveAndSetPublishable, usePrRuntimeStore } from "../../stores/pr-runtime";

export const STICKY = { duration: Infinity } as const;

const FULL_REFRESH: QueryKey[] = [
  ["pr"],
  ["artifacts"],
  ["artifact"],
  ["skill-assets"],
  ["categories"],
  ["memory-meta"],
  ["workflow-denylist"],
  ["workflow-type"],
  ["workflow-type-file"],
  ["context-origins"],
];

function invalidate(client: QueryClient, keys: readonly QueryKey[]): void {
  for (const queryKey of keys) void client.invalidateQueries({ queryKey });
}

function derive(): void {
  withGitRetry(() => deriveAndSetPublishable()).catch((error: unknown) => console.error("publishable derive failed", error));
}

export function routePullOutcome(outcome: PrPullOutcomeDto, t: Translator, client: QueryClient, close?: () => void): void {
  const runtime = usePrRuntimeStore.getState();
  const forced = useForcedResolutionStore.getState();
  switch (outcome.kind) {
    case "synced":
      toast.success(t.plural("pr.pulledMainSynced", outcome.merged_prs.length));
      forced.clearPullBlocked();
      invalidate(client, FULL_REFRESH);
      derive();
      close?.();
      return;
    case "merge_conflicts":
      forced.setMergeConflictBlocked(outcome.files);
      invalidate(client, FULL_REFRESH);
      close?.();
      if (outcome.files.length > 0) runtime.openThreeWay(outcome.files[0].relative_path);
      return;
    case "working_tree_blocked":
      forced.setPullBlocked(outcome.files);
      invalidate(client, [queryKeys.pr(), queryKeys.artifacts(), ["artifact"]]);
      close?.();
      return;
    case "main_advanced_during_pull":
      toast(t("pr.pullMainAdvancedRetry"));
      invalidate(client, [queryKeys.pr(), ["pr-pull-preview"]]);
      close?.();
      runtime.openPullPreview();
      return;
    case "conflict":
      toast.error(t("pr.pullConflictFiles", { files: t.plural("count.files", outcome.files.length) }), {
        description: outcome.files.join(", "),
        ...STICKY,
      });
      invalidate(client, [queryKeys.pr()]);
      close?.();
      return;
    case "partial_merge_failed":
      toast.error(t("pr.pullPartialFailureTitle"), {
        description: t("pr.pullPartialFailureBody", { files: t.plural("count.files", outcome.files.length) }),
        ...STICKY,
      });
      invalidate(client, FULL_REFRESH);
      derive();
      close?.();
      return;
    case "local_commits_blocked":
      runtime.setLocalCommitsBlocked(outcome.ahead_count);
      close?.();
      return;
    case "edits_kept":
      showKeptEdits(outcome.kept, t("pr.pullEditsKeptTitle"), t, client);
      close?.();
      return;
    case "already_running":
      toast(t("pr.pullAlreadyRunning"));
      close?.();
      return;
  }
}

const KEPT_FOLDER = / \(edits kept in (.+)\)$/;

// The folder a failed pull left the user's edits in, when it says so.
export function keptEditsFolder(error: unknown): string | null {
  return KEPT_FOLDER.exec(errorText(error) ?? "")?.[1] ?? null;
}

// The kept-edits notices on screen, by folder, with their error reports' removal; and
// the folders whose notice the user dismissed.
const keptShown = new Map<string, () => void>();
const keptDismissed = new Set<string>();

// For tests: no notice shown or dismissed.
export function resetKeptEditsNotices(): void {
  keptShown.clear();
  keptDismissed.clear();
}

// The way back of kept edits: merged onto the current main by the core; what is left
// with markers goes to the resolver as a pull's merge conflicts do.
export async function restoreKeptEdits(t: Translator, client: QueryClient): Promise<void> {
  try {
    const done = await unwrapResult(commands.prRestoreKeptEdits());
    invalidate(client, FULL_REFRESH);
    derive();
    if (done.restored.length > 0) {
      toast.success(t("pr.keptEditsRestored", { files: done.restored.join(", ") }));
    }
    if (done.conflicts.length > 0) {
      useForcedResolutionStore.getState().setMergeConflictBlocked(done.conflicts);
      usePrRuntimeStore.getState().openThreeWay(done.conflicts[0].relative_path);
    }
  } catch (error) {
    toast.error(t("pr.keptEditsRestoreFailed"), { description: errorText(error) ?? t("common.operationFailed"), ...STICKY });
  }
}

// Which edits are kept and the way back, until dismissed or restored: one notice per
// folder, however many pulls meet it. `automatic`: not again once dismissed, as the
// automatic pull meets the folder every few seconds; a pull the user asks for shows it
// again. The text stays in the error report as long as the notice shows.
export function showKeptEdits(
  kept: PrKeptEditsDto,
  message: string,
  t: Translator,
  client: QueryClient,
  automatic = false,
): void {
  const { folder } = kept;
  if (keptShown.has(folder) || (automatic && keptDismissed.has(folder))) return;
  const files = kept.files.join(", ");
  const description = !kept.restorable
    ? `${t("pr.pullEditsKept", { files, folder })} ${t("pr.pullEditsKeptSteps")}`
    : kept.files.length > 0
      ? t("pr.keptEditsRestorable", { files })
      : t("pr.keptEditsRestorableIn", { folder });
  const unregister = registerErrorReport({ message, details: description });
  const ended = () => {
    unregister();
    keptShown.delete(folder);
  };
  keptShown.set(folder, ended);
  keptDismissed.delete(folder);
  toast.error(message, {
    id: `pull-edits-kept:${folder}`,
    description,
    ...STICKY,
    ...(kept.restorable
      ? {
          action: {
            label: t("pr.keptEditsRestore"),
            onClick: () => {
              ended();
              void restoreKeptEdits(t, client);
            },
          },
        }
      : {}),
    onDismiss: () => {
      keptDismissed.add(folder);
      ended();
    },
    onAutoClose: ended,
  });
}

// Names the edits an earlier pull left (a crash mid-pull included), once, at start.
export async function checkUnfinishedPull(t: Translator, client: QueryClient): Promise<void> {
  try {
    const kept = await unwrapResult(commands.prUnfinishedPull());
    if (kept !== null) showKeptEdits(kept, t("pr.pullEditsKeptTitle"), t, client);
  } catch (error) {
    console.warn("unfinished pull check failed:", error);
  }
}

// A pull that could not put an edit back names the kept edits. Answers whether it did.
export function reportKeptEdits(error: unknown, t: Translator, client: QueryClient, automatic = false): boolean {
  const folder = keptEditsFolder(error);
  if (folder === null) return false;
  // This version's pull records its progress before it reverts anything.
  showKeptEdits({ folder, files: [], restorable: true }, t("pr.pullMainFailed"), t, client, automatic);
  return true;
}

// A manual pull that threw.
export function reportPullFailure(error: unknown, t: Translator, client: QueryClient): void {
  if (reportKeptEdits(error, t, client)) return;
  toast.error(t("pr.pullMainFailed"), { description: t("common.operationFailed"), ...STICKY });
}

// Rejects with "<name> timed out after <ms>ms" when the call takes longer.
export function withTimeout<T>(call: Promise<T>, ms: number, name: string): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const limit = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${name} timed out after ${ms}ms`)), ms);
  });
  return Promise.race([call, limit]).finally(() => clearTimeout(timer));
}
