// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from "vitest";
import { toast } from "sonner";
import { artifactKey } from "../artifacts/artifact-key";
import { useLanguageStore } from "../catalogue/language-store";
import { createQueryClient } from "../query/client";
import { useActiveEditorStore } from "../stores/active-editor";
import { useDirtyStore } from "../stores/dirty";
import { useUpdateStore, type UpdatePhase } from "../stores/update";
import { deferred, fakeCore, type FakeCore } from "../testing/fake-core";
import { cancelInstall, discardAllAndInstall, proceedInstall, requestInstall, saveAllAndInstall } from "./install";
import { availabilityCheck, bootUpdateCheck, manualUpdateCheck } from "./update-check";
import { startUpdateRun, UpdatesNotConfigured } from "./update-run";

let core: FakeCore;
const A = artifactKey({ kind: "prompt", slug: "a" });
const B = artifactKey({ kind: "prompt", slug: "b" });
const UPDATE = { rid: 7, version: "2.2.0", currentVersion: "2.1.0" };

beforeEach(() => {
  sessionStorage.clear();
  useLanguageStore.setState({ language: "en" });
  useUpdateStore.setState({ phase: { kind: "idle" }, available: false, latestVersion: null, confirmOpen: false });
  useDirtyStore.setState({ dirty: new Set() });
  useActiveEditorStore.setState({ requestSave: null });
  core = fakeCore();
  core.answer("plugin:updater|check", () => UPDATE);
  core.answer("plugin:resources|close", () => null);
  core.answer("install_app_update", () => Promise.reject("download"));
  for (const method of ["success", "error"] as const) vi.spyOn(toast, method).mockImplementation(() => 0);
});

const closes = () => core.calls("plugin:resources|close").map((call) => call.args.rid);
const installs = () => core.calls("install_app_update");
const channelOf = (args: Record<string, unknown>) => Number(JSON.stringify(args.onProgress));
const phases = () => {
  const heard: UpdatePhase[] = [];
  return { heard, listener: (phase: UpdatePhase) => void heard.push(phase) };
};
const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("the update run", () => {
  it("is joined by a second request: one check, one result; a new listener hears the phase at once", async () => {
    const check = deferred();
    core.answer("plugin:updater|check", () => check.promise);
    const first = phases();
    const second = phases();
    const one = startUpdateRun(first.listener, "startup");
    const two = startUpdateRun(second.listener, "startup");
    expect(second.heard).toEqual([{ kind: "checking" }]);
    check.resolve(null);
    expect(await one).toEqual({ kind: "no-update" });
    expect(await two).toEqual({ kind: "no-update" });
    expect(core.calls("plugin:updater|check")).toHaveLength(1);
    expect(first.heard).toEqual([{ kind: "checking" }, { kind: "done" }]);
  });

  it("an install asked while checking moves every listener to the download at 0", async () => {
    const check = deferred();
    core.answer("plugin:updater|check", () => check.promise);
    const boot = phases();
    const user = phases();
    const run = startUpdateRun(boot.listener, "startup");
    void startUpdateRun(user.listener, "install");
    expect(boot.heard.at(-1)).toEqual({ kind: "downloading", pct: 0 });
    expect(user.heard).toEqual([{ kind: "downloading", pct: 0 }]);
    check.resolve(null);
    await run;
  });

  it("forwards the channel's phases, fails on a normal return, closes the handle and ignores a late message", async () => {
    let channel = 0;
    core.answer("install_app_update", async (args) => {
      channel = channelOf(args);
      core.emit(`progress:${channel}`, { kind: "downloading", pct: 40 });
      core.emit(`progress:${channel}`, { kind: "installing" });
      return null;
    });
    const run = phases();
    expect(await startUpdateRun(run.listener, "install")).toEqual({ kind: "failed" });
    expect(run.heard).toEqual([
      { kind: "downloading", pct: 0 },
      { kind: "downloading", pct: 0 },
      { kind: "downloading", pct: 40 },
      { kind: "installing" },
      { kind: "done" },
    ]);
    expect(installs()[0].args.rid).toBe(7);
    expect(closes()).toEqual([7]);
    core.emit(`progress:${channel}`, { kind: "downloading", pct: 90 });
    expect(run.heard.at(-1)).toEqual({ kind: "done" });
  });

  it("starts afresh once a run ended", async () => {
    await startUpdateRun(() => {}, "install");
    await startUpdateRun(() => {}, "install");
    expect(core.calls("plugin:updater|check")).toHaveLength(2);
  });
});

describe("the checks that only ask", () => {
  it("close every handle they get and light the pill", async () => {
    await availabilityCheck();
    expect(await manualUpdateCheck()).toMatchObject({ version: "2.2.0" });
    expect(closes()).toEqual([7, 7]);
    expect(useUpdateStore.getState()).toMatchObject({ available: true, latestVersion: "2.2.0", phase: { kind: "idle" } });
    expect(installs()).toHaveLength(0);
  });

  it("tell a build without a feed apart from a failure, and light nothing", async () => {
    core.answer("plugin:updater|check", () => ({ configured: false }));
    await expect(manualUpdateCheck()).rejects.toBeInstanceOf(UpdatesNotConfigured);
    await availabilityCheck();
    expect(useUpdateStore.getState()).toMatchObject({ available: false, latestVersion: null });
  });
});

describe("the start-up run", () => {
  it("installs without asking when nothing is unsaved, and toasts a failed download", async () => {
    await bootUpdateCheck(createQueryClient());
    expect(installs()).toHaveLength(1);
    expect(useUpdateStore.getState().phase).toEqual({ kind: "done" });
    expect(vi.mocked(toast.error).mock.calls[0][0]).toBe("Couldn't install the update");
  });

  it.each([
    ["fails", () => Promise.reject("The update feed could not be reached")],
    ["finds a build without a feed", () => ({ configured: false })],
  ])("is quiet when the check itself %s", async (_case, answer) => {
    core.answer("plugin:updater|check", answer);
    await bootUpdateCheck(createQueryClient());
    expect(toast.error).not.toHaveBeenCalled();
    expect(useUpdateStore.getState().phase).toEqual({ kind: "done" });
  });

  it("asks first when an artifact is unsaved: the pill lights, the handle is closed, nothing installs", async () => {
    useDirtyStore.getState().markDirty(A);
    await bootUpdateCheck(createQueryClient());
    expect(useUpdateStore.getState()).toMatchObject({ confirmOpen: true, available: true, latestVersion: "2.2.0", phase: { kind: "done" } });
    expect(closes()).toEqual([7]);
    expect(installs()).toHaveLength(0);
    expect(toast.error).not.toHaveBeenCalled();
  });

  it("sets done only from idle", async () => {
    useUpdateStore.setState({ phase: { kind: "downloading", pct: 10 } });
    await bootUpdateCheck(createQueryClient());
    expect(core.calls("plugin:updater|check")).toHaveLength(0);
    expect(useUpdateStore.getState().phase).toEqual({ kind: "downloading", pct: 10 });
  });
});

describe("the install the user asks for", () => {
  it("with nothing to install ends done without a failure toast", async () => {
    core.answer("plugin:updater|check", () => null);
    expect(await proceedInstall()).toEqual({ kind: "no-update" });
    expect(toast.error).not.toHaveBeenCalled();
    expect(useUpdateStore.getState().phase).toEqual({ kind: "done" });
  });

  it("asks while edits are unsaved; Cancel changes nothing", () => {
    useDirtyStore.getState().markDirty(A);
    requestInstall();
    expect(useUpdateStore.getState().confirmOpen).toBe(true);
    cancelInstall();
    expect(useUpdateStore.getState().confirmOpen).toBe(false);
    expect(useDirtyStore.getState().dirtyKeys()).toEqual([A]);
    expect(core.calls("plugin:updater|check")).toHaveLength(0);
  });

  it("Discard all marks every artifact clean and proceeds", async () => {
    useDirtyStore.getState().markDirty(A);
    useDirtyStore.getState().markDirty(B);
    await discardAllAndInstall();
    expect(useDirtyStore.getState().anyDirty()).toBe(false);
    expect(installs()).toHaveLength(1);
  });

  it("Save all proceeds only once nothing is left unsaved", async () => {
    useDirtyStore.getState().markDirty(A);
    useDirtyStore.getState().markDirty(B);
    useUpdateStore.setState({ confirmOpen: true });
    useActiveEditorStore.setState({
      requestSave: async () => {
        useDirtyStore.getState().markClean(A);
        return true;
      },
    });
    expect(await saveAllAndInstall()).toBeNull();
    expect(useUpdateStore.getState().confirmOpen).toBe(true);
    expect(core.calls("plugin:updater|check")).toHaveLength(0);
    useDirtyStore.getState().markClean(B);
    await saveAllAndInstall();
    await tick();
    expect(useUpdateStore.getState().confirmOpen).toBe(false);
    expect(installs()).toHaveLength(1);
  });
});
