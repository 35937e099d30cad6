// A view in a memory router at `path`, with the query client and the tooltips the page
// has; the editor route is there, so views that read the open artifact find it.
import type { ReactNode } from "react";
import { render } from "@testing-library/react";
import { QueryClientProvider, type QueryClient } from "@tanstack/react-query";
import { createMemoryHistory, createRootRoute, createRoute, createRouter, RouterProvider, type AnyRouter } from "@tanstack/react-router";
import { TooltipProvider } from "../components/ui/tooltip";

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

// A router with the providers the page has.
function renderRouter(router: AnyRouter, client: QueryClient): void {
  render(
    <QueryClientProvider client={client}>
      <TooltipProvider>
        <RouterProvider router={router} />
      </TooltipProvider>
    </QueryClientProvider>,
  );
}
