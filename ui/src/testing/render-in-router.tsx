// A view in a memory router at `path`, with the query client and the tooltips the page
// has; the editor route is there, so views that read the open artifact find it.
import type { ReactNode } from "react";
import type { QueryClient } from "@tanstack/react-query";
import { createMemoryHistory, createRootRoute, createRoute, createRouter } from "@tanstack/react-router";
import { renderRouter } from "./canvas-route";

export function renderInRouter(element: ReactNode, client: QueryClient, path = "/") {
  const root = createRootRoute({ component: () => <>{element}</> });
  const router = createRouter({
    routeTree: root.addChildren([
      createRoute({ getParentRoute: () => root, path: "/", component: () => null }),
      createRoute({ getParentRoute: () => root, path: "/editor/$artifactKey", component: () => null }),
    ]),
    history: createMemoryHistory({ initialEntries: [path] }),
  });
  renderRouter(router, client);
  return router;
}

