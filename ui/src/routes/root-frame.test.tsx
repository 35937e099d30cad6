// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render, screen } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import { createMemoryHistory, RouterProvider } from "@tanstack/react-router";
import { useLanguageStore } from "../catalogue/language-store";
import { createQueryClient } from "../query/client";
import { useDataFolderStatusStore } from "../stores/data-folder-status";
import { applyRecord, defaultRecord } from "../stores/preference-record";
import { resetPreferencesForTests } from "../stores/preferences";
import { usePreferencesStatus } from "../stores/preferences-status";
import { resetRepositorySession } from "../stores/repository-session";
import { answerSignedIn, deferred, fakeCore, type FakeCore } from "../testing/fake-core";
import { createAppRouter } from "./router";

let core: FakeCore;

beforeEach(() => {
  resetPreferencesForTests();
  applyRecord(defaultRecord());
  usePreferencesStatus.setState({ ready: false, issue: null });
  useDataFolderStatusStore.setState({ ready: false, valid: false, path: null, lastError: null, recovery: null });
  useLanguageStore.setState({ language: "es" });
  core = fakeCore();
  resetRepositorySession();
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function boot(path = "/") {
  const router = createAppRouter(createMemoryHistory({ initialEntries: [path] }));
  render(
    <QueryClientProvider client={createQueryClient()}>
      <RouterProvider router={router} />
    </QueryClientProvider>,
  );
  return router;
}

const mounted = () => {
  core.answer("data_folder_boot", () => ({ status: "selected", path: "/data", mounted: true }));
  core.answer("validate_data_folder", () => ({ status: "ok", repo_url: "https://github.test/acme/veldata.git" }));
  answerSignedIn(core);
};

describe("the boot gates", () => {
  it("show the splash until both the preferences and the data folder are read", async () => {
    const folder = deferred();
    core.answer("data_folder_boot", () => folder.promise);
    boot();
    await screen.findByRole("status");
    expect(screen.getByRole("status").textContent).toBe("Preparando el espacio de trabajo…");
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 20));
    });
    expect(usePreferencesStatus.getState().ready).toBe(true);
    expect(document.querySelector(".vlx-wizard")).toBeNull();
    await act(async () => folder.resolve({ status: "unselected" }));
    await screen.findByText("Te damos la bienvenida a Veltrix");
    // The splash's copy covers the first screen while it fades out.
    expect(document.querySelector(".vlx-splash-cover")).not.toBeNull();
  });

  it("a recovery reason shows the recovery screen with its text, never the wizard", async () => {
    core.answer("data_folder_boot", () => ({ status: "recovery_required", reason: "clone_changed" }));
    core.answer("pending_repository_change", () => null);
    boot();
    await screen.findByText(/Esta carpeta o su directorio .git fue reemplazado/);
    expect(screen.queryByText("Te damos la bienvenida a Veltrix")).toBeNull();
  });

  it("a valid mounted folder shows the workspace at /, in the saved language", async () => {
    mounted();
    core.disk.set("ui-prefs.json", {
      prefs: { sidebar: { metricsOpen: false }, divider: {}, lastNavigated: null, openLog: [], language: "en" },
    });
    boot();
    await screen.findByText("Compose reusable prompts and Claude Code configuration for LLM workflows");
    expect(screen.getByRole("link").textContent).toBe("New here? Learn what each type is →");
    expect(screen.getByRole("button", { name: "New" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "New document" })).toBeTruthy();
  });

  it("the route /pr shows my pull requests", async () => {
    mounted();
    boot("/pr");
    await vi.waitFor(() => expect(document.querySelector(".vlx-my-prs")).not.toBeNull());
  });

  it("the route /pr/12 shows the pull request's detail page", async () => {
    mounted();
    boot("/pr/12");
    await vi.waitFor(() => expect(document.querySelector(".vlx-pr-detail-page")).not.toBeNull());
  });

  it("the route /pr/new shows the composer", async () => {
    mounted();
    boot("/pr/new");
    await vi.waitFor(() => expect(document.querySelector(".vlx-composer-page")).not.toBeNull());
  });

  it.each([
    ["/dashboard/flow", "/dashboard/flow"],
    ['{"kind":"prompt","slug":"review"}', "/editor/%7B%22kind%22%3A%22prompt%22%2C%22slug%22%3A%22review%22%7D"],
  ])("reopens the last place %s once the preferences are ready", async (lastNavigated, path) => {
    mounted();
    core.answer("list", () => [
      { id: { kind: "prompt", slug: "review" }, kind: "prompt", slug: "review", title: "Review", description: "", context_tag: null, tags: [], featured: false, draft: false, category: null },
    ]);
    core.answer("get_navigation_preferences", () => ({ divider: {}, lastNavigated, openLog: [] }));
    const router = boot();
    await vi.waitFor(() => expect(router.state.location.pathname).toBe(path));
    router.navigate({ to: "/" });
    await vi.waitFor(() => expect(router.state.location.pathname).toBe("/"));
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(router.state.location.pathname).toBe("/");
  });

  it.each(["/dashboard/widget", "/nowhere"])("%s leads to /", async (path) => {
    mounted();
    const router = boot(path);
    await screen.findByText("Componé prompts reutilizables y configuración de Claude Code para flujos de trabajo con LLM");
    expect(router.state.location.pathname).toBe("/");
  });
});
