// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, render, screen } from "@testing-library/react";
import type { QueryClient } from "@tanstack/react-query";
import { createMemoryHistory, createRootRoute, createRouter, RouterProvider } from "@tanstack/react-router";
import type { ArtifactChange, WatcherEvent } from "../bindings";
import { useLanguageStore } from "../catalogue/language-store";
import { Toasts } from "../components/chrome/toasts";
import { createQueryClient } from "../query/client";
import { fakeCore, type FakeCore } from "../testing/fake-core";
import { useBulkChangeNotice } from "./bulk-change-notice";
import { useBulkChangeStore } from "./bulk-changes";
import { handleWatcherEvent, sideFileInvalidations } from "./watcher-events";

let core: FakeCore;
let client: QueryClient;
const always = () => true;

beforeEach(() => {
  core = fakeCore();
  client = createQueryClient();
  useBulkChangeStore.setState({ entries: [], guard: null });
  useLanguageStore.setState({ language: "en" });
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  document.body.removeAttribute("style");
  vi.restoreAllMocks();
});

const change = (slug: string, kind: ArtifactChange["kind"] = "modified"): ArtifactChange => ({
  artifact: { kind: "content", slug },
  kind,
});

// Every key the cache was told to drop.
function invalidated(): string[] {
  const seen: string[] = [];
  vi.spyOn(client, "invalidateQueries").mockImplementation(async (filters) => {
    seen.push(JSON.stringify(filters?.queryKey));
  });
  return seen;
}

describe("watcher events", () => {
  it.each(Object.entries(sideFileInvalidations))("%s only invalidates its keys", async (kind, keys) => {
    const seen = invalidated();
    await handleWatcherEvent({ kind, context: "docs" } as WatcherEvent, null, client, always);
    expect(seen).toEqual(keys.map((key) => JSON.stringify(key)));
    expect(core.calls("reload_workspace")).toHaveLength(0);
  });

  it("a failed reload_workspace changes nothing", async () => {
    core.answer("reload_workspace", () => Promise.reject("the data folder is gone"));
    const seen = invalidated();
    await handleWatcherEvent({ kind: "bulk", changes: [change("a")] }, null, client, always);
    expect(seen).toEqual([]);
    expect(useBulkChangeStore.getState().entries).toEqual([]);
    expect(console.error).toHaveBeenCalledWith("reload_workspace failed", new Error("the data folder is gone"));
  });

  it("a change reloads the workspace and refreshes the list before the caches that depend on it", async () => {
    core.answer("reload_workspace", () => null);
    const seen = invalidated();
    await handleWatcherEvent(
      { kind: "single", change: { artifact: { kind: "skill", context: { kind: "global" }, slug: "s" }, kind: "modified" } },
      null,
      client,
      always,
    );
    expect(seen).toEqual([
      '["artifacts"]',
      '["artifact"]',
      '["referrers"]',
      '["flow-render"]',
      '["prompt-render"]',
      '["dependency-closure"]',
      '["skill-assets","{\\"kind\\":\\"skill\\",\\"context\\":{\\"kind\\":\\"global\\"},\\"slug\\":\\"s\\"}"]',
    ]);
    expect(useBulkChangeStore.getState().entries).toEqual([]);
  });

  it("nothing happens under a guard that no longer holds", async () => {
    await handleWatcherEvent({ kind: "bulk", changes: [change("a")] }, null, client, () => false);
    expect(core.calls("reload_workspace")).toHaveLength(0);
  });
});

describe("the bulk changes", () => {
  it("keep the newest change per artifact", () => {
    const store = useBulkChangeStore.getState();
    store.add([change("a", "created"), change("b")], (c) => "slug" in c.artifact ? c.artifact.slug : "", always);
    useBulkChangeStore.getState().add([change("a", "deleted")], () => "A", always);
    const entries = useBulkChangeStore.getState().entries;
    expect(entries.map((entry) => [entry.name, entry.change.kind])).toEqual([["b", "modified"], ["A", "deleted"]]);
  });

  it("start afresh under a new guard", () => {
    let mounted = true;
    useBulkChangeStore.getState().add([change("a"), change("b")], () => "", () => mounted);
    mounted = false;
    useBulkChangeStore.getState().add([change("c")], () => "", always);
    expect(useBulkChangeStore.getState().entries.map((entry) => entry.key)).toEqual(['{"kind":"content","slug":"c"}']);
  });
});

describe("the bulk-change notice", () => {
  function Page() {
    useBulkChangeNotice();
    return <Toasts />;
  }

  function show() {
    const root = createRootRoute({ component: Page });
    render(<RouterProvider router={createRouter({ routeTree: root, history: createMemoryHistory() })} />);
  }

  const twelve = Array.from({ length: 12 }, (_, index) => change(`c${index}`));
  const text = "12 files updated externally (git pull?)";

  it("hides while a modal locks the page and comes back when it closes, with its changes", async () => {
    show();
    document.body.style.pointerEvents = "none";
    useBulkChangeStore.getState().add(twelve, () => "", always);
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(screen.queryByText(text)).toBeNull();
    document.body.style.pointerEvents = "";
    await screen.findByText(text);
    expect(useBulkChangeStore.getState().entries).toHaveLength(12);
  });

  it("lists its changes and drops them when dismissed", async () => {
    show();
    useBulkChangeStore.getState().add(twelve, (c) => `name ${"slug" in c.artifact ? c.artifact.slug : ""}`, always);
    (await screen.findByRole("button", { name: "View changes" })).click();
    await screen.findByText("name c11");
    screen.getByRole("button", { name: "Dismiss" }).click();
    await vi.waitFor(() => expect(useBulkChangeStore.getState().entries).toEqual([]));
    // While it leaves, the notice still counts what it showed.
    expect(screen.queryByText(/^0 files updated externally/)).toBeNull();
    // It leaves through a timer of the notices' own; one still pending when the file ends
    // fires into a torn-down page, an error of the whole run.
    await vi.waitFor(() => expect(document.querySelector("[data-sonner-toast]")).toBeNull());
  });
});
