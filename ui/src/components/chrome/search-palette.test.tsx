// @vitest-environment jsdom
// The palette over 500 prompts: it draws only the rows its list box shows, and Enter
// pressed before the search caught up with the typing opens the typed query's hit.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import { createMemoryHistory, RouterProvider } from "@tanstack/react-router";
import { useLanguageStore } from "../../catalogue/language-store";
import { createQueryClient } from "../../query/client";
import { createAppRouter } from "../../routes/router";
import { useDataFolderStatusStore } from "../../stores/data-folder-status";
import { applyRecord, defaultRecord } from "../../stores/preference-record";
import { useSearchPaletteStore } from "../../stores/preference-stores";
import { resetPreferencesForTests } from "../../stores/preferences";
import { resetRepositorySession } from "../../stores/repository-session";
import { usePreferencesStatus } from "../../stores/preferences-status";
import { answerSignedIn, fakeCore } from "../../testing/fake-core";
import { summary } from "../../testing/summaries";
import { sizeWindowedLists } from "../../testing/windowed-sizes";

const prompt = (slug: string, title: string) => summary({ kind: "prompt", slug }, { title });

const LIST = [...Array.from({ length: 500 }, (_, index) => prompt(`p-${index}`, `Prompt ${index}`)), prompt("quokka", "Quokka")];

beforeEach(() => {
  resetPreferencesForTests();
  resetRepositorySession();
  applyRecord(defaultRecord());
  usePreferencesStatus.setState({ ready: false, issue: null });
  useDataFolderStatusStore.setState({ ready: false, valid: false, path: null, lastError: null, recovery: null });
  useLanguageStore.setState({ language: "en" });
  useSearchPaletteStore.setState({ isOpen: false, openLog: [] });
  const core = fakeCore();
  core.answer("data_folder_boot", () => ({ status: "selected", path: "/data", mounted: true }));
  core.answer("validate_data_folder", () => ({ status: "ok", repo_url: "https://github.test/acme/veldata.git" }));
  core.answer("ownership_notice", () => ({ seen: true, removed_link_memories: 0 }));
  answerSignedIn(core);
  core.answer("list", () => LIST);
  core.answer("search_index", () => []);
  // The list box shows 11 rows of 32 px.
  sizeWindowedLists(352, 32);
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

async function openPalette() {
  const router = createAppRouter(createMemoryHistory({ initialEntries: ["/"] }));
  render(
    <QueryClientProvider client={createQueryClient()}>
      <RouterProvider router={router} />
    </QueryClientProvider>,
  );
  await screen.findByRole("button", { name: "Prompts" });
  act(() => useSearchPaletteStore.getState().open());
  return { router, input: await screen.findByRole("combobox") };
}

describe("the search palette over many artifacts", () => {
  it("draws only the rows near its list box's view of every hit", async () => {
    const { input } = await openPalette();
    fireEvent.change(input, { target: { value: "prompt" } });
    await waitFor(() => expect(screen.getAllByRole("option").length).toBeGreaterThan(0));
    const options = screen.getAllByRole("option");
    expect(options.length).toBeLessThan(20);
    expect(options[0].getAttribute("aria-setsize")).toBe("500");
  });

  it("opens the typed query's first hit on an Enter that came before the pause", async () => {
    const { router, input } = await openPalette();
    fireEvent.change(input, { target: { value: "quokka" } });
    fireEvent.keyDown(input, { key: "Enter" });
    await waitFor(() => expect(decodeURIComponent(router.state.location.pathname)).toBe('/editor/{"kind":"prompt","slug":"quokka"}'));
  });
});
