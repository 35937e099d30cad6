// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { QueryClientProvider, type QueryClient } from "@tanstack/react-query";
import type { PrPublicationReview } from "../../bindings";
import { en } from "../../catalogue/en";
import { useLanguageStore } from "../../catalogue/language-store";
import { createQueryClient } from "../../query/client";
import { queryKeys } from "../../query/keys";
import { deferred, fakeCore, type FakeCore } from "../../testing/fake-core";
import { toast } from "sonner";
import { navigationHandlers } from "../../frame/navigation";
import { rememberServerReview } from "../../query/pr";
import { useNavigationGuardStore } from "../../stores/navigation-guard";
import { renderRoutes } from "../../testing/canvas-route";
import { PublicationReviewBanner } from "./publication-review-banner";
import { SUCCESS_TOAST } from "./publication";

vi.mock("sonner", async (original) => ({ ...(await original<typeof import("sonner")>()), toast: Object.assign(vi.fn(), { success: vi.fn(), error: vi.fn() }) }));

let core: FakeCore;
let client: QueryClient;

const review = (status: PrPublicationReview["status"]): PrPublicationReview => ({
  status,
  operation: "create",
  branch: "veltrix/ann/x",
  pr_number: null,
  url: null,
  files: [
    { relative_path: "a.md", confirmed: true },
    { relative_path: "b.md", confirmed: false },
    { relative_path: "c.md", confirmed: null },
  ],
});

const renderBanner = () =>
  render(
    <QueryClientProvider client={client}>
      <PublicationReviewBanner />
    </QueryClientProvider>,
  );

beforeEach(() => {
  core = fakeCore();
  client = createQueryClient();
  rememberServerReview(null);
  useLanguageStore.setState({ language: "en" });
});
afterEach(() => cleanup());

describe("the publication review strip", () => {
  it("is hidden when there is nothing to review", async () => {
    core.answer("pr_publication_status", () => review("none"));
    const view = renderBanner();
    await waitFor(() => expect(core.calls("pr_publication_status")).toHaveLength(1));
    expect(view.container.textContent).toBe("");
  });

  it("tells the state, lists the files, and a check stores the server's answer", async () => {
    core.answer("pr_publication_status", () => review("uncertain"));
    const checked = deferred<PrPublicationReview>();
    core.answer("pr_reconcile_publication", () => checked.promise);
    renderBanner();
    expect(await screen.findByText(en["pr.publication.uncertain"])).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: en["pr.publication.review"] }));
    const dialog = await screen.findByRole("dialog", { name: en["pr.publication.title"] });
    expect(dialog.textContent).toContain(`a.md · ${en["pr.publication.file_confirmed"]}`);
    expect(dialog.textContent).toContain(`b.md · ${en["pr.publication.file_pending"]}`);
    expect(dialog.textContent).toContain(`c.md · ${en["pr.publication.file_unknown"]}`);
    fireEvent.click(screen.getByRole("button", { name: en["pr.publication.check"] }));
    expect(screen.getByRole("button", { name: en["pr.publication.checking"] })).toHaveProperty("disabled", true);
    await act(async () => checked.resolve(review("busy")));
    await waitFor(() => expect(screen.getAllByText(en["pr.publication.busy"]).length).toBeGreaterThan(0));
    expect(core.calls("pr_reconcile_publication")).toHaveLength(1);
  });

  // The local status of a kept record is "uncertain" whatever the server said of it.
  it("keeps a partial check's answer while the record stays, and drops it once the record goes", async () => {
    core.answer("pr_publication_status", () => review("uncertain"));
    core.answer("pr_reconcile_publication", () => review("partial"));
    renderBanner();
    fireEvent.click(await screen.findByRole("button", { name: en["pr.publication.review"] }));
    fireEvent.click(await screen.findByRole("button", { name: en["pr.publication.check"] }));
    await waitFor(() => expect(screen.getAllByText(en["pr.publication.partial"]).length).toBeGreaterThan(0));
    await act(async () => void (await client.invalidateQueries({ queryKey: ["pr"] })));
    expect(core.calls("pr_publication_status").length).toBeGreaterThan(1);
    expect(screen.getAllByText(en["pr.publication.partial"]).length).toBeGreaterThan(0);
    expect(screen.queryByText(en["pr.publication.uncertain"])).toBeNull();
    core.answer("pr_publication_status", () => review("none"));
    await act(async () => void (await client.invalidateQueries({ queryKey: ["pr"] })));
    core.answer("pr_publication_status", () => review("uncertain"));
    await act(async () => void (await client.invalidateQueries({ queryKey: ["pr"] })));
    await waitFor(() => expect(screen.getAllByText(en["pr.publication.uncertain"]).length).toBeGreaterThan(0));
  });

  it("a check that confirms a create closes, follows the local status and opens its pull request", async () => {
    core.answer("pr_publication_status", () => review("uncertain"));
    core.answer("pr_reconcile_publication", () => {
      core.answer("pr_publication_status", () => review("none"));
      return { ...review("applied"), pr_number: 5 };
    });
    const fresh = [{ number: 5 }];
    core.answer("pr_refresh_now", () => fresh);
    cleanup();
    const router = renderRoutes(client, { "/pr/new": PublicationReviewBanner, "/pr/$prNumber": () => <p>pull request</p> }, "/pr/new");
    useNavigationGuardStore.getState().setHandlers(navigationHandlers(router));
    fireEvent.click(await screen.findByRole("button", { name: en["pr.publication.review"] }));
    fireEvent.click(await screen.findByRole("button", { name: en["pr.publication.check"] }));
    await waitFor(() => expect(router.state.location.pathname).toBe("/pr/5"));
    // The poll before the check cannot know the new pull request: the page reads a new one.
    await waitFor(() => expect(client.getQueryData(queryKeys.myPrs())).toBe(fresh));
    expect(toast.success).toHaveBeenCalledWith(en["pr.publication.applied"], expect.objectContaining({ duration: SUCCESS_TOAST.duration }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.queryByRole("button", { name: en["pr.publication.review"] })).toBeNull();
  });

  it("a failed read shows the general failure", async () => {
    core.answer("pr_publication_status", () => {
      throw "storage";
    });
    renderBanner();
    expect(await screen.findByText(en["pr.publication.failed"])).toBeTruthy();
  });
});
