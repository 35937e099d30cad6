// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, render } from "@testing-library/react";
import { createMemoryHistory, createRootRoute, createRoute, createRouter, Outlet, RouterProvider } from "@tanstack/react-router";
import { navigationHandlers, openArtifactKey, reopenLastPlace } from "./navigation";

// jsdom has no scrolling; the router restores scroll after each move.
beforeEach(() => vi.spyOn(window, "scrollTo").mockImplementation(() => {}));
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const KEY = '{"kind":"skill","context":{"kind":"global"},"slug":"code-review"}';

function router() {
  const root = createRootRoute({ component: Outlet });
  const route = (path: string) => createRoute({ getParentRoute: () => root, path, component: () => null });
  const tree = root.addChildren(["/", "/editor/$artifactKey", "/pr", "/pr/new", "/pr/$prNumber", "/dashboard/$type"].map(route));
  const made = createRouter({ routeTree: tree, history: createMemoryHistory({ initialEntries: ["/"] }) });
  render(<RouterProvider router={made} />);
  return made;
}

describe("the root's navigate handler", () => {
  it.each([
    ["/pr/41", "/pr/$prNumber", { prNumber: "41" }],
    ["/pr/new", "/pr/new", {}],
    ["/dashboard/skill", "/dashboard/$type", { type: "skill" }],
    [KEY, "/editor/$artifactKey", { artifactKey: KEY }],
  ])("opens %s as the route %s", async (target, routeId, params) => {
    const made = router();
    navigationHandlers(made).navigate(target);
    await vi.waitFor(() => {
      const match = made.state.matches[made.state.matches.length - 1];
      expect(match.routeId).toBe(routeId);
      expect(match.params).toEqual(params);
    });
  });

  it("reopens the last place, a key as its editor route", async () => {
    const made = router();
    reopenLastPlace(made, KEY);
    await vi.waitFor(() => expect(openArtifactKey(made)).toBe(KEY));
    reopenLastPlace(made, "/dashboard/flow");
    await vi.waitFor(() => {
      expect(made.state.location.pathname).toBe("/dashboard/flow");
      expect(openArtifactKey(made)).toBeNull();
    });
  });
});
