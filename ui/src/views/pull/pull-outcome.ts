// Where every answer of a pull of main goes: its toast, the stores it changes, the caches
// it refreshes and the dialog it opens next.
import type { QueryClient, QueryKey } from "@tanstack/react-query";
import { toast } from "sonner";
import type { PrPullOutcomeDto } from "../../bindings";
import type { Translator } from "../../catalogue/translate";
import { registerErrorReport } from "../../ipc/error-report";
import { errorText } from "../../ipc/results";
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
      showKeptEdits(outcome.folder, t("pr.pullEditsKeptTitle"), t);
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

// Where the user's edits are and what to do with them, until dismissed: one notice per
// folder, however many pulls meet it. `automatic`: not again once dismissed, as the
// automatic pull meets the folder every few seconds; a pull the user asks for shows it
// again. The text stays in the error report as long as the notice shows.
export function showKeptEdits(folder: string, message: string, t: Translator, automatic = false): void {
  if (keptShown.has(folder) || (automatic && keptDismissed.has(folder))) return;
  const description = `${t("pr.pullEditsKept", { folder })} ${t("pr.pullEditsKeptSteps")}`;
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
    onDismiss: () => {
      keptDismissed.add(folder);
      ended();
    },
    onAutoClose: ended,
  });
}

// A pull that could not put an edit back names where the edit is. Answers whether it did.
export function reportKeptEdits(error: unknown, t: Translator, automatic = false): boolean {
  const folder = keptEditsFolder(error);
  if (folder === null) return false;
  showKeptEdits(folder, t("pr.pullMainFailed"), t, automatic);
  return true;
}

// A manual pull that threw.
export function reportPullFailure(error: unknown, t: Translator): void {
  if (reportKeptEdits(error, t)) return;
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
