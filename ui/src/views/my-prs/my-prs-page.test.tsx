// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import type { QueryClient } from "@tanstack/react-query";
import { toast } from "sonner";
import type { PrLogEntryDto, PrStateDto, PrSummaryDto } from "../../bindings";
import { useLanguageStore } from "../../catalogue/language-store";
import { Rail } from "../../components/chrome/rail";
import { createQueryClient } from "../../query/client";
import { queryKeys } from "../../query/keys";
import { navigationHandlers } from "../../frame/navigation";
import { useForcedResolutionStore } from "../../stores/forced-resolution";
import { useNavigationGuardStore } from "../../stores/navigation-guard";
import { usePrActivityStore } from "../../stores/pr-activity";
import { usePrRuntimeStore } from "../../stores/pr-runtime";
import { usePrActivityPanelStore } from "../../stores/preference-stores";
import { resetRepositorySession, useRepositorySessionStore } from "../../stores/repository-session";
import { renderRoutes } from "../../testing/canvas-route";
import { deferred, fakeCore, type FakeCore } from "../../testing/fake-core";
import { sizeWindowedLists } from "../../testing/windowed-sizes";
import { createButtonState, type CreateButtonInputs, type CreateButtonState } from "./create-pr-button";
import { MyPrsPage } from "./my-prs-page";

const HOUR_AGO = new Date(Date.now() - 3_600_000).toISOString();
const pr = (number: number, state: PrStateDto, extra: Partial<PrSummaryDto> = {}): PrSummaryDto => ({
  number, title: `Title ${number}`, body: `Body ${number}`, state, branch: `b${number}`, created_at: HOUR_AGO, html_url: "", files: [], ...extra,
});

let core: FakeCore;
let client: QueryClient;
let restoreSizes: () => void;

beforeEach(() => {
  core = fakeCore();
  client = createQueryClient();
  client.setDefaultOptions({ queries: { ...client.getDefaultOptions().queries, retry: false } });
  vi.spyOn(window, "scrollTo").mockImplementation(() => {});
  restoreSizes = sizeWindowedLists(800, 104);
  useLanguageStore.setState({ language: "en" });
  usePrRuntimeStore.getState().clear();
  usePrActivityStore.getState().clear();
  usePrActivityPanelStore.setState({ value: false });
  useForcedResolutionStore.setState({ isInitialValidationComplete: true, blockedFiles: [] });
  resetRepositorySession();
  useRepositorySessionStore.setState({ originStatus: "github", patValid: true });
  core.answer("pr_attribution_choices", () => ({ reconciled: true, choices: [] }));
  core.answer("list", () => []);
});
afterEach(() => {
  act(() => toast.dismiss());
  cleanup();
  restoreSizes();
  vi.restoreAllMocks();
});

function open() {
  const router = renderRoutes(client, { "/pr": MyPrsPage, "/pr/new": () => <p>composer</p>, "/pr/$prNumber": () => <p>detail</p> }, "/pr");
  useNavigationGuardStore.getState().setHandlers(navigationHandlers(router));
  return router;
}
const heading = () => screen.getByRole("heading", { level: 1 }).textContent;
const cards = () => [...document.querySelectorAll(".vlx-pr-card")].map((card) => card.getAttribute("data-state"));
const strip = () => screen.queryByRole("status");

describe("my pull requests", () => {
  it("lists the cards in their order with the count, summary, files and age, and a card opens its detail", async () => {
    const blank = pr(5, "open", { title: "Update prompt: foo", body: " ", files: [{ artifact_id: { kind: "prompt", slug: "foo" }, relative_path: "prompts/foo.md", last_pushed_sha: "a", has_pending_update: false }] });
    core.answer("pr_list_mine", () => [blank, pr(6, "conflict"), pr(8, "ready_to_merge"), pr(7, "merged_pending_pull", { created_at: "garbled" })]);
    const router = open();
    await waitFor(() => expect(heading()).toBe("My pull requests (4)"));
    expect(cards()).toEqual(["merged_pending_pull", "conflict", "ready_to_merge", "open"]);
    expect(document.querySelector('[data-state="ready_to_merge"] .vlx-pr-chip')?.textContent).toBe("Ready to merge");
    const card = document.querySelector<HTMLElement>('[data-state="open"]')!;
    expect(within(card).getByText("- prompt: foo")).toBeTruthy();
    expect(within(card).getByText("1 file")).toBeTruthy();
    expect(within(card).getByText("1h ago")).toBeTruthy();
    expect(within(card).getByText("Open")).toBeTruthy();
    const merged = document.querySelector<HTMLElement>('[data-state="merged_pending_pull"]')!;
    expect(within(merged).queryByText(/ago$/)).toBeNull();
    expect(within(merged).getByText("Merged · pull main")).toBeTruthy();
    fireEvent.click(within(card).getByRole("button", { name: /Update prompt: foo/ }));
    await waitFor(() => expect(router.state.location.pathname).toBe("/pr/5"));
    expect(core.calls("pr_list_mine")).toHaveLength(1);
  });

  it("shows the merged strip only for a list loaded without error, and its button opens the preview", async () => {
    core.answer("pr_list_mine", () => [pr(1, "merged_pending_pull"), pr(2, "merged_pending_pull"), pr(3, "open")]);
    open();
    await waitFor(() => expect(strip()?.textContent).toBe("2 PRs merged. Pull main to sync your local tree.Pull main now"));
    fireEvent.click(within(strip()!).getByRole("button", { name: "Pull main now" }));
    expect(usePrRuntimeStore.getState().pullPreviewOpen).toBe(true);

    core.answer("pr_list_mine", () => Promise.reject("down"));
    await act(() => client.refetchQueries({ queryKey: queryKeys.myPrs() }));
    await waitFor(() => expect(screen.getByRole("alert").textContent).toContain("We could not load your PRs."));
    expect(strip()).toBeNull();
    expect(cards()).toEqual([]);
    expect(heading()).toBe("My pull requests");
  });

  it("a failed list shows the failure block, whose retry waits out the read and brings the cards", async () => {
    core.answer("pr_list_mine", () => Promise.reject("down"));
    open();
    const retry = await screen.findByRole("button", { name: "Retry" });
    const read = deferred<PrSummaryDto[]>();
    core.answer("pr_list_mine", () => read.promise);
    fireEvent.click(retry);
    await waitFor(() => expect((retry as HTMLButtonElement).disabled).toBe(true));
    read.resolve([pr(1, "open")]);
    await waitFor(() => expect(cards()).toEqual(["open"]));
    expect(screen.queryByRole("button", { name: "Retry" })).toBeNull();
  });

  it("says loading, then offers Create PR when nothing is open", async () => {
    const read = deferred<PrSummaryDto[]>();
    core.answer("pr_list_mine", () => read.promise);
    const router = open();
    expect(await screen.findByText("Loading…")).toBeTruthy();
    read.resolve([]);
    expect(await screen.findByText("No open PRs yet.")).toBeTruthy();
    expect(heading()).toBe("My pull requests (0)");
    const create = screen.getAllByRole("button", { name: "Create PR" });
    expect(create).toHaveLength(2);
    fireEvent.click(create[1]);
    await waitFor(() => expect(router.state.location.pathname).toBe("/pr/new"));
  });
});

describe("the refresh button", () => {
  it("stores the fresh list, and a failure toasts until dismissed", async () => {
    core.answer("pr_list_mine", () => [pr(1, "open")]);
    open();
    await waitFor(() => expect(cards()).toEqual(["open"]));
    const refresh = screen.getByRole("button", { name: "Refresh PRs" });
    const polled = deferred<PrSummaryDto[]>();
    core.answer("pr_refresh_now", () => polled.promise);
    fireEvent.click(refresh);
    await waitFor(() => expect(refresh.getAttribute("aria-label")).toBe("Refreshing…"));
    fireEvent.click(refresh);
    polled.resolve([pr(1, "open"), pr(2, "conflict")]);
    await waitFor(() => expect(cards()).toEqual(["conflict", "open"]));
    expect(core.calls("pr_refresh_now")).toHaveLength(1);
    expect(core.calls("pr_list_mine")).toHaveLength(1);

    const error = vi.spyOn(toast, "error");
    core.answer("pr_refresh_now", () => Promise.reject("down"));
    fireEvent.click(refresh);
    await waitFor(() => expect(error).toHaveBeenCalledWith("Couldn't refresh your PRs", { description: "Check the current state and try again.", duration: Infinity }));
    expect(cards()).toEqual(["conflict", "open"]);
  });

  it("warns with its outline and tooltip, and the rail's My PRs too, from the third failed poll", async () => {
    core.answer("pr_list_mine", () => []);
    renderRoutes(client, { "/pr": () => <><Rail /><MyPrsPage /></> }, "/pr");
    const refresh = await screen.findByRole("button", { name: "Refresh PRs" });
    const myPrs = screen.getByRole("button", { name: "My PRs" });
    for (const [failures, warned] of [[2, false], [3, true], [0, false]] as const) {
      act(() => usePrRuntimeStore.getState().setPollingFailures(failures));
      expect(refresh.hasAttribute("data-warning")).toBe(warned);
      expect(refresh.getAttribute("aria-label")).toBe(warned ? "Background repository refresh is failing. PR data may be out of date." : "Refresh PRs");
      expect(myPrs.hasAttribute("data-warning")).toBe(warned);
      expect(myPrs.getAttribute("aria-label")).toBe(warned ? "Background repository refresh is failing. PR data may be out of date." : "My PRs");
    }
  });
});

describe("the Create PR button", () => {
  // Each row holds its own state and every later one, so the earlier must win.
  const everything: CreateButtonInputs = { createInFlight: true, initialValidationComplete: true, blockedCount: 1, patValid: true };
  it.each<[CreateButtonState, Partial<CreateButtonInputs>]>([
    ["creating", {}],
    ["blocked", { createInFlight: false }],
    ["ready", { createInFlight: false, blockedCount: 0 }],
    ["setUp", { createInFlight: false, blockedCount: 0, patValid: false }],
    ["checking", { createInFlight: false, initialValidationComplete: false }],
  ])("%s", (state, inputs) => {
    expect(createButtonState({ ...everything, ...inputs })).toBe(state);
  });

  it.each<[string, () => void, string, boolean]>([
    ["a create in flight", () => usePrRuntimeStore.getState().markCreateStarted(), "Creating PR…", true],
    ["blocked files", () => useForcedResolutionStore.setState({ blockedFiles: [{ relative_path: "a.md", hard_invalid: true, main_changed: false, you_changed: true, invalid_reason: null }] }), "Create PR", true],
    ["the check running", () => useForcedResolutionStore.setState({ isInitialValidationComplete: false }), "Create PR", true],
    ["no valid token", () => useRepositorySessionStore.setState({ patValid: false }), "Create PR", false],
  ])("with %s reads its label and is enabled only to set up", async (_, arrange, label, disabled) => {
    core.answer("pr_list_mine", () => [pr(1, "open")]);
    arrange();
    open();
    const button = await screen.findByRole("button", { name: label });
    expect((button as HTMLButtonElement).disabled).toBe(disabled);
    if (!disabled) {
      fireEvent.click(button);
      expect(useRepositorySessionStore.getState()).toMatchObject({ wizardOpen: true, wizardMode: "full" });
    }
  });
});

describe("the activity panel", () => {
  const entry = (at: string, number: number): PrLogEntryDto => ({ at, event: { kind: "pr_closed", pr_number: number }, context_summary: "" });

  it("lists newest first, and Clear asks inline before it empties the log", async () => {
    core.answer("pr_list_mine", () => []);
    usePrActivityStore.getState().setEntries([entry("2026-03-01T10:00:00Z", 1), entry("2026-03-01T10:00:05Z", 2)]);
    open();
    const panel = await screen.findByRole("complementary", { name: "Activity" });
    expect(within(panel).getByRole("heading").textContent).toBe("Activity (2)");
    expect([...panel.querySelectorAll(".vlx-pr-activity-summary")].map((line) => line.textContent)).toEqual(["Closed PR #2", "Closed PR #1"]);
    fireEvent.click(within(panel).getByRole("button", { name: "Clear" }));
    expect(within(panel).getByText("Clear the PR activity?")).toBeTruthy();
    expect(within(panel).queryByRole("button", { name: "Clear" })).toBeNull();
    fireEvent.click(within(panel).getByRole("button", { name: "Cancel" }));
    expect(within(panel).queryByText("Clear the PR activity?")).toBeNull();

    const cleared = deferred<null>();
    core.answer("clear_pr_log", () => cleared.promise);
    const success = vi.spyOn(toast, "success");
    const invalidate = vi.spyOn(client, "invalidateQueries");
    fireEvent.click(within(panel).getByRole("button", { name: "Clear" }));
    fireEvent.click(within(panel).getByRole("button", { name: "I'm sure, clear it" }));
    await waitFor(() => expect(within(panel).getByRole("button", { name: "Clearing…" })).toBeTruthy());
    cleared.resolve(null);
    await waitFor(() => expect(within(panel).getByText("No PR activity yet.")).toBeTruthy());
    expect(usePrActivityStore.getState().entries).toEqual([]);
    expect(success).toHaveBeenCalledWith("PR activity cleared.");
    expect(invalidate).toHaveBeenCalledWith({ queryKey: ["pr", "my-prs"] });
    expect(within(panel).queryByText("Clear the PR activity?")).toBeNull();
  });

  it("keeps the entries and toasts when the clear fails", async () => {
    core.answer("pr_list_mine", () => []);
    core.answer("clear_pr_log", () => Promise.reject("disk full"));
    usePrActivityStore.getState().setEntries([entry("2026-03-01T10:00:00Z", 1)]);
    const error = vi.spyOn(toast, "error");
    open();
    const panel = await screen.findByRole("complementary", { name: "Activity" });
    fireEvent.click(within(panel).getByRole("button", { name: "Clear" }));
    fireEvent.click(within(panel).getByRole("button", { name: "I'm sure, clear it" }));
    await waitFor(() => expect(error).toHaveBeenCalledWith("Couldn't clear the PR activity"));
    expect(usePrActivityStore.getState().entries).toHaveLength(1);
    expect(within(panel).getByText("Closed PR #1")).toBeTruthy();
  });

  it("collapses to a strip with the count, and expands again", async () => {
    core.answer("pr_list_mine", () => []);
    usePrActivityStore.getState().setEntries([entry("2026-03-01T10:00:00Z", 1)]);
    open();
    const panel = await screen.findByRole("complementary", { name: "Activity" });
    fireEvent.click(within(panel).getByRole("button", { name: "Hide the PR activity" }));
    expect(usePrActivityPanelStore.getState().value).toBe(true);
    const strip = screen.getByRole("button", { name: "Show the PR activity" });
    expect(strip.textContent).toBe("1");
    fireEvent.click(strip);
    expect(await screen.findByRole("complementary", { name: "Activity" })).toBeTruthy();
  });
});
