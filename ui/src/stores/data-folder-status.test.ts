import { beforeEach, describe, expect, it } from "vitest";
import { fakeCore, refusal, type FakeCore } from "../testing/fake-core";
import { readDataFolderStatus } from "./data-folder-status";

let core: FakeCore;
beforeEach(() => {
  core = fakeCore();
});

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
