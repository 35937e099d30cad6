import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { page } from "../ipc/shell";
import { fakeCore, refusal, type FakeCore } from "../testing/fake-core";
import { reactivate, readDataFolderStatus, retryRecovery, useDataFolderStatusStore, type RecoveryReason } from "./data-folder-status";

let core: FakeCore;
let reloads: number;
beforeEach(() => {
  core = fakeCore();
  reloads = 0;
  vi.spyOn(page, "reload").mockImplementation(() => void (reloads += 1));
  useDataFolderStatusStore.setState({ ready: true, valid: false, path: "/data", lastError: null, recovery: "invalid_folder" });
});
afterEach(() => vi.restoreAllMocks());

const structural = { status: "structural_fail", reason: "not_a_git_clone", detail: "/data" };

describe("the first reading of the data folder", () => {
  it.each([
    ["unselected", { status: "unselected" }, null, { valid: false, path: null, recovery: null }],
    [
      "recovery required",
      { status: "recovery_required", reason: "unreadable" },
      null,
      { valid: false, path: null, recovery: "unreadable" },
    ],
    [
      "selected and mounted",
      { status: "selected", path: "/data", mounted: true },
      { status: "ok", repo_url: "https://github.test/acme/veldata.git" },
      { valid: true, path: "/data", recovery: null, lastError: null },
    ],
    [
      "selected, valid, not mounted",
      { status: "selected", path: "/data", mounted: false },
      { status: "ok", repo_url: "https://github.test/acme/veldata.git" },
      { valid: false, path: "/data", recovery: "activation_required" },
    ],
    [
      "selected but no longer valid",
      { status: "selected", path: "/data", mounted: true },
      structural,
      { valid: false, path: "/data", recovery: "invalid_folder", lastError: structural },
    ],
  ])("%s", async (_, boot, validation, status) => {
    core.answer("data_folder_boot", () => boot);
    core.answer("validate_data_folder", () => validation);
    expect(await readDataFolderStatus()).toMatchObject({ ready: true, lastError: null, ...status });
    expect(core.calls("validate_data_folder").map((call) => call.args)).toEqual(validation ? [{ path: "/data" }] : []);
  });

  it.each([
    ["the boot fails", () => Promise.reject("down"), null, null, "unavailable"],
    ["the validation fails", { status: "selected", path: "/data", mounted: true }, () => Promise.reject("git"), "/data", "unavailable"],
    ["the page is stale", { status: "selected", path: "/data", mounted: true }, () => Promise.reject(refusal("stale")), "/data", "reload_required"],
    ["the folder is changing", () => Promise.reject(refusal("busy")), null, null, "unavailable"],
  ])("never reads as the wizard when %s", async (_, boot, validation, path, recovery) => {
    core.answer("data_folder_boot", typeof boot === "function" ? boot : () => boot);
    if (validation) core.answer("validate_data_folder", validation);
    expect(await readDataFolderStatus()).toEqual({ ready: true, valid: false, path, lastError: null, recovery });
  });
});

const OK = { status: "ok", repo_url: "https://github.test/acme/veldata.git" };
const mountedBoot = { status: "selected", path: "/data", mounted: true };
const unmountedBoot = { status: "selected", path: "/data", mounted: false };

describe("the recovery retry", () => {
  it.each<[string, RecoveryReason, unknown, boolean, Partial<ReturnType<typeof useDataFolderStatusStore.getState>> | null]>([
    ["activation required: remounts and reloads", "activation_required", unmountedBoot, true, null],
    ["a folder valid again after invalid_folder is remounted", "invalid_folder", mountedBoot, true, null],
    ["a folder valid again after activation_failed is remounted", "activation_failed", mountedBoot, true, null],
    ["clone_changed found valid and mounted returns to the workspace", "clone_changed", mountedBoot, false, { valid: true, recovery: null }],
    ["another reason shows its own text", "unreadable", { status: "recovery_required", reason: "clone_unavailable" }, false,
      { valid: false, recovery: "clone_unavailable" }],
  ])("%s", async (_, shown, boot, remounts, status) => {
    core.answer("data_folder_boot", () => boot);
    core.answer("validate_data_folder", () => OK);
    core.answer("remount_workspace", () => null);
    await retryRecovery(shown, () => true);
    expect(core.calls("remount_workspace").map((call) => call.args)).toEqual(remounts ? [{ repoRoot: "/data" }] : []);
    expect(reloads).toBe(remounts ? 1 : 0);
    if (status) expect(useDataFolderStatusStore.getState()).toMatchObject(status);
  });

  it.each([
    ["a stale refusal", () => Promise.reject(refusal("stale")), "reload_required"],
    ["any other failure", () => Promise.reject("remount failed"), "activation_failed"],
  ])("a remount failing with %s leaves the screen on %s", async (_, remount, recovery) => {
    core.answer("data_folder_boot", () => unmountedBoot);
    core.answer("validate_data_folder", () => OK);
    core.answer("remount_workspace", remount);
    await retryRecovery("activation_required", () => true);
    expect(useDataFolderStatusStore.getState()).toMatchObject({ valid: false, path: "/data", recovery });
    expect(reloads).toBe(0);
  });

  it("refuses a re-activation from a screen that has gone, before and after the remount", async () => {
    core.answer("remount_workspace", () => null);
    await expect(reactivate("/data", () => false)).rejects.toThrow("Recovery screen closed");
    expect(core.calls("remount_workspace")).toHaveLength(0);
    let shown = true;
    core.answer("remount_workspace", () => void (shown = false));
    await expect(reactivate("/data", () => shown)).rejects.toThrow("Recovery screen closed");
    expect(reloads).toBe(0);
  });

  it("a screen that has gone writes no status", async () => {
    core.answer("data_folder_boot", () => mountedBoot);
    core.answer("validate_data_folder", () => OK);
    await retryRecovery("clone_changed", () => false);
    expect(useDataFolderStatusStore.getState().recovery).toBe("invalid_folder");
  });
});
