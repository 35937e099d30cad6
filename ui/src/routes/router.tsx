import {
  createHashHistory,
  createRootRoute,
  createRoute,
  createRouter,
  Navigate,
  redirect,
  type RouterHistory,
} from "@tanstack/react-router";
import { isArtifactKind } from "../artifacts/kinds";
import { TooltipProvider } from "../components/ui/tooltip";
import { CanvasRoute } from "../views/canvas/canvas-route";
import { PrComposerPage } from "../views/composer/composer-page";
import { DashboardRoute } from "../views/dashboard/dashboard-route";
import { PrDetailPage } from "../views/pr-detail/pr-detail-page";
import { EmptyState } from "../views/home/empty-state";
import { LearnHub } from "../views/learn/learn-hub";
import { LearnTopic } from "../views/learn/learn-topic";
import { MyPrsPage } from "../views/my-prs/my-prs-page";
import { GlobalContextPage } from "../views/canvas/context/global-context-page";
import { RootFrame } from "./root-frame";
import { rememberComponentStack, RouteErrorView } from "./route-error";


const rootRoute = createRootRoute({ component: RootFrame, errorComponent: RouteErrorView });

const child = (path: string, extra: Partial<Parameters<typeof createRoute>[0]> & { component: unknown }) =>
  createRoute({ getParentRoute: () => rootRoute, path, ...extra } as Parameters<typeof createRoute>[0]);

const routeTree = rootRoute.addChildren([
  createRoute({ getParentRoute: () => rootRoute, path: "/", component: EmptyState }),
  child("/editor/$artifactKey", { component: CanvasRoute }),
  child("/context/global", { component: GlobalContextPage }),
  child("/pr", { component: MyPrsPage }),
  child("/pr/new", { component: PrComposerPage }),
  child("/pr/$prNumber", { component: PrDetailPage }),
  child("/dashboard/$type", {
    component: DashboardRoute,
    beforeLoad: ({ params }: { params: Record<string, string> }) => {
      if (!isArtifactKind(params.type)) throw redirect({ to: "/" });
    },
  }),
  child("/learn", { component: LearnHub }),
  child("/learn/$type", { component: LearnTopic }),
]);

export function createAppRouter(history: RouterHistory = createHashHistory()) {
  return createRouter({
    routeTree,
    history,
    // The root route's error view is the one boundary; the router's own is off.
    disableGlobalCatchBoundary: true,
    defaultOnCatch: (error, info) => rememberComponentStack(error, info.componentStack),
    defaultNotFoundComponent: () => <Navigate to="/" />,
    Wrap: ({ children }) => <TooltipProvider delayDuration={0}>{children}</TooltipProvider>,
  });
}
