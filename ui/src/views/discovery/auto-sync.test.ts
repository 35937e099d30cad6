import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { toast } from "sonner";
import type { QueryClient } from "@tanstack/react-query";
import { queryKeys } from "../../query/keys";
import { useAutoSyncNewTargetsStore } from "../../stores/preference-stores";
import { usePreferencesStatus } from "../../stores/preferences-status";
import { useNewTargetsStore } from "../../stores/sync-targets";
import { fakeCore, type FakeCore } from "../../testing/fake-core";
import { syncTarget } from "../../testing/sync-fixtures";
import { syncViewPage } from "../../testing/sync-view";
import { autoSyncRun, startAutoSyncNewTargets } from "./auto-sync";

let core: FakeCore;
let client: QueryClient;
const candidate = (path: string, context_slug = "tools") => ({ context_slug, path, matched_url: "https://git.example.test/acme/tools.git" });

beforeEach(() => {
  core = fakeCore();
  client = syncViewPage();
  usePreferencesStatus.setState({ ready: true, issue: null });
  useAutoSyncNewTargetsStore.setState({ enabled: true });
  useNewTargetsStore.setState({ settled: new Set() });
  core.answer("record_target_auto_added", () => null);
  vi.spyOn(toast, "success");
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "debug").mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

const addedAs = (id: string) => (args: Record<string, unknown>) => ({ status: "added", ...syncTarget(id, String(args.path), { context: String(args.context) }) });

describe("automatic adding of new targets", () => {
  it("marks every path attempted before the first add, records each addition, and toasts once", async () => {
    const attempted = new Set<string>();
    const seen: string[][] = [];
    core.answer("add_target", (args) => {
      seen.push([...attempted]);
      return addedAs(`t-${String(args.path)}`)(args);
    });
    await autoSyncRun(client, [candidate("/h/a"), candidate("/h/b", "web")], attempted);
    expect(seen[0]).toEqual(["/h/a", "/h/b"]);
    expect(core.calls("add_target").map((call) => [call.args.context, call.args.path])).toEqual([["tools", "/h/a"], ["web", "/h/b"]]);
    expect(core.calls("record_target_auto_added").map((call) => call.args)).toEqual([
      { targetId: "t-/h/a", context: "tools" },
      { targetId: "t-/h/b", context: "web" },
    ]);
    expect(toast.success).toHaveBeenCalledTimes(1);
    expect(toast.success).toHaveBeenCalledWith("Auto-synced 2 new targets.");
    expect([...useNewTargetsStore.getState().settled]).toEqual(["/h/a", "/h/b"]);
  });

  it("retries a failed add at the next run, never a duplicate, and stays silent without additions", async () => {
    const attempted = new Set<string>();
    let fail = true;
    core.answer("add_target", (args) => {
      if (args.path === "/h/dup") return { status: "duplicate", context: "tools", display: "dup" };
      if (fail) throw "disk full";
      return addedAs("t1")(args);
    });
    const feed = [candidate("/h/dup"), candidate("/h/fails")];
    await autoSyncRun(client, feed, attempted);
    expect(toast.success).not.toHaveBeenCalled();
    expect([...attempted]).toEqual(["/h/dup"]);
    fail = false;
    await autoSyncRun(client, feed, attempted);
    expect(core.calls("add_target").map((call) => call.args.path)).toEqual(["/h/dup", "/h/fails", "/h/fails"]);
    expect(toast.success).toHaveBeenCalledWith("Auto-synced 1 new target.");
    await autoSyncRun(client, feed, attempted);
    expect(core.calls("add_target")).toHaveLength(3);
  });

  it("keeps going when recording an addition fails", async () => {
    core.answer("add_target", addedAs("t1"));
    core.answer("record_target_auto_added", () => {
      throw "log locked";
    });
    await autoSyncRun(client, [candidate("/h/a"), candidate("/h/b")], new Set());
    expect(core.calls("add_target")).toHaveLength(2);
    expect(toast.success).toHaveBeenCalledWith("Auto-synced 2 new targets.");
  });

  it.each([
    ["before the preferences load", { ready: false, issue: null }, true],
    ["after a load issue", { ready: true, issue: "load" as const }, true],
    ["with the preference off", { ready: true, issue: null }, false],
  ])("adds nothing %s", async (_name, status, enabled) => {
    usePreferencesStatus.setState(status);
    useAutoSyncNewTargetsStore.setState({ enabled });
    core.answer("add_target", addedAs("t1"));
    const attempted = new Set<string>();
    await autoSyncRun(client, [candidate("/h/a")], attempted);
    expect(core.calls("add_target")).toHaveLength(0);
    expect(attempted.size).toBe(0);
  });

  it("as the root's task, runs once the preferences are ready and on each feed refresh", async () => {
    usePreferencesStatus.setState({ ready: false, issue: null });
    let feed = [candidate("/h/a")];
    core.answer("list_unconfigured_candidates", () => feed);
    core.answer("add_target", addedAs("t1"));
    core.answer("list_targets", () => []);
    const stop = startAutoSyncNewTargets(client);
    await vi.waitFor(() => expect(core.calls("list_unconfigured_candidates")).toHaveLength(1));
    expect(core.calls("add_target")).toHaveLength(0);
    usePreferencesStatus.setState({ ready: true });
    await vi.waitFor(() => expect(core.calls("add_target")).toHaveLength(1));
    feed = [candidate("/h/a"), candidate("/h/b")];
    await client.invalidateQueries({ queryKey: queryKeys.unconfiguredTargets() });
    await vi.waitFor(() => expect(core.calls("add_target").map((call) => call.args.path)).toEqual(["/h/a", "/h/b"]));
    stop();
  });
});
