// @vitest-environment jsdom
// A kind's dashboard over hundreds of skills in a 600 px high list whose lines are 160 px:
// what it draws, what the drawn cards ask the core, and what survives a reload of the list.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { QueryClientProvider, type QueryClient } from "@tanstack/react-query";
import { createMemoryHistory, RouterProvider } from "@tanstack/react-router";
import { artifactKey } from "../../artifacts/artifact-key";
import type { ArtifactSummary } from "../../bindings";
import { useLanguageStore } from "../../catalogue/language-store";
import { createQueryClient } from "../../query/client";
import { queryKeys } from "../../query/keys";
import { createAppRouter } from "../../routes/router";
import { useDataFolderStatusStore } from "../../stores/data-folder-status";
import { useDashboardFiltersStore } from "../../stores/dashboard-filters";
import { applyRecord, defaultRecord } from "../../stores/preference-record";
import { resetPreferencesForTests } from "../../stores/preferences";
import { resetRepositorySession } from "../../stores/repository-session";
import { usePreferencesStatus } from "../../stores/preferences-status";
import { answerSignedIn, deferred, fakeCore, type FakeCore } from "../../testing/fake-core";
import { summary } from "../../testing/summaries";
import { sizeWindowedLists } from "../../testing/windowed-sizes";

const LIST_HEIGHT = 600;
const LINE_HEIGHT = 160;
const HEADER_HEIGHT = 36;

function skill(index: number, category: string | null = null): ArtifactSummary {
  const slug = `s-${String(index).padStart(3, "0")}`;
  return summary({ kind: "skill", context: { kind: "global" }, slug }, { description: `Skill ${index}`, category });
}

const skills = (count: number, category: (index: number) => string | null = () => null) =>
  Array.from({ length: count }, (_, index) => skill(index, category(index)));

let core: FakeCore;
let client: QueryClient;
let router: ReturnType<typeof createAppRouter>;
let list: ArtifactSummary[];

beforeEach(() => {
  resetPreferencesForTests();
  resetRepositorySession();
  applyRecord(defaultRecord());
  usePreferencesStatus.setState({ ready: false, issue: null });
  useDataFolderStatusStore.setState({ ready: false, valid: false, path: null, lastError: null, recovery: null });
  useDashboardFiltersStore.setState({ filters: {}, expanded: {} });
  useLanguageStore.setState({ language: "en" });
  core = fakeCore();
  core.answer("data_folder_boot", () => ({ status: "selected", path: "/data", mounted: true }));
  core.answer("validate_data_folder", () => ({ status: "ok", repo_url: "https://github.test/acme/veldata.git" }));
  core.answer("ownership_notice", () => ({ seen: true, removed_link_memories: 0 }));
  answerSignedIn(core);
  core.answer("list", () => list);
  core.answer("categories_registry", () => ({ entries: [], exists: false }));
  core.answer("list_artifacts_last_modified", () => []);
  core.answer("list_skill_assets", () => []);
  core.answer("list_targets", () => []);
  // The list box is 600 px high; a line of cards 160 px, a section header 36 px.
  sizeWindowedLists(LIST_HEIGHT, (item) => (item.querySelector(".vlx-card-grid") ? LINE_HEIGHT : HEADER_HEIGHT));
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

async function openSkills(): Promise<HTMLElement> {
  client = createQueryClient();
  router = createAppRouter(createMemoryHistory({ initialEntries: ["/dashboard/skill"] }));
  render(
    <QueryClientProvider client={client}>
      <RouterProvider router={router} />
    </QueryClientProvider>,
  );
  await waitFor(() => expect(document.querySelector(".vlx-dashboard .vlx-windowed-list")).not.toBeNull());
  return document.querySelector<HTMLElement>(".vlx-dashboard .vlx-windowed-list")!;
}

const drawnSlugs = () => [...document.querySelectorAll(".vlx-card-title")].map((title) => title.textContent);
const askedSlugs = () => core.calls("list_skill_assets").map((call) => (call.args.id as { slug: string }).slug);

async function scrollTo(box: HTMLElement, top: number): Promise<void> {
  await act(async () => {
    box.scrollTop = top;
    fireEvent.scroll(box);
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
}

// Past the moment a drawn card waits before it asks.
const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 250)));

describe("a dashboard of many skills", () => {
  it("draws only the cards in and near the viewport, and only drawn cards ask, once each", async () => {
    list = skills(300);
    const box = await openSkills();
    await waitFor(() => expect(drawnSlugs()).not.toEqual([]));
    await settle();
    const first = drawnSlugs();
    // 600 px show four lines of three; two more lines are drawn below.
    expect(first).toHaveLength(18);
    expect(first[0]).toBe("s-000");
    await waitFor(() => expect(askedSlugs().sort()).toEqual([...first].sort()));

    await scrollTo(box, 50 * LINE_HEIGHT);
    await settle();
    const middle = drawnSlugs();
    expect(middle).toContain("s-150");
    expect(middle).not.toContain("s-000");
    await waitFor(() => expect(askedSlugs().sort()).toEqual([...new Set([...first, ...middle])].sort()));

    // Back at the top the answers are still in the cache: nothing more is asked.
    await scrollTo(box, 0);
    await settle();
    expect(drawnSlugs()).toEqual(first);
    expect(askedSlugs()).toHaveLength(new Set([...first, ...middle]).size);
    // Cards passed by without asking left nothing in the cache.
    await scrollTo(box, 20 * LINE_HEIGHT);
    await scrollTo(box, 0);
    await settle();
    expect(client.getQueryCache().findAll({ queryKey: ["skill-assets"] })).toHaveLength(askedSlugs().length);
    // The sync badges share their context's targets, asked once.
    expect(core.calls("list_targets")).toHaveLength(1);

    // Another dashboard works from the same list answer.
    const lists = core.calls("list").length;
    await act(async () => router.history.push("/dashboard/command"));
    await waitFor(() => expect(document.querySelector('.vlx-dashboard[data-kind="command"]')).not.toBeNull());
    expect(core.calls("list")).toHaveLength(lists);
  });

  it("asks a few at a time; a card scrolled away before its answer does not update, and its queued question is never sent", async () => {
    list = skills(300);
    const pending: { slug: string; answer: ReturnType<typeof deferred> }[] = [];
    core.answer("list_skill_assets", (args) => {
      const answer = deferred();
      pending.push({ slug: (args.id as { slug: string }).slug, answer });
      return answer.promise;
    });
    const box = await openSkills();
    await waitFor(() => expect(drawnSlugs()).not.toEqual([]));
    await settle();
    const top = drawnSlugs();
    expect(top).toHaveLength(18);
    expect(askedSlugs()).toEqual(top.slice(0, 4));

    await scrollTo(box, 80 * LINE_HEIGHT);
    await settle();
    for (const { answer } of pending.splice(0, 4)) answer.resolve(["scripts/late.sh"]);
    await settle();
    const late = top.slice(0, 4).map((slug) => artifactKey({ kind: "skill", context: { kind: "global" }, slug: slug! }));
    for (const key of late) expect(client.getQueryData(queryKeys.skillAssets(key))).toBeUndefined();
    // The freed places went to cards now drawn; the top's other cards never asked.
    const now = drawnSlugs();
    expect(askedSlugs().slice(4)).toHaveLength(4);
    for (const slug of askedSlugs().slice(4)) expect(now).toContain(slug);
    expect(screen.queryAllByRole("button", { name: "Copy related locations" })).toHaveLength(0);
  });

  it("keeps the open sections, the filter, the focus and the scroll position across a reload of the list", async () => {
    list = skills(300, (index) => (index < 150 ? "alpha" : "beta"));
    const box = await openSkills();
    // Both sections start collapsed.
    expect(drawnSlugs()).toEqual([]);
    fireEvent.click(await screen.findByRole("button", { name: /^beta/ }));
    await waitFor(() => expect(drawnSlugs()).toContain("s-150"));
    expect(screen.getByRole("button", { name: /^alpha/ }).getAttribute("aria-expanded")).toBe("false");
    await scrollTo(box, 20 * LINE_HEIGHT);
    const before = drawnSlugs();
    const focused = screen.getAllByRole("button", { name: /s-2\d\d/ })[0];
    focused.focus();

    list = [...list, skill(300, "beta")];
    await act(() => client.invalidateQueries({ queryKey: queryKeys.artifacts() }));
    // The stuck header of the section scrolled into.
    await waitFor(() => expect(screen.getByRole("button", { name: /^beta/ }).textContent).toContain("151"));
    expect(screen.getByRole("button", { name: /^beta/ }).getAttribute("aria-expanded")).toBe("true");
    expect(box.scrollTop).toBe(20 * LINE_HEIGHT);
    expect(drawnSlugs()).toEqual(before);
    expect(document.activeElement).toBe(focused);

    // A focused card stays drawn while it is scrolled away.
    await scrollTo(box, 0);
    expect(document.activeElement).toBe(focused);
    expect(focused.isConnected).toBe(true);
    expect(screen.getByRole("button", { name: /^alpha/ }).getAttribute("aria-expanded")).toBe("false");

    fireEvent.change(screen.getByRole("searchbox"), { target: { value: "skill 299" } });
    await waitFor(() => expect(drawnSlugs()).toEqual(["s-299"]));
    list = [...list, skill(301, "beta")];
    await act(() => client.invalidateQueries({ queryKey: queryKeys.artifacts() }));
    await waitFor(() => expect(core.calls("list").length).toBeGreaterThanOrEqual(3));
    expect((screen.getByRole("searchbox") as HTMLInputElement).value).toBe("skill 299");
    expect(drawnSlugs()).toEqual(["s-299"]);
  });
});
