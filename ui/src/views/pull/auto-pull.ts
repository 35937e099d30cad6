// The pull of main that runs by itself while nothing needs the user's decision, and the
// triggers that start it.
import { QueryObserver, type QueryClient } from "@tanstack/react-query";
import { parseArtifactKey, type ArtifactKey } from "../../artifacts/artifact-key";
import { commands, type ArtifactSummary, type PrBehindMainDto, type PrPullPreviewDto } from "../../bindings";
import { currentTranslator } from "../../catalogue/language-store";
import type { Translator } from "../../catalogue/translate";
import { pointerLockedByModal } from "../../frame/pointer-lock";
import { unwrapResult } from "../../ipc/results";
import { queryKeys } from "../../query/keys";
import { behindMainQuery } from "../../query/pr";
import { useDataFolderStatusStore } from "../../stores/data-folder-status";
import { useDirtyStore } from "../../stores/dirty";
import { blockingCount, isResolutionBlocked, useForcedResolutionStore } from "../../stores/forced-resolution";
import { useNavigationGuardStore } from "../../stores/navigation-guard";
import { usePrRuntimeStore } from "../../stores/pr-runtime";
import { useRepositorySessionStore } from "../../stores/repository-session";
import { pathIndexOf } from "./path-index";
import { reportKeptEdits, routePullOutcome, showKeptEdits, withTimeout } from "./pull-outcome";

export const AUTO_PULL_STALE_MS = 90_000;
export const PULL_IN_FLIGHT_STALE_MS = 300_000;
export const PREVIEW_TIMEOUT_MS = 60_000;
export const PULL_TIMEOUT_MS = 200_000;
export const AUTO_PULL_INTERVAL_MS = 25_000;

export interface AutoPullContext {
  t: Translator;
  client: QueryClient;
  openKey: ArtifactKey | null;
  artifacts: readonly ArtifactSummary[];
  // Whether the preview may open when the pull needs a decision; always, when absent.
  mayOfferPreview?: () => boolean;
}

let autoPullStartedAt: number | null = null;

// For tests: forgets a running mark.
export function resetAutoPull(): void {
  autoPullStartedAt = null;
}

function shouldSkip(now: number): boolean {
  if (autoPullStartedAt !== null && now - autoPullStartedAt < AUTO_PULL_STALE_MS) return true;
  if (!useRepositorySessionStore.getState().patValid) return true;
  const runtime = usePrRuntimeStore.getState();
  if (runtime.pullInFlight && runtime.pullStartedAt !== null && now - runtime.pullStartedAt < PULL_IN_FLIGHT_STALE_MS) return true;
  if (runtime.pullPreviewOpen || runtime.threeWayPath !== null || runtime.localCommitsAhead !== null) return true;
  return isResolutionBlocked(useForcedResolutionStore.getState());
}

const nothingIncoming = (preview: PrPullPreviewDto) =>
  preview.updated_from_main.length === 0 && preview.commits.length === 0 && preview.rewritten_remote === null;

function openEditTouched(preview: PrPullPreviewDto, context: AutoPullContext): boolean {
  const { openKey } = context;
  if (openKey === null || !useDirtyStore.getState().isDirty(openKey)) return false;
  const index = pathIndexOf(context.artifacts);
  return preview.updated_from_main.some((file) => index.keyFor(file.relative_path) === openKey);
}

type Round = "done" | "again";

async function round(context: AutoPullContext, last: boolean): Promise<Round> {
  const preview = await withTimeout(unwrapResult(commands.prPullPreview()), PREVIEW_TIMEOUT_MS, "pr_pull_preview");
  const offer = () => {
    if (context.mayOfferPreview?.() ?? true) usePrRuntimeStore.getState().openPullPreview();
    return "done" as const;
  };
  if (preview.conflicts.length > 0) return offer();
  if (nothingIncoming(preview)) return "done";
  if (openEditTouched(preview, context)) return offer();
  const outcome = await withTimeout(
    unwrapResult(commands.prPullMain({ decisions: [], expected_origin_main: preview.origin_main_sha })),
    PULL_TIMEOUT_MS,
    "pr_pull_main",
  );
  if (outcome.kind === "already_running") return "done";
  if (outcome.kind === "edits_kept") {
    showKeptEdits(outcome.kept, context.t("pr.pullEditsKeptTitle"), context.t, context.client, true);
    return "done";
  }
  if (outcome.kind === "main_advanced_during_pull" && !last) return "again";
  routePullOutcome(outcome, context.t, context.client);
  return "done";
}

export async function maybeAutoPull(context: AutoPullContext): Promise<void> {
  const now = Date.now();
  if (shouldSkip(now)) return;
  autoPullStartedAt = now;
  try {
    if ((await round(context, false)) === "again") await round(context, true);
  } catch (error) {
    reportKeptEdits(error, context.t, context.client, true);
    console.warn("auto-pull skipped:", error);
  } finally {
    autoPullStartedAt = null;
  }
}

// The context of a pull started by the frame: the route's artifact and the cached list.
export function frameAutoPullContext(client: QueryClient): AutoPullContext {
  const openKey = useNavigationGuardStore.getState().handlers.openKey();
  return {
    t: currentTranslator(),
    client,
    openKey: openKey !== null && isKey(openKey) ? openKey : null,
    artifacts: client.getQueryData<ArtifactSummary[]>(queryKeys.artifacts()) ?? [],
  };
}

function isKey(text: string): boolean {
  try {
    parseArtifactKey(text);
    return true;
  } catch {
    return false;
  }
}

const behind = (data: PrBehindMainDto | undefined) => data !== undefined && (data.file_count > 0 || data.commit_count > 0);

// Runs the automatic pull whenever what allows it changes and it is allowed, every 25 s
// while main is ahead, and on every reconcile nudge. Answers its stop.
export function startAutoPullChecks(client: QueryClient): () => void {
  // The user is answering a dialog (a revert, say): the preview never opens over it, nor
  // over one opened while the preview was read; the next check asks again. A dialog's own
  // retry is the user's answer and calls the pull itself.
  const quiet = () => !pointerLockedByModal.current();
  const run = () => {
    if (quiet()) void maybeAutoPull({ ...frameAutoPullContext(client), mayOfferPreview: quiet });
  };
  const confirmed = () => {
    const session = useRepositorySessionStore.getState();
    return useDataFolderStatusStore.getState().valid && session.authProbeComplete && session.patValid;
  };
  const observer = new QueryObserver(client, { ...behindMainQuery(), enabled: confirmed() });
  const allowed = () => {
    const forced = useForcedResolutionStore.getState();
    return useRepositorySessionStore.getState().patValid && !isResolutionBlocked(forced);
  };
  let last = "";
  const watch = () => {
    const data = observer.getCurrentResult().data;
    const forced = useForcedResolutionStore.getState();
    const state = JSON.stringify([
      data?.file_count ?? 0,
      data?.commit_count ?? 0,
      useRepositorySessionStore.getState().patValid,
      forced.isInitialValidationComplete,
      blockingCount(forced),
    ]);
    if (state === last) return;
    last = state;
    if (allowed() && behind(data)) run();
  };
  const stopObserver = observer.subscribe(watch);
  const stopSession = useRepositorySessionStore.subscribe(() => {
    observer.setOptions({ ...behindMainQuery(), enabled: confirmed() });
    watch();
  });
  const stopFolder = useDataFolderStatusStore.subscribe(() => observer.setOptions({ ...behindMainQuery(), enabled: confirmed() }));
  const stopForced = useForcedResolutionStore.subscribe(watch);
  const stopNudge = usePrRuntimeStore.subscribe((state, previous) => {
    if (state.reconcileNudge !== previous.reconcileNudge) run();
  });
  const interval = setInterval(() => {
    if (behind(client.getQueryData<PrBehindMainDto>(queryKeys.behindMain()))) run();
  }, AUTO_PULL_INTERVAL_MS);
  return () => {
    stopObserver();
    stopSession();
    stopFolder();
    stopForced();
    stopNudge();
    clearInterval(interval);
  };
}
