// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import { Toaster } from "sonner";
import { useLanguageStore } from "../../catalogue/language-store";
import { page } from "../../ipc/shell";
import { createQueryClient } from "../../query/client";
import { useDataFolderStatusStore } from "../../stores/data-folder-status";
import { applyRecord, defaultRecord } from "../../stores/preference-record";
import { useAdvancedModeStore } from "../../stores/preference-stores";
import { loadAtBoot, resetPreferencesForTests } from "../../stores/preferences";
import { usePreferencesStatus } from "../../stores/preferences-status";
import { deferred, fakeCore, refusal, type FakeCore } from "../../testing/fake-core";
import { FolderWizard } from "./folder-wizard";

const OK = { status: "ok", repo_url: "https://github.test/acme/veldata.git" };
let core: FakeCore;
let reloads: number;

beforeEach(async () => {
  resetPreferencesForTests();
  applyRecord(defaultRecord());
  usePreferencesStatus.setState({ ready: false, issue: null });
  useDataFolderStatusStore.setState({ ready: true, valid: false, path: null, lastError: null, recovery: null });
  core = fakeCore();
  core.answer("plugin:path|resolve_directory", () => "/home/me");
  core.answer("data_folder_candidate_present", () => false);
  core.answer("plugin:dialog|open", () => "/home/me/veldata");
  core.answer("validate_data_folder", () => OK);
  core.answer("set_data_folder_path", () => null);
  core.answer("remount_workspace", () => null);
  reloads = 0;
  vi.spyOn(page, "reload").mockImplementation(() => void (reloads += 1));
  vi.spyOn(console, "warn").mockImplementation(() => {});
  await loadAtBoot(createQueryClient());
  useLanguageStore.setState({ language: "en" });
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function mount() {
  render(
    <QueryClientProvider client={createQueryClient()}>
      <FolderWizard />
      <Toaster />
    </QueryClientProvider>,
  );
}

const browse = () => fireEvent.click(screen.getByRole("button", { name: "Browse for folder…" }));
const saves = () => core.calls("plugin:store|save").length;

// A preference change is written half a second later only while saving runs.
async function savingResumed(): Promise<boolean> {
  const before = saves();
  act(() => useAdvancedModeStore.getState().toggle());
  await new Promise((resolve) => setTimeout(resolve, 700));
  return saves() > before;
}

describe("the first-run wizard", () => {
  it("validates the picked folder, saves it, activates it and reloads inside the preferences pause", async () => {
    mount();
    browse();
    await vi.waitFor(() => expect(reloads).toBe(1));
    expect(core.calls("plugin:dialog|open")[0].args).toEqual({ directory: true, multiple: false, title: "Select your Veltrix data folder" });
    const order = core.calls().map((call) => call.name).filter((name) => /data_folder_path|remount|store\|save/.test(name));
    expect(order).toEqual(["plugin:store|save", "set_data_folder_path", "remount_workspace"]);
  });

  it("a refused preferences pause shows its text and sends nothing", async () => {
    usePreferencesStatus.setState({ ready: false });
    mount();
    browse();
    await screen.findByText(/We couldn't finish saving your preferences. Your folder selection hasn't changed./);
    expect(core.calls("set_data_folder_path")).toHaveLength(0);
    expect(screen.getByRole("button", { name: "Browse for folder…" }).hasAttribute("disabled")).toBe(false);
  });

  it.each([
    ["a failed save", "set_data_folder_path", () => Promise.reject("disk full"), "Couldn't save the folder: disk full", true],
    ["a stale refusal", "remount_workspace", () => Promise.reject(refusal("stale")), /Couldn't save the folder: The data repository changed/, false],
  ])("%s shows the apply failure; saving resumes unless the page is stale", async (_, command, answer, text, resumed) => {
    core.answer(command, answer);
    mount();
    browse();
    await screen.findByText(text);
    expect(reloads).toBe(0);
    expect(screen.queryByRole("button", { name: "Reload Veltrix" }) !== null).toBe(!resumed);
    expect(await savingResumed()).toBe(resumed);
  });

  it.each([[null], [42], [["/a", "/b"]]])("ignores a picker answer that is not a folder (%j)", async (answer) => {
    core.answer("plugin:dialog|open", () => answer);
    mount();
    browse();
    await vi.waitFor(() => expect(core.calls("plugin:dialog|open")).toHaveLength(1));
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(core.calls("validate_data_folder")).toHaveLength(0);
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("ignores a second click while the first is running", async () => {
    const validation = deferred();
    core.answer("validate_data_folder", () => validation.promise);
    mount();
    browse();
    browse();
    await vi.waitFor(() => expect(core.calls("validate_data_folder")).toHaveLength(1));
    browse();
    expect(core.calls("plugin:dialog|open")).toHaveLength(1);
    await act(async () => validation.resolve({ status: "structural_fail", reason: "missing_data_contexts", detail: "/x" }));
    await screen.findByText("Not an Veltrix data folder");
    expect(core.calls("set_data_folder_path")).toHaveLength(0);
  });

  it("offers the folder cloned into the home folder", async () => {
    core.answer("data_folder_candidate_present", (args) => args.path === "/home/me/VelData");
    mount();
    await screen.findByText(/We found your VelData clone at/);
    fireEvent.click(screen.getByRole("button", { name: "Use detected folder" }));
    await vi.waitFor(() => expect(reloads).toBe(1));
    expect(core.calls("set_data_folder_path")[0].args).toEqual({ path: "/home/me/VelData" });
    expect(screen.getByRole("button", { name: "Browse for a different folder…" })).toBeTruthy();
  });
});
