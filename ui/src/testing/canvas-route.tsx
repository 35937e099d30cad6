// The page's routes in a memory router, with the toasts and the providers the page has,
// and the page state an editor test starts from.
import type { ReactNode } from "react";
import { render } from "@testing-library/react";
import { QueryClientProvider, type QueryClient } from "@tanstack/react-query";
import { createMemoryHistory, createRootRoute, createRoute, createRouter, Outlet, RouterProvider, type AnyRouter, type RouteComponent } from "@tanstack/react-router";
import type { ArtifactKey } from "../artifacts/artifact-key";
import { Toasts } from "../components/chrome/toasts";
import { TooltipProvider } from "../components/ui/tooltip";
import { CanvasRoute } from "../views/canvas/canvas-route";
import { useLanguageStore } from "../catalogue/language-store";
import { useActiveEditorStore } from "../stores/active-editor";
import { useDataFolderStatusStore } from "../stores/data-folder-status";
import { useDirtyStore } from "../stores/dirty";
import { useDraftStore } from "../stores/drafts";
import { useRepositorySessionStore } from "../stores/repository-session";

// The page's state an editor test starts from: English, a valid folder, an admitted
// user, no drafts, nothing dirty and no editor lent.
export function resetCanvasStores(): void {
  useLanguageStore.setState({ language: "en" });
  useDataFolderStatusStore.setState({ ready: true, valid: true, path: "/data", lastError: null, recovery: null });
  useRepositorySessionStore.setState({ authProbeComplete: true, patValid: true });
  useDraftStore.setState({ drafts: new Map() });
  useDirtyStore.setState({ dirty: new Set() });
  useActiveEditorStore.getState().clear();
}

// The `routes` opened at `initial`; `frame` is mounted beside them, as the workspace
// mounts its dialogs.
export function renderRoutes(client: QueryClient, routes: Record<string, RouteComponent>, initial: string, frame?: ReactNode) {
  const root = createRootRoute({ component: () => <><Outlet />{frame}<Toasts /></> });
  const router = createRouter({
    routeTree: root.addChildren(Object.entries(routes).map(([path, component]) => createRoute({ getParentRoute: () => root, path, component }))),
    history: createMemoryHistory({ initialEntries: [initial] }),
  });
  renderRouter(router, client);
  return router;
}

// A router with the providers the page has.
export function renderRouter(router: AnyRouter, client: QueryClient): void {
  render(
    <QueryClientProvider client={client}>
      <TooltipProvider>
        <RouterProvider router={router} />
      </TooltipProvider>
    </QueryClientProvider>,
  );
}

// The canvas's route; `component` stands in for the canvas when a test needs only a part
// of it.
export function renderCanvasRoute(client: QueryClient, key: ArtifactKey, component: RouteComponent = CanvasRoute) {
  return renderRoutes(client, { "/": () => <p>home</p>, "/editor/$artifactKey": component }, `/editor/${encodeURIComponent(key)}`);
}
