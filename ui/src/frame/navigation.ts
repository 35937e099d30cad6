// The root's navigation handlers and the frame's view of the current route.
import { useRouterState, type AnyRouter } from "@tanstack/react-router";
import type { ArtifactKey } from "../artifacts/artifact-key";
import { useActiveEditorStore } from "../stores/active-editor";
import { useDirtyStore } from "../stores/dirty";
import { isRoutePath, useNavigationGuardStore, type NavigationHandlers } from "../stores/navigation-guard";
import { clearArtifact } from "../stores/drafts";

export const EDITOR_ROUTE = "/editor/$artifactKey";
const PR_DETAIL = /^\/pr\/(\d+)$/;

type Matches = { routeId: string; params: unknown }[];

function keyOf(matches: Matches): ArtifactKey | null {
  const match = matches.find((entry) => entry.routeId === EDITOR_ROUTE);
  return match ? ((match.params as { artifactKey?: string }).artifactKey ?? null) : null;
}

// The key of the artifact the current route shows, or null.
export function openArtifactKey(router: AnyRouter): ArtifactKey | null {
  return keyOf(router.state.matches as Matches);
}

export function useOpenArtifactKey(): ArtifactKey | null {
  return useRouterState({ select: (state) => keyOf(state.matches as Matches) });
}

export function navigationHandlers(router: AnyRouter): NavigationHandlers {
  return {
    navigate(target) {
      if (!isRoutePath(target)) {
        void router.navigate({ to: EDITOR_ROUTE, params: { artifactKey: target } });
        return;
      }
      const pr = PR_DETAIL.exec(target);
      if (pr) void router.navigate({ to: "/pr/$prNumber", params: { prNumber: pr[1] } });
      else void router.navigate({ to: target });
    },
    async saveCurrent() {
      const requestSave = useActiveEditorStore.getState().requestSave;
      return requestSave ? requestSave() : true;
    },
    discardCurrent() {
      const key = openArtifactKey(router);
      if (key === null) return;
      useDirtyStore.getState().markClean(key);
      clearArtifact(key);
    },
    openKey: () => openArtifactKey(router),
  };
}

// Asks the guard for `target`, with the open artifact's unsaved state.
export function requestNavigation(router: AnyRouter, target: string): Promise<void> {
  const key = openArtifactKey(router);
  const currentDirty = key !== null && useDirtyStore.getState().isDirty(key);
  return useNavigationGuardStore.getState().dispatch({ type: "request", target, currentDirty });
}

export function requestNewPullRequest(router: AnyRouter): Promise<void> {
  return requestNavigation(router, "/pr/new");
}

// The last place, as the route that reopens it.
export function reopenLastPlace(router: AnyRouter, lastNavigated: string | null): void {
  if (lastNavigated === null) return;
  navigationHandlers(router).navigate(lastNavigated);
}
