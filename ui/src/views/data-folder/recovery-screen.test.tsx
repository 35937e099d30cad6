// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import { useLanguageStore } from "../../catalogue/language-store";
import { page } from "../../ipc/shell";
import { createQueryClient } from "../../query/client";
import { useDataFolderStatusStore, type RecoveryReason } from "../../stores/data-folder-status";
import { usePreferencesStatus } from "../../stores/preferences-status";
import { resetPreferencesForTests } from "../../stores/preferences";
import { fakeCore, refusal, type FakeCore } from "../../testing/fake-core";
import { recoveryTexts } from "./recovery-texts";
import { RecoveryScreen } from "./recovery-screen";

let core: FakeCore;
let reloads: number;

beforeEach(() => {
  resetPreferencesForTests();
  // A failed boot load: the pause runs the operation at once.
  usePreferencesStatus.setState({ ready: true, issue: "load" });
  useLanguageStore.setState({ language: "en" });
  useDataFolderStatusStore.setState({ ready: true, valid: false, path: "/data", lastError: null, recovery: null });
  core = fakeCore();
  core.answer("pending_repository_change", () => null);
  reloads = 0;
  vi.spyOn(page, "reload").mockImplementation(() => void (reloads += 1));
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function mount(reason: RecoveryReason) {
  useDataFolderStatusStore.setState({ recovery: reason });
  render(
    <QueryClientProvider client={createQueryClient()}>
      <RecoveryScreen reason={reason} />
    </QueryClientProvider>,
  );
}

describe("the recovery screen", () => {
  it.each(Object.keys(recoveryTexts) as RecoveryReason[])("for %s reads the pending change unless only a reload helps", async (reason) => {
    mount(reason);
    await screen.findByText(reason === "reload_required" ? "Reload Veltrix" : "Retry");
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(core.calls("pending_repository_change")).toHaveLength(reason === "reload_required" ? 0 : 1);
    expect(screen.getByRole("alert").textContent).not.toBe("");
  });

  it.each([
    ["changed", "The data repository changed. Reload Veltrix before continuing.", "Reload Veltrix"],
    ["storage", "We couldn't read the saved repository selection. Restore access to the profile and retry.", "Retry"],
    ["unavailable", "We couldn't check for a pending repository change. Retry when Veltrix is available.", "Retry"],
  ])("a pending-change read failing with %s says so", async (reason, text, button) => {
    core.answer("pending_repository_change", () => Promise.reject(reason));
    mount("clone_unavailable");
    await screen.findByText(text);
    expect(screen.getByRole("button", { name: button })).toBeTruthy();
  });

  it.each(["storage", "unavailable"])("keeps the reason's text when the pending read fails (%s) on the same damaged selection file", async (failure) => {
    core.answer("pending_repository_change", () => Promise.reject(failure));
    mount("invalid");
    await screen.findByText(/The saved selection in data-folder.json is damaged or incomplete./);
    expect(screen.getByRole("button", { name: "Retry" })).toBeTruthy();
  });

  it("a pending change shows its destination, and its Retry recovers and reloads", async () => {
    core.answer("pending_repository_change", () => "/data-two");
    core.answer("recover_repository_change", () => ({ kind: "activated", path: "/data-two" }));
    mount("activation_required");
    await screen.findByText("The new repository is selected but activation needs recovery. Retry to finish loading it.");
    expect(screen.getByText("/data-two")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    await vi.waitFor(() => expect(reloads).toBe(1));
    expect(core.calls("recover_repository_change")).toHaveLength(1);
  });

  it("a pending recovery refused as stale offers only a reload", async () => {
    core.answer("pending_repository_change", () => "/data-two");
    core.answer("recover_repository_change", () => Promise.reject(refusal("stale")));
    mount("activation_required");
    await screen.findByText("/data-two");
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    await screen.findByText("The data repository changed. Reload Veltrix before continuing.");
    expect(screen.getByRole("button", { name: "Reload Veltrix" })).toBeTruthy();
    expect(reloads).toBe(0);
  });
});
