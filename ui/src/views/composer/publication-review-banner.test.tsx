// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { QueryClientProvider, type QueryClient } from "@tanstack/react-query";
import type { PrPublicationReview } from "../../bindings";
import { en } from "../../catalogue/en";
import { useLanguageStore } from "../../catalogue/language-store";
import { createQueryClient } from "../../query/client";
import { deferred, fakeCore, type FakeCore } from "../../testing/fake-core";
import { PublicationReviewBanner } from "./publication-review-banner";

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
    await act(async () => checked.resolve(review("applied")));
    await waitFor(() => expect(screen.getAllByText(en["pr.publication.applied"]).length).toBeGreaterThan(0));
    expect(core.calls("pr_reconcile_publication")).toHaveLength(1);
  });

  it("a failed read shows the general failure", async () => {
    core.answer("pr_publication_status", () => {
      throw "storage";
    });
    renderBanner();
    expect(await screen.findByText(en["pr.publication.failed"])).toBeTruthy();
  });
});
