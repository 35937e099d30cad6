import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { QueryClient, type QueryKey } from "@tanstack/react-query";
import { toast } from "sonner";
import { artifactKey } from "../artifacts/artifact-key";
import type { PrEvent, PrLogEntryDto, PrSummaryDto } from "../bindings";
import { useLanguageStore } from "../catalogue/language-store";
import { useForcedResolutionStore } from "../stores/forced-resolution";
import { usePrActivityStore } from "../stores/pr-activity";
import { usePrRuntimeStore, usePublishableStore } from "../stores/pr-runtime";
import { resetRepositorySession, useRepositorySessionStore } from "../stores/repository-session";
import { answerSignedIn, deferred, fakeCore, SIGNED_IN_USER, type FakeCore } from "../testing/fake-core";
import { externalEditRefresher, firstRequestWins, handlePrEvent, prSnapshot } from "./pr-events";

vi.mock("sonner", () => ({ toast: Object.assign(vi.fn(), { success: vi.fn(), error: vi.fn(), dismiss: vi.fn() }) }));

let core: FakeCore;
let client: QueryClient;
let invalidated: QueryKey[];
const live = () => true;

beforeEach(async () => {
  core = fakeCore();
  answerSignedIn(core);
  resetRepositorySession();
  await useRepositorySessionStore.getState().hydrate();
  usePrRuntimeStore.getState().clear();
  usePublishableStore.getState().clear();
  useForcedResolutionStore.getState().clear();
  usePrActivityStore.getState().clear();
  core.answer("get_pr_log", () => []);
  useLanguageStore.setState({ language: "en" });
  client = new QueryClient();
  invalidated = [];
  vi.spyOn(client, "invalidateQueries").mockImplementation(async (filters) => {
    invalidated.push(filters!.queryKey!);
  });
  vi.mocked(toast).mockClear();
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("pull-request events", () => {
  it.each<[PrEvent, QueryKey[]]>([
    [{ kind: "setup_complete", user: SIGNED_IN_USER }, [["pr"]]],
    [{ kind: "setup_cleared" }, [["pr"], ["artifacts"]]],
    [{ kind: "setup_interrupted" }, [["pr"], ["artifacts"]]],
    [{ kind: "pr_created", pr: {} as PrSummaryDto }, [["pr", "my-prs"], ["pr", "classify-dirty-ops"], ["artifacts"]]],
    [{ kind: "pr_updated", pr_number: 4, commit_count: 1 }, [["pr", "my-prs"], ["pr", "detail", 4], ["artifacts"]]],
    [{ kind: "pr_reopened", pr_number: 4, file_count: 1 }, [["pr", "my-prs"], ["artifacts"]]],
    [{ kind: "pr_polled_state_changed", pr_number: 4, old_state: null, new_state: "open" }, [["pr", "my-prs"], ["pr", "detail", 4]]],
    [{ kind: "pr_conflict_detected", artifact_id: { kind: "prompt", slug: "a" } }, [["artifacts"]]],
    [{ kind: "pr_pull_conflict", files: [] }, [["pr", "my-prs"]]],
    [
      { kind: "pr_refresh_complete", duration_ms: 5, consecutive_failures: 3 },
      [["pr", "files-in-others-prs"], ["pr", "attribution-choices"], ["pr", "my-prs"]],
    ],
    [{ kind: "pr_refreshing" }, []],
    [{ kind: "pr_push_failed", pr_number: 1, error: "e", transient: true }, []],
  ])("%j invalidates its keys", (event, keys) => {
    handlePrEvent(event, client, live);
    expect(invalidated).toEqual(keys);
  });

  it("does nothing once the guard fails", () => {
    handlePrEvent({ kind: "setup_cleared" }, client, () => false);
    expect(invalidated).toEqual([]);
    expect(useRepositorySessionStore.getState().patValid).toBe(true);
  });

  it("sign-out and an interrupted connection clear the pull-request state; an invalidated token raises the gate", () => {
    usePrRuntimeStore.getState().hydrateMyPrs([]);
    handlePrEvent({ kind: "setup_interrupted" }, client, live);
    expect(useRepositorySessionStore.getState().probeOutcome).toBe("connection_incomplete");
    expect(usePrRuntimeStore.getState().myPrs).toBeNull();
    handlePrEvent({ kind: "setup_complete", user: SIGNED_IN_USER }, client, live);
    handlePrEvent({ kind: "auth_invalidated", reason: "401" }, client, live);
    expect(useRepositorySessionStore.getState()).toMatchObject({ patValid: false, probeOutcome: "invalid" });
    handlePrEvent({ kind: "pr_refresh_complete", duration_ms: 1, consecutive_failures: 3 }, client, live);
    expect(usePrRuntimeStore.getState().consecutivePollingFailures).toBe(3);
  });

  it("a merge shows a toast that stays until a pull brings it in, and its refresh runs once per burst with the nudge", async () => {
    vi.useFakeTimers();
    const nudge = usePrRuntimeStore.getState().reconcileNudge;
    handlePrEvent({ kind: "pr_merged", pr_number: 41 }, client, live);
    handlePrEvent({ kind: "pr_merged", pr_number: 41 }, client, live);
    expect(toast).toHaveBeenCalledWith("PR #41 merged. Pull main to sync.", { duration: Infinity, id: "pr-merged:41" });
    await vi.advanceTimersByTimeAsync(250);
    expect(invalidated).toEqual([["pr", "my-prs"], ["artifacts"]]);
    expect(usePrRuntimeStore.getState().reconcileNudge).toBe(nudge + 1);
    handlePrEvent({ kind: "pr_pull_head_advanced" }, client, live);
    expect(toast.dismiss).toHaveBeenCalledWith("pr-merged:41");
  });

  it("a closed pull request of mine marks its files closed and publishable", () => {
    const id = { kind: "prompt", slug: "review" } as const;
    core.answer("list_publishable_ids", () => []);
    usePrRuntimeStore.getState().hydrateMyPrs([{ number: 9, files: [{ artifact_id: id }] } as unknown as PrSummaryDto]);
    handlePrEvent({ kind: "pr_externally_closed", pr_number: 9 }, client, live);
    const key = artifactKey(id);
    expect(usePrRuntimeStore.getState().closedPrByArtifact).toEqual({ [key]: 9 });
    expect(usePublishableStore.getState().publishable[key]).toEqual({ operation: "update", renamed: false });
    expect(toast).toHaveBeenCalledWith("PR #9 was closed externally", { duration: Infinity });
    expect(invalidated).toEqual([["pr", "my-prs"], ["pr", "classify-dirty-ops"], ["artifacts"]]);
  });

  it.each([
    ["the list read before it", true, false],
    ["no list read yet", false, false],
    ["a list read again that is older than it", true, true],
  ])("a close seen before the list is read again still marks the files of the pull request: %s", (_, listed, staleAfter) => {
    const created = { kind: "prompt", slug: "created" } as const;
    const pending = { kind: "prompt", slug: "pending" } as const;
    core.answer("list_publishable_ids", () => []);
    if (listed) usePrRuntimeStore.getState().hydrateMyPrs([]);
    // Its creation came as an event; its pending file came with the summaries.
    handlePrEvent({ kind: "pr_created", pr: { number: 3, files: [{ artifact_id: created }] } as unknown as PrSummaryDto }, client, live);
    if (staleAfter) usePrRuntimeStore.getState().hydrateMyPrs([]);
    usePrRuntimeStore.setState((state) => ({ fileStates: { ...state.fileStates, [artifactKey(pending)]: { pendingPr: 3, lastPushedSha: null, conflict: false } } }));
    handlePrEvent({ kind: "pr_externally_closed", pr_number: 3 }, client, live);
    expect(usePrRuntimeStore.getState().closedPrByArtifact).toEqual({ [artifactKey(created)]: 3, [artifactKey(pending)]: 3 });
  });

  it("the pull's events settle it, zero the behind-main counts and drop merged pull requests", () => {
    client.setQueryData(["pr", "my-prs"], [{ number: 1, state: "open" }, { number: 2, state: "merged_pending_pull" }]);
    client.setQueryData(["pr", "behind-main"], { file_count: 3, commit_count: 2 });
    handlePrEvent({ kind: "pr_pull_started" }, client, live);
    expect(usePrRuntimeStore.getState().pullInFlight).toBe(true);
    handlePrEvent({ kind: "pr_pull_head_advanced" }, client, live);
    expect(client.getQueryData<PrSummaryDto[]>(["pr", "my-prs"])!.map((pr) => pr.number)).toEqual([1]);
    expect(client.getQueryData(["pr", "behind-main"])).toEqual({ file_count: 0, commit_count: 0 });
    useForcedResolutionStore.getState().setPullBlocked([{ relative_path: "a.md", hard_invalid: false, main_changed: true, you_changed: true, invalid_reason: null }]);
    handlePrEvent({ kind: "pr_pull_completed", merged_prs: [] }, client, live);
    expect(usePrRuntimeStore.getState().pullInFlight).toBe(false);
    expect(useForcedResolutionStore.getState().pullBlocked).toEqual([]);
  });

  it("a realigned main shows the count's plural", () => {
    handlePrEvent({ kind: "pr_pull_realigned", from_sha: "a", twin_sha: "b", dropped_commits: 1 }, client, live);
    expect(toast).toHaveBeenCalledWith("main was rewritten on the remote; your copy was realigned (1 commit replaced).");
  });
});

describe("the snapshot", () => {
  const SNAPSHOT_KEYS = [["pr", "my-prs"], ["pr", "files-in-others-prs"], ["pr", "attribution-choices"], ["pr", "behind-main"], ["artifacts"]];

  it("always invalidates its keys, even when the session read fails", async () => {
    core.answer("get_repository_session_snapshot", () => Promise.reject("down"));
    await expect(prSnapshot(client, live)).rejects.toThrow("down");
    expect(invalidated).toEqual(SNAPSHOT_KEYS);
  });

  it("clears the pull-request state when the snapshot shows another account", async () => {
    usePrRuntimeStore.getState().hydrateMyPrs([]);
    core.answer("get_repository_session_snapshot", () => ({ status: "confirmed", user: { login: "bob", avatar_url: "b", account_id: "7" } }));
    await prSnapshot(client, live);
    expect(useRepositorySessionStore.getState().user?.login).toBe("bob");
    expect(usePrRuntimeStore.getState().myPrs).toBeNull();
  });

  const logEntry = (second: number): PrLogEntryDto => ({
    at: `2026-03-01T10:${String(Math.floor(second / 60)).padStart(2, "0")}:${String(second % 60).padStart(2, "0")}Z`,
    event: { kind: "pr_closed", pr_number: second },
    context_summary: "",
  });

  it("fills the activity from the log, keeping the newest 200 of 201", async () => {
    const log = Array.from({ length: 201 }, (_, index) => logEntry(index));
    core.answer("get_pr_log", () => log);
    await prSnapshot(client, live);
    const entries = usePrActivityStore.getState().entries;
    expect(entries).toHaveLength(200);
    expect(entries[0]).toEqual(log[1]);
    expect(entries[199]).toEqual(log[200]);
  });

  it("leaves the activity alone when it changed while the log was read, or the guard failed", async () => {
    usePrActivityStore.getState().setEntries([logEntry(1)]);
    const read = deferred<PrLogEntryDto[]>();
    core.answer("get_pr_log", () => read.promise);
    const snapshot = prSnapshot(client, live);
    usePrActivityStore.getState().clear();
    read.resolve([logEntry(2), logEntry(3)]);
    await snapshot;
    expect(usePrActivityStore.getState().entries).toEqual([]);

    core.answer("get_pr_log", () => [logEntry(4)]);
    let alive = true;
    const ended = prSnapshot(client, () => alive);
    alive = false;
    await ended;
    expect(usePrActivityStore.getState().entries).toEqual([]);
  });

  it("reports a failed log read after the session is applied and the keys invalidated", async () => {
    usePrActivityStore.getState().setEntries([logEntry(1)]);
    core.answer("get_pr_log", () => Promise.reject("log down"));
    await expect(prSnapshot(client, live)).rejects.toThrow("log down");
    expect(invalidated).toEqual(SNAPSHOT_KEYS);
    expect(usePrActivityStore.getState().entries).toEqual([logEntry(1)]);
  });

  it("keeps the state when the snapshot is the same account", async () => {
    usePrRuntimeStore.getState().hydrateMyPrs([]);
    await prSnapshot(client, live);
    expect(usePrRuntimeStore.getState().myPrs).toEqual([]);
  });
});

describe("the debounced refreshes", () => {
  it("first request wins while its guard holds; a failed guard lets the next restart the timer", async () => {
    vi.useFakeTimers();
    const runs: string[] = [];
    const request = firstRequestWins((guard) => runs.push(guard.name));
    let firstAlive = true;
    const first = Object.defineProperty(() => firstAlive, "name", { value: "first" });
    const second = Object.defineProperty(() => true, "name", { value: "second" });
    request(first);
    await vi.advanceTimersByTimeAsync(200);
    request(second);
    await vi.advanceTimersByTimeAsync(50);
    expect(runs).toEqual(["first"]);
    request(first);
    firstAlive = false;
    await vi.advanceTimersByTimeAsync(100);
    request(second);
    await vi.advanceTimersByTimeAsync(249);
    expect(runs).toEqual(["first"]);
    await vi.advanceTimersByTimeAsync(1);
    expect(runs).toEqual(["first", "second"]);
  });

  it("the external-edit refresh waits for quiet, at most 15 s, and two requests during a run give one follow-up", async () => {
    vi.useFakeTimers();
    const running: ReturnType<typeof deferred>[] = [];
    const refresher = externalEditRefresher(() => {
      const run = deferred();
      running.push(run);
      return run.promise as Promise<void>;
    });
    for (let elapsed = 0; elapsed < 15_000; elapsed += 1_500) {
      refresher.request(live);
      await vi.advanceTimersByTimeAsync(1_500);
    }
    expect(running).toHaveLength(1);
    refresher.request(live);
    refresher.request(live);
    running[0].resolve(undefined);
    await vi.advanceTimersByTimeAsync(0);
    expect(running).toHaveLength(2);
    running[1].resolve(undefined);
    await vi.advanceTimersByTimeAsync(20_000);
    expect(running).toHaveLength(2);
  });
});
