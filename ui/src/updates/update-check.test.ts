// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from "vitest";
import { createQueryClient } from "../query/client";
import { useUpdateStore } from "../stores/update";
import { deferred, fakeCore, TOKEN, type FakeCore } from "../testing/fake-core";
import { availabilityCheck, BOOT_UPDATE_MARKER, bootUpdateCheck } from "./update-check";

const PROCESS = TOKEN.split("/")[0];
let core: FakeCore;

beforeEach(() => {
  sessionStorage.clear();
  useUpdateStore.setState({ phase: { kind: "idle" }, available: false, latestVersion: null });
  core = fakeCore();
  core.answer("plugin:updater|check", () => ({ configured: false }));
});

const checks = () => core.calls("plugin:updater|check").length;

describe("the boot update check", () => {
  it("asks the updater once per process and ends done, even when the check fails", async () => {
    await bootUpdateCheck(createQueryClient());
    expect(checks()).toBe(1);
    expect(sessionStorage.getItem(BOOT_UPDATE_MARKER)).toBe(PROCESS);
    expect(useUpdateStore.getState().phase).toEqual({ kind: "done" });
  });

  it("after a reload of the same process asks nothing and ends done", async () => {
    sessionStorage.setItem(BOOT_UPDATE_MARKER, PROCESS);
    await bootUpdateCheck(createQueryClient());
    expect(checks()).toBe(0);
    expect(useUpdateStore.getState().phase).toEqual({ kind: "done" });
  });

  it("of another process asks again", async () => {
    sessionStorage.setItem(BOOT_UPDATE_MARKER, "ffffffff-0123-4567-89ab-0123456789ab");
    await bootUpdateCheck(createQueryClient());
    expect(checks()).toBe(1);
  });

  it.each(["not a token", 12, "0123ABCD-0123-4567-89AB-0123456789AB/1"])("with the token %j ends done without asking", async (token) => {
    core.answer("repository_context", () => token);
    await bootUpdateCheck(createQueryClient());
    expect(checks()).toBe(0);
    expect(sessionStorage.getItem(BOOT_UPDATE_MARKER)).toBeNull();
    expect(useUpdateStore.getState().phase).toEqual({ kind: "done" });
  });

  it("a second start on the page waits for the running check instead of asking again", async () => {
    const answer = deferred();
    core.answer("plugin:updater|check", () => answer.promise);
    const first = bootUpdateCheck(createQueryClient());
    await new Promise((resolve) => setTimeout(resolve, 0));
    let secondDone = false;
    const second = bootUpdateCheck(createQueryClient()).then(() => (secondDone = true));
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(secondDone).toBe(false);
    answer.resolve(null);
    await Promise.all([first, second]);
    expect(checks()).toBe(1);
  });
});

describe("the availability check", () => {
  it.each([
    ["an update", () => ({ version: "2.2.0", rid: 7 }), true, "2.2.0"],
    ["none", () => null, false, null],
    ["a failure", () => Promise.reject("no"), false, null],
  ])("stores %s", async (_, answer, available, latestVersion) => {
    core.answer("plugin:updater|check", answer);
    await availabilityCheck();
    expect(useUpdateStore.getState()).toMatchObject({ available, latestVersion, phase: { kind: "idle" } });
  });
});
