// The views' work that the frame starts or calls at its places: the undo, the hosting
// session, the refreshes and the root's background tasks.
import type { QueryClient } from "@tanstack/react-query";
import { externalEditRefresh, refreshPullRequestsOnFocus } from "../events/pr-events";
import type { Guard } from "../ipc/gate";
import { revalidateForcedResolution, useForcedResolutionStore } from "../stores/forced-resolution";
import { undoWithFeedback } from "../stores/undo";
import { preloadCodeEditor } from "../views/canvas/code-editor";
import { startAutoSyncNewTargets } from "../views/discovery/auto-sync";
import { startAutoPullChecks } from "../views/pull/auto-pull";
import { startBootChecks, startHostingSession, startPrStateHydration, startUnfinishedPullCheck } from "./pr-tasks";

export interface FrameHooks {
  // Undoes (or redoes) the page's newest step and shows its notice; answers whether
  // there was a step (the undo history).
  undo(redo: boolean): boolean;
  // The hosting session's probe (the account views).
  startHostingSession(): void;
  // The pull-request refresh after the window regains the focus.
  refreshPullRequestsOnFocus(): void;
  // The root's background tasks of later views, started in this order after the
  // pull-request subscription; each answers its stop.
  backgroundTasks: { name: string; start(client: QueryClient): () => void }[];
  // The external-edit refresh, asked for after every change on disk.
  requestExternalEditRefresh(guard: Guard): void;
  // The re-check of the files that block a pull, when some do.
  recheckBlockingFiles(): void;
}

export const frameHooks: FrameHooks = {
  undo: undoWithFeedback,
  startHostingSession,
  refreshPullRequestsOnFocus,
  backgroundTasks: [
    { name: "pull-request state hydration", start: startPrStateHydration },
    { name: "automatic pull check", start: startAutoPullChecks },
    { name: "boot checks of blocking and publishable files", start: startBootChecks },
    { name: "notice of an unfinished pull", start: startUnfinishedPullCheck },
    { name: "external-edit refresh", start: () => externalEditRefresh.cancel },
    { name: "automatic adding of new sync targets", start: startAutoSyncNewTargets },
    { name: "loading of the text editor", start: () => preloadCodeEditor() },
  ],
  requestExternalEditRefresh: (guard) => externalEditRefresh.request(guard),
  recheckBlockingFiles: () => {
    if (useForcedResolutionStore.getState().blockedFiles.length > 0) revalidateForcedResolution();
  },
};
