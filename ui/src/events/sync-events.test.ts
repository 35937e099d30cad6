import { beforeEach, describe, expect, it, vi } from "vitest";
import { QueryClient } from "@tanstack/react-query";
import { toast } from "sonner";
import { artifactKey } from "../artifacts/artifact-key";
import type { SyncEvent, SyncLogEntryDto } from "../bindings";
import { useLanguageStore } from "../catalogue/language-store";
import { frameHooks } from "../frame/hooks";
import { resetGlobalPauseForTests, useGlobalPauseStore } from "../stores/global-pause";
import { useInvalidImportsStore, useSyncLogStore } from "../stores/sync-activity";
import { useSyncConflictStore } from "../stores/sync-conflicts";
import { useCopiesInPlaceStore, useSyncStateStore } from "../stores/sync-state";
import { useGlobalChurnStore, useNewTargetsStore, useSyncDeletePendingStore } from "../stores/sync-targets";
import { deferred, fakeCore, type FakeCore } from "../testing/fake-core";
import { conflict, LINT } from "../testing/sync-fixtures";
import { handleSyncEvent, refreshSyncStateMirror, syncSnapshot } from "./sync-events";
import { useDataFolderStatusStore } from "../stores/data-folder-status";

vi.mock("sonner", () => ({ toast: { info: vi.fn(), warning: vi.fn(), error: vi.fn(), success: vi.fn() } }));

const KEY = artifactKey(LINT);
const yes = () => true;
let core: FakeCore;
let client: QueryClient;

function invalidated(): string[] {
  return vi.mocked(client.invalidateQueries).mock.calls.map(([filters]) => JSON.stringify(filters?.queryKey));
}

beforeEach(() => {
  core = fakeCore();
  client = new QueryClient();
  vi.spyOn(client, "invalidateQueries");
  vi.mocked(toast.info).mockClear();
  vi.mocked(toast.warning).mockClear();
  useLanguageStore.setState({ language: "en" });
  useSyncStateStore.setState({ states: {} });
  useCopiesInPlaceStore.setState({ copies: {} });
  useSyncConflictStore.getState().clear();
  useInvalidImportsStore.setState({ invalid: new Set() });
  useSyncLogStore.getState().clear();
  useSyncDeletePendingStore.setState({ pending: new Map() });
  useGlobalChurnStore.getState().dismiss();
  useNewTargetsStore.getState().close();
  resetGlobalPauseForTests();
});

const state = (target: string) => useSyncStateStore.getState().states[target]?.[KEY];
const at = { target_id: "t1", artifact_id: LINT };
const pending = { context: "tools", relative_path: "skills/lint/SKILL.md", artifact_id: LINT, targets: [], provider: "codex" };

// One row per kind: the event, and what it must leave behind.
const EFFECTS: [string, SyncEvent, string[], () => void][] = [
  ["cycle_completed", { kind: "cycle_completed" }, ['["synced-files"]', '["sync-targets"]'], () => {}],
  ["pushed", { kind: "pushed", ...at }, [], () => {
    expect(state("t1")).toBe("synced");
    expect(useInvalidImportsStore.getState().invalid.has(KEY)).toBe(false);
  }],
  ["output_removed", { kind: "output_removed", ...at }, [], () => expect(state("t1")).toBe("synced")],
  ["pulled", { kind: "pulled", ...at }, [], () => expect(state("t1")).toBe("synced")],
  ["push_failed", { kind: "push_failed", ...at, error: "e", transient: false }, [], () => expect(state("t1")).toBe("failed")],
  ["push_failed of a refused source", { kind: "push_failed", ...at, error: "missing field `description`", transient: false, not_deployable: true }, [], () => {
    expect(state("t1")).toBe("not_deployable");
    expect(useInvalidImportsStore.getState().reasons[artifactKey(LINT)]).toBe("missing field `description`");
  }],
  ["pushed over a changed copy", { kind: "pushed", ...at, backup: "/t/.claude/skills/lint/SKILL.md.veltrix-backup" }, [], () => {
    expect(state("t1")).toBe("synced");
    expect(vi.mocked(toast.warning).mock.calls[0]?.[0]).toContain("kept as /t/.claude/skills/lint/SKILL.md.veltrix-backup");
  }],
  ["pull_failed", { kind: "pull_failed", ...at, error: "e", transient: true }, [], () => expect(state("t1")).toBe("failed")],
  ["target_paused", { kind: "target_paused", target_id: "t1" }, ['["sync-targets"]'], () => {}],
  ["target_resumed", { kind: "target_resumed", target_id: "t1" }, ['["sync-targets"]'], () => {}],
  ["target_reconfigured", { kind: "target_reconfigured", target_id: "t1" }, ['["sync-targets"]'], () => {}],
  ["target_repository_failed", { kind: "target_repository_failed", target_id: "t1", error: "e" }, ['["sync-targets"]'], () => {}],
  ["target_repository_recovered", { kind: "target_repository_recovered", target_id: "t1" }, ['["sync-targets"]'], () => {}],
  ["global_pause_changed", { kind: "global_pause_changed", paused: true }, ['["sync-targets"]'], () => expect(useGlobalPauseStore.getState().paused).toBe(true)],
  ["memory_migrated", { kind: "memory_migrated", path: "m", outcome: "dropped" },
    ['["artifacts"]', '["memory-meta"]', '["pr","memory-meta-status"]', '["ownership-notice"]'],
    () => expect(frameHooks.requestExternalEditRefresh).toHaveBeenCalledOnce()],
  ["target_auto_added", { kind: "target_auto_added", target_id: "t1", context: "tools" }, ['["sync-targets"]', '["artifacts"]'], () => {}],
  ["target_auto_removed", { kind: "target_auto_removed", target_id: "t1", context: "tools", path: "/w/a" }, ['["sync-targets"]', '["artifacts"]'], () => {
    expect(useSyncStateStore.getState().states.t1).toBeUndefined();
    expect(toast.info).toHaveBeenCalledWith("Sync target removed. /w/a was deleted and its worktree is gone from git.");
  }],
  ["target_released", { kind: "target_released", target_id: "t1", context: "tools", path: "/w/a", requested_by: "c" }, ['["sync-targets"]', '["artifacts"]'], () => {
    expect(useSyncStateStore.getState().states.t1).toBeUndefined();
    expect(toast.info).toHaveBeenCalledWith("Sync target released. Corvane is deleting or renaming /w/a.");
  }],
  ["target_registered", { kind: "target_registered", target_id: "t2", context: "tools", path: "/w/n", requested_by: "c" }, ['["sync-targets"]', '["artifacts"]'], () => {
    expect(toast.info).toHaveBeenCalledWith("Sync target registered · /w/n");
  }],
  ["target_unregistered", { kind: "target_unregistered", target_id: "t1", context: "tools", path: "/w/a", requested_by: "c" }, ['["sync-targets"]', '["artifacts"]'], () => {
    expect(useSyncStateStore.getState().states.t1).toBeUndefined();
    expect(toast.info).toHaveBeenCalledWith("Sync target unregistered · /w/a");
  }],
  ["delete_pending", { kind: "delete_pending", pending }, [], () => expect([...useSyncDeletePendingStore.getState().pending.keys()]).toEqual(["tools|codex|skills/lint/SKILL.md"])],
  ["provider_eclipsed", { kind: "provider_eclipsed", eclipsed: { provider: "codex", context: "tools", relative_path: "AGENTS.md", deployed_relative_path: "AGENTS.md", target_id: "t1", override_relative_path: "AGENTS.override.md" } }, [], () => {
    expect(Object.keys(useSyncConflictStore.getState().eclipsed)).toEqual(["codex|tools|t1|AGENTS.md"]);
  }],
  ["provider_doc_chain_large", { kind: "provider_doc_chain_large", provider: "codex", context: "tools", target_id: "t1", total_bytes: 33_000, limit_bytes: 32_768 }, [], () => {
    expect(toast.warning).toHaveBeenCalledWith("The deployed AGENTS.md chain is at 32 KiB of Codex's 32 KiB budget (project_doc_max_bytes). The tail will be truncated.");
  }],
  ["target_auto_paused", { kind: "target_auto_paused", target_id: "t1", relative_path: "a.md", cycles: 3 }, ['["sync-targets"]'], () => {
    expect(toast.warning).toHaveBeenCalledWith("Auto-paused a target. a.md kept re-syncing, a likely tug-of-war with another tool. Resume it once sorted.");
  }],
  ["imported_invalid", { kind: "imported_invalid", context: "tools", relative_path: "x", artifact_id: LINT }, [], () => expect(useInvalidImportsStore.getState().invalid.has(KEY)).toBe(true)],
  ["global_target_churning", { kind: "global_target_churning", relative_path: "settings.json", cycles: 6 }, [], () => {
    expect(useGlobalChurnStore.getState().warning).toEqual({ relativePath: "settings.json", cycles: 6 });
  }],
  ["initial_sync_completed changes nothing", { kind: "initial_sync_completed", target_id: "t1" }, [], () => expect(useSyncStateStore.getState().states).toEqual({})],
  ["provider_divergence changes nothing", { kind: "provider_divergence", divergence: { provider: "codex", context: "tools", relative_path: "x", deployed_relative_path: "x", artifact_id: LINT, target_id: "t1" } as never }, [], () => {}],
];

describe("handleSyncEvent", () => {
  it.each(EFFECTS)("%s", async (_, event, keys, check) => {
    frameHooks.requestExternalEditRefresh = vi.fn();
    useInvalidImportsStore.getState().add(KEY);
    handleSyncEvent(event, client, yes);
    expect(invalidated()).toEqual(keys);
    await vi.waitFor(check);
  });

  it("applies a burst of results as one change of the store, without those whose guard failed", async () => {
    let changes = 0;
    const stop = useSyncStateStore.subscribe(() => (changes += 1));
    for (let index = 0; index < 1_000; index += 1) {
      handleSyncEvent({ kind: "pushed", target_id: "t1", artifact_id: { kind: "skill", context: { kind: "named", slug: "tools" }, slug: `lint-${index}` } }, client, yes);
    }
    let live = true;
    handleSyncEvent({ kind: "pushed", target_id: "t2", artifact_id: LINT }, client, () => live);
    live = false;
    await vi.waitFor(() => expect(Object.keys(useSyncStateStore.getState().states.t1 ?? {})).toHaveLength(1_000));
    stop();
    expect(changes).toBe(1);
    expect(useSyncStateStore.getState().states.t2).toBeUndefined();
  });

  it("a target_registered settles its path in the candidates and the new-targets prompt", async () => {
    client.setQueryData(["unconfigured-targets"], [{ context_slug: "tools", path: "/w/n", matched_url: "u" }, { context_slug: "tools", path: "/w/o", matched_url: "u" }]);
    handleSyncEvent({ kind: "target_registered", target_id: "t2", context: "tools", path: "/w/n", requested_by: "c" }, client, yes);
    await vi.waitFor(() => expect(useNewTargetsStore.getState().settled.has("/w/n")).toBe(true));
    expect(client.getQueryData<{ path: string }[]>(["unconfigured-targets"])?.map((row) => row.path)).toEqual(["/w/o"]);
  });

  it("removes pending deletions by key, and every one of a context whose targets were kept", () => {
    handleSyncEvent({ kind: "delete_pending", pending }, client, yes);
    handleSyncEvent({ kind: "delete_pending", pending: { ...pending, relative_path: "b", provider: null } }, client, yes);
    handleSyncEvent({ kind: "delete_pending", pending: { ...pending, context: "docs" } }, client, yes);
    handleSyncEvent({ kind: "delete_resolved", context: "tools", relative_path: "b", artifact_id: LINT }, client, yes);
    expect([...useSyncDeletePendingStore.getState().pending.keys()]).toEqual(["tools|codex|skills/lint/SKILL.md", "docs|codex|skills/lint/SKILL.md"]);
    handleSyncEvent({ kind: "context_targets_kept", context: "tools", count: 1 }, client, yes);
    expect([...useSyncDeletePendingStore.getState().pending.keys()]).toEqual(["docs|codex|skills/lint/SKILL.md"]);
  });

  it("does nothing once the guard fails", () => {
    handleSyncEvent({ kind: "pushed", ...at }, client, () => false);
    handleSyncEvent({ kind: "global_pause_changed", paused: true }, client, () => false);
    expect(useSyncStateStore.getState().states).toEqual({});
    expect(useGlobalPauseStore.getState().paused).toBe(false);
    expect(invalidated()).toEqual([]);
  });
});

describe("conflict events", () => {
  const detected = (revision: number, targets: string[]): SyncEvent => ({ kind: "conflict_detected", conflict: conflict("p", targets), revision });

  it("ignore an older revision and let a newer one replace the bundle", () => {
    handleSyncEvent(detected(5, ["a"]), client, yes);
    handleSyncEvent(detected(3, ["b"]), client, yes);
    expect(useSyncConflictStore.getState().bundles["tools|p"].targets.map((target) => target.target_id)).toEqual(["a"]);
    expect(state("b")).toBeUndefined();
    handleSyncEvent(detected(6, ["b"]), client, yes);
    expect(useSyncConflictStore.getState().bundles["tools|p"].targets.map((target) => target.target_id)).toEqual(["b"]);
    expect(useSyncConflictStore.getState().backendRevisions["tools|p"]).toBe(6);
  });

  it("a resolution keeps a target of another pending conflict of the artifact in conflict, and a failure failed", () => {
    handleSyncEvent({ kind: "conflict_detected", conflict: conflict("p", ["a", "b"]), revision: 1 }, client, yes);
    handleSyncEvent({ kind: "conflict_detected", conflict: conflict("q", ["b"]), revision: 1 }, client, yes);
    // Queued for the end of the task: the resolution must still see it.
    handleSyncEvent({ kind: "push_failed", target_id: "c", artifact_id: LINT, error: "e", transient: false }, client, yes);
    handleSyncEvent({
      kind: "conflict_resolved", context: "tools", relative_path: "p", artifact_id: LINT, data_changed: false, revision: 2,
      target_states: [{ target_id: "a", state: "synced" }, { target_id: "b", state: "synced" }, { target_id: "c", state: "synced" }],
    }, client, yes);
    expect([state("a"), state("b"), state("c")]).toEqual(["synced", "conflict", "failed"]);
    expect(Object.keys(useSyncConflictStore.getState().bundles)).toEqual(["tools|q"]);
  });
});

describe("the sync mirror refresh", () => {
  const status = (rows: [string, string][], inPlace: readonly string[] = []) =>
    rows.map(([target_id, state]) => ({ target_id, artifact_id: LINT, state, copy_in_place: inPlace.includes(target_id) }));

  it("keeps where the core records a copy in place, and replaces it whole with each refresh", async () => {
    core.answer("sync_status", () => status([["a", "not_deployable"], ["b", "not_deployable"]], ["a"]));
    core.answer("sync_conflict_index", () => []);
    await refreshSyncStateMirror(yes);
    expect(useCopiesInPlaceStore.getState().copies).toEqual({ a: new Set([artifactKey(LINT)]) });
    core.answer("sync_status", () => status([["b", "synced"]], ["b"]));
    await refreshSyncStateMirror(yes);
    expect(useCopiesInPlaceStore.getState().copies).toEqual({ b: new Set([artifactKey(LINT)]) });
  });

  it("takes the core's states, marks conflict pairs and asks only for new or changed conflicts", async () => {
    useSyncConflictStore.getState().addConflict(conflict("kept", ["k"]), 4);
    core.answer("sync_status", () => status([["a", "synced"], ["b", "failed"], ["k", "synced"]]));
    core.answer("sync_conflict_index", () => [
      { key: { context: "tools", relative_path: "kept" }, artifact_id: LINT, target_ids: ["k"], revision: 4 },
      { key: { context: "tools", relative_path: "new" }, artifact_id: LINT, target_ids: ["a", "b"], revision: 1 },
    ]);
    core.answer("sync_pending_conflicts", () => [conflict("new", ["a", "b"])]);
    await refreshSyncStateMirror(yes);
    expect(core.calls("sync_pending_conflicts")[0].args).toEqual({ keys: [{ context: "tools", relative_path: "new" }] });
    expect([state("a"), state("b"), state("k")]).toEqual(["conflict", "failed", "conflict"]);
    expect(Object.keys(useSyncConflictStore.getState().bundles).sort()).toEqual(["tools|kept", "tools|new"]);
  });

  it("drops conflicts the index no longer lists, unless an event touched them meanwhile", async () => {
    useSyncConflictStore.getState().addConflict(conflict("old", ["a"]), 1);
    const answer = deferred<unknown[]>();
    core.answer("sync_status", () => []);
    core.answer("sync_conflict_index", () => answer.promise);
    const refresh = refreshSyncStateMirror(yes);
    useSyncConflictStore.getState().addConflict(conflict("fresh", ["b"]), 1);
    answer.resolve([]);
    await refresh;
    expect(Object.keys(useSyncConflictStore.getState().bundles)).toEqual(["tools|fresh"]);
  });

  it("discards its answer when a sync event arrives meanwhile, and when a newer refresh began", async () => {
    const answer = deferred<unknown[]>();
    core.answer("sync_status", () => answer.promise);
    core.answer("sync_conflict_index", () => []);
    const first = refreshSyncStateMirror(yes);
    handleSyncEvent({ kind: "push_failed", ...at, error: "e", transient: false }, client, yes);
    answer.resolve(status([["t1", "synced"]]));
    await first;
    await vi.waitFor(() => expect(state("t1")).toBe("failed"));

    const slow = deferred<unknown[]>();
    core.answer("sync_status", () => slow.promise);
    const older = refreshSyncStateMirror(yes);
    core.answer("sync_status", () => status([["t1", "pending"]]));
    await refreshSyncStateMirror(yes);
    slow.resolve(status([["t1", "synced"]]));
    await older;
    expect(state("t1")).toBe("pending");
  });
});

describe("the sync snapshot", () => {
  const entry = (n: number): SyncLogEntryDto => ({ at: `2026-01-01T00:00:0${n}Z`, context: null, event: { kind: "cycle_completed" } });

  beforeEach(() => {
    useDataFolderStatusStore.setState({ ready: true, valid: true, path: "/data" });
    core.answer("sync_status", () => []);
    core.answer("sync_conflict_index", () => []);
    core.answer("sync_eclipsed_provider_copies", () => []);
  });

  it("asks nothing while no clone is mounted, once the data folder's state is read", async () => {
    useDataFolderStatusStore.setState({ ready: false, valid: false, path: null });
    const snapshot = syncSnapshot(yes);
    useDataFolderStatusStore.setState({ ready: true });
    await snapshot;
    expect(core.calls("sync_status")).toHaveLength(0);
    expect(core.calls("get_sync_log")).toHaveLength(0);
  });

  it("replaces the log and the invalid imports when nothing changed them meanwhile", async () => {
    core.answer("get_sync_log", () => [entry(1), entry(2)]);
    core.answer("list_invalid_imports", () => [{ context: "tools", relative_path: "x", artifact_id: LINT, reason: "missing field `name`" }]);
    await syncSnapshot(yes);
    expect(useSyncLogStore.getState().entries).toHaveLength(2);
    expect([...useInvalidImportsStore.getState().invalid]).toEqual([KEY]);
    // The card's reason comes with the list, so it survives a restart of the core.
    expect(useInvalidImportsStore.getState().reasons[KEY]).toBe("missing field `name`");
  });

  it("shows an event's reason until the list's finding, which speaks for every target, replaces it", async () => {
    handleSyncEvent({ kind: "push_failed", ...at, error: "The source is invalid and was never deployed here: x", transient: false, not_deployable: true }, client, yes);
    expect(useInvalidImportsStore.getState().reasons[KEY]).toBe("The source is invalid and was never deployed here: x");
    core.answer("get_sync_log", () => []);
    core.answer("list_invalid_imports", () => [{ context: "tools", relative_path: "x", artifact_id: LINT, reason: "x" }]);
    await syncSnapshot(yes);
    expect(useInvalidImportsStore.getState().reasons[KEY]).toBe("x");
  });

  it("keeps what an event changed while it read", async () => {
    const log = deferred<unknown[]>();
    const invalid = deferred<unknown[]>();
    core.answer("get_sync_log", () => log.promise);
    core.answer("list_invalid_imports", () => invalid.promise);
    const snapshot = syncSnapshot(yes);
    useSyncLogStore.getState().setEntries([entry(9)]);
    handleSyncEvent({ kind: "pushed", ...at }, client, yes);
    useInvalidImportsStore.getState().add("other");
    log.resolve([entry(1)]);
    invalid.resolve([]);
    await snapshot;
    expect(useSyncLogStore.getState().entries).toEqual([entry(9)]);
    expect([...useInvalidImportsStore.getState().invalid]).toEqual(["other"]);
  });

  it("keeps every entry the core kept: each context's latest ones beyond the newest 200", () => {
    useSyncLogStore.getState().setEntries(Array.from({ length: 250 }, (_, n) => ({ ...entry(0), at: String(n) })));
    const entries = useSyncLogStore.getState().entries;
    expect([entries.length, entries[0].at, entries[249].at]).toEqual([250, "0", "249"]);
  });
});
