// What later views lend to the frame. Each member does nothing until the view that owns
// it lands and sets it; the frame calls them at their places.
import type { QueryClient } from "@tanstack/react-query";
import type { Guard } from "../ipc/gate";
import { startAutoSyncNewTargets } from "../views/discovery/auto-sync";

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
  undo: () => false,
  startHostingSession: () => {},
  refreshPullRequestsOnFocus: () => {},
  backgroundTasks: [
    { name: "pull-request state hydration", start: () => () => {} },
    { name: "automatic pull check", start: () => () => {} },
    { name: "boot checks of blocking and publishable files", start: () => () => {} },
    { name: "external-edit refresh", start: () => () => {} },
    { name: "automatic adding of new sync targets", start: startAutoSyncNewTargets },
  ],
  requestExternalEditRefresh: () => {},
  recheckBlockingFiles: () => {},
};
