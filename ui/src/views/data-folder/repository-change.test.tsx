// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { QueryClientProvider, type QueryClient } from "@tanstack/react-query";
import { useLanguageStore } from "../../catalogue/language-store";
import { page } from "../../ipc/shell";
import { createQueryClient } from "../../query/client";
import { useActiveEditorStore } from "../../stores/active-editor";
import { useDataFolderStatusStore } from "../../stores/data-folder-status";
import { useDirtyStore } from "../../stores/dirty";
import { applyRecord, defaultRecord } from "../../stores/preference-record";
import { loadAtBoot, resetPreferencesForTests } from "../../stores/preferences";
import { usePreferencesStatus } from "../../stores/preferences-status";
import { useRepositoryChangeDialogStore } from "../../stores/repository-change-dialog";
import { fakeCore, type FakeCore } from "../../testing/fake-core";
import { applyRepositoryChange } from "./repository-change";
import { RepositoryChangeDialog } from "./repository-change-dialog";

const A = '{"kind":"prompt","slug":"a"}';
const B = '{"kind":"prompt","slug":"b"}';
let core: FakeCore;
let client: QueryClient;
let reloads: number;

beforeEach(async () => {
  resetPreferencesForTests();
  applyRecord(defaultRecord());
  usePreferencesStatus.setState({ ready: false, issue: null });
  core = fakeCore();
  client = createQueryClient();
  await loadAtBoot(client);
  useLanguageStore.setState({ language: "en" });
  useDirtyStore.setState({ dirty: new Set() });
  useActiveEditorStore.getState().clear();
  core.answer("confirm_repository_change", () => ({ kind: "activated", path: "/b" }));
  core.answer("reload_workspace", () => null);
  reloads = 0;
  vi.spyOn(page, "reload").mockImplementation(() => void (reloads += 1));
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const dirtyKeys = () => [...useDirtyStore.getState().dirty];

describe("applying a repository change", () => {
  it.each([
    ["a refused save", async () => false, [A]],
    ["a thrown save", async () => Promise.reject(new Error("disk")), [A]],
    ["a save that leaves another editor dirty", async () => (useDirtyStore.getState().markClean(A), true), [B]],
  ])("ends with save_failed after %s, sending nothing", async (_, requestSave, left) => {
    useDirtyStore.setState({ dirty: new Set([A, B].slice(0, left[0] === B ? 2 : 1)) });
    useActiveEditorStore.getState().lend({ requestSave });
    expect(await applyRepositoryChange("id-1", "save", client)).toBe("save_failed");
    expect(core.calls("confirm_repository_change")).toHaveLength(0);
    expect(dirtyKeys()).toEqual(left);
  });

  it("ends unchanged when the preferences pause refuses, before anything is sent", async () => {
    usePreferencesStatus.setState({ ready: false });
    expect(await applyRepositoryChange("id-1", "save", client)).toBe("unchanged");
    expect(core.calls("confirm_repository_change")).toHaveLength(0);
  });

  it.each(["save", "discard"] as const)("a confirmed change with the choice %s reloads; only save asks the editor", async (choice) => {
    useDirtyStore.setState({ dirty: new Set([A]) });
    const requestSave = vi.fn(async () => (useDirtyStore.getState().markClean(A), true));
    useActiveEditorStore.getState().lend({ requestSave });
    expect(await applyRepositoryChange("id-1", choice, client)).toBe("reloading");
    expect(requestSave).toHaveBeenCalledTimes(choice === "save" ? 1 : 0);
    expect(core.calls("confirm_repository_change").map((call) => call.args)).toEqual([{ id: "id-1" }]);
    expect(dirtyKeys()).toEqual([]);
    expect(reloads).toBe(1);
  });

  it("after a lost confirmation, not_committed resumes saving, reloads the workspace, refreshes every query and keeps the edits", async () => {
    useDirtyStore.setState({ dirty: new Set([A]) });
    core.answer("confirm_repository_change", () => Promise.reject("lost"));
    core.answer("repository_change_outcome", () => ({ kind: "not_committed" }));
    const invalidate = vi.spyOn(client, "invalidateQueries");
    expect(await applyRepositoryChange("id-1", "discard", client)).toBe("unchanged");
    expect(core.calls("reload_workspace")).toHaveLength(1);
    expect(invalidate).toHaveBeenCalledWith();
    expect(dirtyKeys()).toEqual([A]);
    expect(reloads).toBe(0);
  });

  it.each([
    ["unknown", () => ({ kind: "unknown" }), "unknown", [A], 0],
    ["a failed outcome read", () => Promise.reject("down"), "unknown", [A], 0],
    ["selected", () => ({ kind: "selected", path: "/b", recovery_required: false }), "reloading", [], 1],
  ])("after a lost confirmation, %s ends %s; edits go only once the change is known committed", async (_, outcome, result, left, reloaded) => {
    useDirtyStore.setState({ dirty: new Set([A]) });
    core.answer("confirm_repository_change", () => Promise.reject("lost"));
    core.answer("repository_change_outcome", outcome);
    expect(await applyRepositoryChange("id-1", "discard", client)).toBe(result);
    expect(dirtyKeys()).toEqual(left);
    expect(reloads).toBe(reloaded);
  });
});

describe("the repository-change dialog", () => {
  function mount() {
    useDataFolderStatusStore.setState({ ready: true, valid: true, path: "/a", lastError: null, recovery: null });
    useRepositoryChangeDialogStore.setState({ open: true });
    render(
      <QueryClientProvider client={client}>
        <RepositoryChangeDialog />
      </QueryClientProvider>,
    );
  }

  it("prepares the picked clone, shows its remote and destinations, and after unknown offers only Check result", async () => {
    core.answer("plugin:dialog|open", () => "/b");
    core.answer("prepare_repository_change", () => ({
      id: "id-1",
      path: "/b",
      origin: { azure_url: "https://devops.test/DefaultCollection/acme/_git/b", owner: "acme", repo: "b", default_branch: "main" },
      target_count: 1,
    }));
    core.answer("confirm_repository_change", () => Promise.reject("lost"));
    core.answer("repository_change_outcome", () => ({ kind: "unknown" }));
    mount();
    expect(screen.getByRole("button", { name: "Change repository" }).hasAttribute("disabled")).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Choose folder" }));
    await screen.findByText("https://devops.test/DefaultCollection/acme/_git/b");
    expect(screen.getByText("1 shared destination will get its content.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Change repository" }));
    await screen.findByText(/We couldn't confirm which repository is active/);
    expect(screen.queryByRole("button", { name: "Cancel" })).toBeNull();
    expect(screen.getByRole("button", { name: "Choose folder" }).hasAttribute("disabled")).toBe(true);
    act(() => void fireEvent.keyDown(document.activeElement ?? document.body, { key: "Escape" }));
    expect(useRepositoryChangeDialogStore.getState().open).toBe(true);
    core.answer("repository_change_outcome", () => ({ kind: "selected", path: "/b", recovery_required: false }));
    fireEvent.click(screen.getByRole("button", { name: "Check result" }));
    await vi.waitFor(() => expect(reloads).toBe(1));
  });

  it("a cancelled picker leaves no preview", async () => {
    core.answer("plugin:dialog|open", () => null);
    mount();
    fireEvent.click(screen.getByRole("button", { name: "Choose folder" }));
    await vi.waitFor(() => expect(core.calls("plugin:dialog|open")).toHaveLength(1));
    expect(core.calls("prepare_repository_change")).toHaveLength(0);
    expect(screen.getByRole("button", { name: "Change repository" }).hasAttribute("disabled")).toBe(true);
  });
});
