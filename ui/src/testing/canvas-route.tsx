// The canvas's route in a memory router, with the toasts and the providers the page has.
import { render } from "@testing-library/react";
import { QueryClientProvider, type QueryClient } from "@tanstack/react-query";
import { createMemoryHistory, createRootRoute, createRoute, createRouter, Outlet, RouterProvider } from "@tanstack/react-router";
import type { ArtifactKey } from "../artifacts/artifact-key";
import { Toasts } from "../components/chrome/toasts";
import { TooltipProvider } from "../components/ui/tooltip";
import { CanvasRoute } from "../views/canvas/canvas-route";

export function renderCanvasRoute(client: QueryClient, key: ArtifactKey) {
  const root = createRootRoute({ component: () => <><Outlet /><Toasts /></> });
  const router = createRouter({
    routeTree: root.addChildren([
      createRoute({ getParentRoute: () => root, path: "/", component: () => <p>home</p> }),
      createRoute({ getParentRoute: () => root, path: "/editor/$artifactKey", component: CanvasRoute }),
    ]),
    history: createMemoryHistory({ initialEntries: [`/editor/${encodeURIComponent(key)}`] }),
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
