import { render } from "@testing-library/react";
import { QueryClientProvider, type QueryClient } from "@tanstack/react-query";
import { createMemoryHistory, createRootRoute, createRoute, createRouter, Outlet, RouterProvider, type RouteComponent } from "@tanstack/react-router";
import type { ArtifactKey } from "../artifacts/artifact-key";
import { Toasts } from "../components/chrome/toasts";
import { TooltipProvider } from "../components/ui/tooltip";
import { CanvasRoute } from "../views/canvas/canvas-route";

// The `routes` in a memory router opened at `initial`, with the toasts and the providers
// the page has.
export function renderRoutes(client: QueryClient, routes: Record<string, RouteComponent>, initial: string) {
  const root = createRootRoute({ component: () => <><Outlet /><Toasts /></> });
  const router = createRouter({
    routeTree: root.addChildren(Object.entries(routes).map(([path, component]) => createRoute({ getParentRoute: () => root, path, component }))),
    history: createMemoryHistory({ initialEntries: [initial] }),
  });
  render(
    <QueryClientProvider client={client}>
      <TooltipProvider>
        <RouterProvider router={router} />
      </TooltipProvider>
    </QueryClientProvider>,
  );
  return router;
}

// The canvas's route; `component` stands in for the canvas when a test needs only a part
// of it.
export function renderCanvasRoute(client: QueryClient, key: ArtifactKey, component: RouteComponent = CanvasRoute) {
  return renderRoutes(client, { "/": () => <p>home</p>, "/editor/$artifactKey": component }, `/editor/${encodeURIComponent(key)}`);
}
