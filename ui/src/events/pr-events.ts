// What the pull-request channel's events do to the caches and stores, the refreshes they
// ask for, and the snapshot that repairs what a lost event left behind.
import type { QueryClient, QueryKey } from "@tanstack/react-query";
import { toast } from "sonner";
import { type ArtifactKey, artifactKey } from "../artifacts/artifact-key";
import { commands, type PrBehindMainDto, type PrEvent, type PrLogEntryDto, type PrSummaryDto } from "../bindings";
import { currentLanguage } from "../catalogue/language-store";
import { translatorFor } from "../catalogue/translate";
import type { Guard } from "../ipc/gate";
import { unwrapResult } from "../ipc/results";
import { queryKeys } from "../query/keys";
import { usePrActivityStore } from "../stores/pr-activity";
import { revalidateForcedResolution, useForcedResolutionStore } from "../stores/forced-resolution";
import { deriveUnderGitRetry, deriveWithBackoff, usePrRuntimeStore, usePublishableStore } from "../stores/pr-runtime";
import { sessionSnapshotApplier, useRepositorySessionStore } from "../stores/repository-session";

export const PR_REFRESH_DELAY_MS = 250;

const invalidate = (client: QueryClient, ...keys: QueryKey[]) => {
  for (const queryKey of keys) void client.invalidateQueries({ queryKey });
};

// A debounced refresh where the first request wins: while its timer is pending and the
// guard of the request that started it holds, later requests are ignored; once that
// guard fails, a new request restarts the timer for itself.
export function firstRequestWins(run: (guard: Guard) => void, delay = PR_REFRESH_DELAY_MS) {
  let pending: { timer: ReturnType<typeof setTimeout>; guard: Guard } | null = null;
  return (guard: Guard) => {
    if (pending !== null) {
      if (pending.guard()) return;
      clearTimeout(pending.timer);
    }
    const timer = setTimeout(() => {
      pending = null;
      if (guard()) run(guard);
    }, delay);
    pending = { timer, guard };
  };
}

function logDeriveFailure(error: unknown): void {
  console.error("publishable derive failed", error);
}

export function prRefreshes(client: QueryClient) {
  return {
    mainAdvanced: firstRequestWins((guard) => {
      invalidate(client, queryKeys.pr(), queryKeys.artifacts(), queryKeys.lastModifiedOnMain());
      deriveUnderGitRetry(guard).catch(logDeriveFailure);
      revalidateForcedResolution(guard);
    }),
    merged: firstRequestWins(() => {
      invalidate(client, queryKeys.myPrs(), queryKeys.artifacts());
      usePrRuntimeStore.getState().bumpReconcileNudge();
    }),
  };
}

// The refreshes live with the cache they invalidate.
const refreshesByClient = new WeakMap<QueryClient, ReturnType<typeof prRefreshes>>();
function refreshesOf(client: QueryClient) {
  let found = refreshesByClient.get(client);
  if (!found) {
    found = prRefreshes(client);
    refreshesByClient.set(client, found);
  }
  return found;
}

// The files of pull request `number` as the page knows them: its row in the list, its
// creation event's files, and the files whose pending pull request it is (a list not read
// again since the pull request came would otherwise hide a close seen right after).
function filesOfPullRequest(number: number): ArtifactKey[] {
  const runtime = usePrRuntimeStore.getState();
  const pr = runtime.myPrs?.find((candidate) => candidate.number === number);
  const keys = new Set([...(pr?.files.map((file) => artifactKey(file.artifact_id)) ?? []), ...(runtime.createdPrFiles[number] ?? [])]);
  for (const [key, state] of Object.entries(runtime.fileStates)) if (state.pendingPr === number) keys.add(key);
  return [...keys];
}

function pullRequestClosed(number: number, client: QueryClient, guard: Guard): void {
  const keys = filesOfPullRequest(number);
  if (keys.length > 0) {
    usePrRuntimeStore.getState().markPrClosed(number, keys);
    const publishable = usePublishableStore.getState();
    for (const key of keys) publishable.markPublishable(key);
  }
  invalidate(client, queryKeys.myPrs(), queryKeys.classifyDirtyOps(), queryKeys.artifacts());
  deriveUnderGitRetry(guard).catch(logDeriveFailure);
}

const ZERO_BEHIND: PrBehindMainDto = { file_count: 0, commit_count: 0 };
// The "merged, pull main" notices on screen, by toast id, until a pull brings them in.
const mergedNotices = new Set<string>();

const STAYS = { duration: Infinity };

export function handlePrEvent(payload: PrEvent, client: QueryClient, guard: Guard): void {
  if (!guard()) return;
  const session = useRepositorySessionStore.getState();
  const runtime = usePrRuntimeStore.getState();
  const t = translatorFor(currentLanguage());
  switch (payload.kind) {
    case "setup_complete":
      session.recordPat(payload.user);
      invalidate(client, queryKeys.pr());
      return;
    case "setup_cleared":
    case "setup_interrupted":
      if (payload.kind === "setup_cleared") session.clear();
      else session.interruptConnection();
      runtime.clear();
      invalidate(client, queryKeys.pr(), queryKeys.artifacts());
      return;
    case "auth_invalidated":
      session.invalidatePat();
      return;
    case "pr_created":
      // Known at once, not only once the list is read again: a close may come first.
      runtime.noteCreatedPr(payload.pr);
      invalidate(client, queryKeys.myPrs(), queryKeys.classifyDirtyOps(), queryKeys.artifacts());
      return;
    case "pr_updated":
      invalidate(client, queryKeys.myPrs(), queryKeys.prDetail(payload.pr_number), queryKeys.artifacts());
      return;
    case "pr_closed":
      pullRequestClosed(payload.pr_number, client, guard);
      return;
    case "pr_externally_closed":
      pullRequestClosed(payload.pr_number, client, guard);
      toast(t("pr.event.prExternallyClosed", { number: payload.pr_number }), STAYS);
      return;
    case "pr_merged": {
      refreshesOf(client).merged(guard);
      const id = `pr-merged:${payload.pr_number}`;
      mergedNotices.add(id);
      toast(t("pr.mergedPullToSync", { n: payload.pr_number }), { ...STAYS, id });
      return;
    }
    case "pr_reopened":
      invalidate(client, queryKeys.myPrs(), queryKeys.artifacts());
      return;
    case "pr_polled_state_changed":
      invalidate(client, queryKeys.myPrs(), queryKeys.prDetail(payload.pr_number));
      return;
    case "pr_conflict_detected":
    case "pr_conflict_resolved":
      invalidate(client, queryKeys.artifacts());
      return;
    case "pr_main_advanced":
      refreshesOf(client).mainAdvanced(guard);
      return;
    case "pr_pull_started":
      runtime.markPullStarted();
      return;
    case "pr_pull_head_advanced":
      // The pull those notices asked for has brought the merges in.
      for (const id of mergedNotices) toast.dismiss(id);
      mergedNotices.clear();
      client.setQueryData(queryKeys.behindMain(), ZERO_BEHIND);
      client.setQueryData<PrSummaryDto[]>(queryKeys.myPrs(), (prs) => prs?.filter((pr) => pr.state !== "merged_pending_pull"));
      return;
    case "pr_pull_completed":
      runtime.markPullSettled();
      invalidate(client, queryKeys.myPrs(), queryKeys.artifacts(), queryKeys.lastModifiedOnMain(), ["skill-assets"]);
      useForcedResolutionStore.getState().clearPullBlocked();
      client.setQueryData(queryKeys.behindMain(), ZERO_BEHIND);
      revalidateForcedResolution(guard);
      return;
    case "pr_pull_conflict":
      runtime.markPullSettled();
      invalidate(client, queryKeys.myPrs());
      return;
    case "pr_pull_blocked":
    case "pr_pull_main_advanced_during_pull":
    case "pr_pull_partial_failure":
    case "pr_pull_local_commits_blocked":
      runtime.markPullSettled();
      return;
    case "pr_pull_realigned":
      toast(t.plural("pr.realignedToast", payload.dropped_commits));
      return;
    case "pr_refresh_complete":
      runtime.setPollingFailures(payload.consecutive_failures);
      invalidate(client, queryKeys.filesInOthersPrs(), queryKeys.attributionChoices(), queryKeys.myPrs());
      return;
    case "pr_push_failed":
    case "pr_polled_failed":
    case "pr_revert_batch":
    case "pr_refreshing":
      return;
  }
}

const accountOf = (user: { account_id?: string | null; login: string } | null) => user?.account_id || user?.login || null;

// Brings the session store back to the native snapshot; clears the pull-request state
// when the snapshot signs out, interrupts or shows another account.
export async function applySessionSnapshot(client: QueryClient): Promise<void> {
  const apply = sessionSnapshotApplier();
  const snapshot = await client.fetchQuery({
    queryKey: queryKeys.repositorySession(),
    queryFn: () => unwrapResult(commands.getRepositorySessionSnapshot()),
    staleTime: 0,
    retry: false,
  });
  const previous = accountOf(useRepositorySessionStore.getState().user);
  if (!apply(snapshot) || snapshot === null) return;
  const signedOff = snapshot.status === "signed_out" || snapshot.status === "connection_incomplete";
  const otherAccount = snapshot.status === "confirmed" && accountOf(snapshot.user) !== previous;
  if (signedOff || otherAccount) usePrRuntimeStore.getState().clear();
}

const SNAPSHOT_KEYS: QueryKey[] = [
  queryKeys.myPrs(),
  queryKeys.filesInOthersPrs(),
  queryKeys.attributionChoices(),
  queryKeys.behindMain(),
  queryKeys.artifacts(),
];

// The activity log, unless the entries changed since `noted` was taken.
async function refillActivity(noted: readonly PrLogEntryDto[], guard: Guard): Promise<void> {
  const entries = await unwrapResult(commands.getPrLog());
  if (guard() && usePrActivityStore.getState().entries === noted) usePrActivityStore.getState().setEntries(entries);
}

// The session and the activity log side by side; the first failure is reported, and the
// keys are invalidated however it ends.
export async function prSnapshot(client: QueryClient, guard: Guard): Promise<void> {
  const noted = usePrActivityStore.getState().entries;
  const parts = await Promise.allSettled([applySessionSnapshot(client), refillActivity(noted, guard)]);
  if (guard()) invalidate(client, ...SNAPSHOT_KEYS);
  const failed = parts.find((part): part is PromiseRejectedResult => part.status === "rejected");
  if (failed) throw failed.reason;
}

export const EXTERNAL_EDIT_QUIET_MS = 2_000;
export const EXTERNAL_EDIT_MAX_WAIT_MS = 15_000;

// The refresh after changes on disk: a quiet time with a longest wait, and a request
// during a run gives one more run when it ends.
export function externalEditRefresher(refresh: (guard: Guard) => Promise<void>) {
  let guard: Guard | null = null;
  let quiet: ReturnType<typeof setTimeout> | undefined;
  let longest: ReturnType<typeof setTimeout> | undefined;
  let running = false;
  let again = false;

  const fire = async () => {
    clearTimeout(quiet);
    clearTimeout(longest);
    quiet = longest = undefined;
    const current = guard;
    if (current === null || !current()) return;
    if (running) {
      again = true;
      return;
    }
    running = true;
    try {
      await refresh(current);
    } finally {
      running = false;
    }
    if (again) {
      again = false;
      void fire();
    }
  };

  const request = (next: Guard) => {
    if (!next()) return;
    guard = next;
    if (running) {
      again = true;
      return;
    }
    clearTimeout(quiet);
    quiet = setTimeout(() => void fire(), EXTERNAL_EDIT_QUIET_MS);
    longest ??= setTimeout(() => void fire(), EXTERNAL_EDIT_MAX_WAIT_MS);
  };
  // Drops what waits; a running refresh ends without a follow-up.
  const cancel = () => {
    clearTimeout(quiet);
    clearTimeout(longest);
    quiet = longest = undefined;
    guard = null;
    again = false;
  };
  return { request, cancel };
}

async function refreshAfterExternalEdit(guard: Guard): Promise<void> {
  await deriveWithBackoff(guard);
  if (!guard()) return;
  try {
    await unwrapResult(commands.prRefresh());
  } catch (error) {
    console.warn("external-edit-refresh: pr_refresh failed", error);
  }
}

export const externalEditRefresh = externalEditRefresher(refreshAfterExternalEdit);

export function refreshPullRequestsOnFocus(): void {
  unwrapResult(commands.prRefresh()).catch((error: unknown) => console.warn("pr-focus-refresh: pr_refresh failed", error));
}
