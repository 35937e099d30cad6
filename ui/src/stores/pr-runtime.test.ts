import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { artifactKey } from "../artifacts/artifact-key";
import type { ArtifactIdDto, ArtifactSummary, PrSummaryDto } from "../bindings";
import { deferred, fakeCore, type FakeCore } from "../testing/fake-core";
import { useGitUnavailableStore } from "./git-unavailable";
import {
  deriveAndSetPublishable,
  deriveWithBackoff,
  parseRfc3339,
  prEditLock,
  usePrRuntimeStore,
  usePublishableStore,
} from "./pr-runtime";

const prompt = (slug: string): ArtifactIdDto => ({ kind: "prompt", slug });
const summary = (slug: string, pending: number | null): ArtifactSummary =>
  ({ id: prompt(slug), pr_state: pending === null ? null : { pending_pr: pending, last_pushed_sha: "s", conflict: false } }) as ArtifactSummary;
const pr = (number: number, state: PrSummaryDto["state"], created_at: string) => ({ number, state, created_at }) as PrSummaryDto;

let core: FakeCore;
beforeEach(() => {
  core = fakeCore();
  usePrRuntimeStore.getState().clear();
  usePublishableStore.getState().clear();
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("RFC 3339 times", () => {
  it.each([
    ["2026-03-01T10:00:00Z", Date.UTC(2026, 2, 1, 10)],
    ["2026-03-01T10:00:00.123Z", Date.UTC(2026, 2, 1, 10, 0, 0, 123)],
    ["2026-03-01T10:00:00.1234567Z", Date.UTC(2026, 2, 1, 10, 0, 0, 123)],
    ["2026-03-01T12:30:00+02:30", Date.UTC(2026, 2, 1, 10)],
    ["2026-03-01T07:00:00.5-03:00", Date.UTC(2026, 2, 1, 10, 0, 0, 500)],
    ["2026-03-01 10:00:00", null],
    ["yesterday", null],
    ["2026-13-01T10:00:00Z", null],
  ])("%s reads as %s", (text, expected) => {
    expect(parseRfc3339(text)).toBe(expected);
  });
});

describe("the edit lock", () => {
  const created = "2026-03-01T10:00:00.000000Z";
  const start = Date.UTC(2026, 2, 1, 10);
  const state = { pendingPr: 7, lastPushedSha: null, conflict: false };

  it("locks for five minutes after creation, then unlocks", () => {
    const mine = [pr(7, "open", created)];
    expect(prEditLock(state, mine, start + 299_000)).toEqual({ locked: true, reason: "review", unlocksAt: start + 300_000 });
    expect(prEditLock(state, mine, start + 300_000).locked).toBe(false);
  });

  it.each<[string, PrSummaryDto[] | null]>([
    ["the list is not loaded", null],
    ["the pull request is not in the list", [pr(8, "open", created)]],
    ["its time does not parse", [pr(7, "open", "soon")]],
  ])("leaves a file with a pending pull request editable when %s", (_, mine) => {
    expect(prEditLock(state, mine, start).locked).toBe(false);
  });

  it("locks a merged pull request's files with no end", () => {
    expect(prEditLock(state, [pr(7, "merged_pending_pull", created)], start + 86_400_000)).toEqual({
      locked: true,
      reason: "merged_pending_pull",
      unlocksAt: null,
    });
  });
});

describe("hydrating from the artifact summaries", () => {
  it("keeps the map and every entry when a refetch is equal, and replaces only what changed", () => {
    const store = usePrRuntimeStore.getState();
    store.hydrateFromSummaries([summary("a", 1), summary("b", null), summary("c", 2)]);
    const first = usePrRuntimeStore.getState().fileStates;
    expect(Object.keys(first)).toEqual([artifactKey(prompt("a")), artifactKey(prompt("c"))]);
    store.hydrateFromSummaries([summary("a", 1), summary("b", null), summary("c", 2)]);
    expect(usePrRuntimeStore.getState().fileStates).toBe(first);
    store.hydrateFromSummaries([summary("a", 1), summary("c", 3)]);
    const next = usePrRuntimeStore.getState().fileStates;
    expect(next[artifactKey(prompt("a"))]).toBe(first[artifactKey(prompt("a"))]);
    expect(next[artifactKey(prompt("c"))].pendingPr).toBe(3);
    store.hydrateFromSummaries([summary("a", 1)]);
    expect(Object.keys(usePrRuntimeStore.getState().fileStates)).toEqual([artifactKey(prompt("a"))]);
  });

  // A deleted command has no summary, and a skill's summary may not name the PR that
  // holds only one of its assets: the user's pull requests' files name both.
  it("counts an artifact in a pull request whenever one of its files is in the user's", () => {
    const command: ArtifactIdDto = { kind: "command", context: { kind: "named", slug: "team" }, slug: "c" };
    const skill: ArtifactIdDto = { kind: "skill", context: { kind: "named", slug: "team" }, slug: "s" };
    const file = (id: ArtifactIdDto, relative_path: string) => ({ artifact_id: id, relative_path, last_pushed_sha: "h", has_pending_update: false });
    const store = usePrRuntimeStore.getState();
    store.hydrateFromSummaries([summary("a", null), summary("b", 4)]);
    store.hydrateMyPrs([
      { ...pr(7, "open", "2026-01-01T00:00:00Z"), files: [file(command, "contexts/team/commands/c.md"), file(skill, "contexts/team/skills/s/docs/a.md"), file(prompt("b"), "prompts/b.md")] },
    ]);
    const states = usePrRuntimeStore.getState().fileStates;
    expect(Object.fromEntries(Object.entries(states).map(([key, state]) => [key, state.pendingPr]))).toEqual({
      [artifactKey(prompt("b"))]: 4,
      [artifactKey(command)]: 7,
      [artifactKey(skill)]: 7,
    });
    // A summaries refetch keeps what the pull requests say.
    store.hydrateFromSummaries([summary("a", null)]);
    expect(usePrRuntimeStore.getState().fileStates[artifactKey(command)]?.pendingPr).toBe(7);
    expect(usePrRuntimeStore.getState().fileStates[artifactKey(prompt("b"))]?.pendingPr).toBe(7);
  });

  it("clear keeps the reconcile nudge and leaves my pull requests unloaded", () => {
    const store = usePrRuntimeStore.getState();
    store.bumpReconcileNudge();
    store.hydrateMyPrs([]);
    const nudge = usePrRuntimeStore.getState().reconcileNudge;
    store.clear();
    expect(usePrRuntimeStore.getState()).toMatchObject({ reconcileNudge: nudge, myPrs: null });
  });
});

describe("deriving the publishable map", () => {
  const created = prompt("new-name");
  const deleted = prompt("old-name");
  const edited = prompt("edited");

  it("takes each operation, marks the new half of a rename, and reads renames only with a create and a delete", async () => {
    core.answer("list_publishable_ids", () => [created, deleted, edited]);
    core.answer("classify_dirty_ops", () => [
      { artifact_id: created, operation: "create", no_op: false },
      { artifact_id: deleted, operation: "delete", no_op: false },
    ]);
    core.answer("pr_list_renames", () => [{ old_id: deleted, new_id: created }]);
    await deriveAndSetPublishable();
    expect(usePublishableStore.getState().publishable).toEqual({
      [artifactKey(created)]: { operation: "create", renamed: true },
      [artifactKey(deleted)]: { operation: "delete", renamed: false },
      [artifactKey(edited)]: { operation: "update", renamed: false },
    });
    core.answer("classify_dirty_ops", () => [{ artifact_id: created, operation: "create", no_op: false }]);
    await deriveAndSetPublishable();
    expect(core.calls("pr_list_renames")).toHaveLength(1);
  });

  it("shows every file as an update when the classification fails, and throws when the list fails", async () => {
    core.answer("list_publishable_ids", () => [edited]);
    core.answer("classify_dirty_ops", () => Promise.reject("git failed"));
    await deriveAndSetPublishable();
    expect(usePublishableStore.getState().publishable[artifactKey(edited)]).toEqual({ operation: "update", renamed: false });
    expect(console.warn).toHaveBeenCalledWith("publishable verbs unavailable, defaulting to update", expect.anything());
    core.answer("list_publishable_ids", () => Promise.reject("no git"));
    await expect(deriveAndSetPublishable()).rejects.toThrow("no git");
  });

  it("keeps the newer run's map when an older run answers last", async () => {
    const older = deferred();
    const lists = [() => older.promise, () => [edited]];
    core.answer("list_publishable_ids", () => lists.shift()!());
    core.answer("classify_dirty_ops", () => []);
    const first = deriveAndSetPublishable();
    await deriveAndSetPublishable();
    older.resolve([created]);
    await first;
    expect(Object.keys(usePublishableStore.getState().publishable)).toEqual([artifactKey(edited)]);
  });

  it("keeps an equal map's entries when it derives the same again", async () => {
    core.answer("list_publishable_ids", () => [edited]);
    core.answer("classify_dirty_ops", () => []);
    await deriveAndSetPublishable();
    const first = usePublishableStore.getState().publishable;
    await deriveAndSetPublishable();
    expect(usePublishableStore.getState().publishable).toBe(first);
  });

  it("backs off 500 to 8,000 ms and then waits behind the git-unavailable dialog", async () => {
    vi.useFakeTimers();
    core.answer("list_publishable_ids", () => Promise.reject("git busy"));
    const done = deriveWithBackoff();
    const attempts = () => core.calls("list_publishable_ids").length;
    await vi.advanceTimersByTimeAsync(0);
    expect(attempts()).toBe(1);
    for (const [wait, count] of [[499, 1], [1, 2], [1_000, 3], [2_000, 4], [4_000, 5], [7_999, 5], [1, 6]]) {
      await vi.advanceTimersByTimeAsync(wait);
      expect(attempts()).toBe(count);
    }
    expect(useGitUnavailableStore.getState().failure).toBe("git busy");
    core.answer("list_publishable_ids", () => []);
    await useGitUnavailableStore.getState().retry!();
    await done;
    expect(useGitUnavailableStore.getState().failure).toBeNull();
  });
});

describe("the save's pull-request steps", () => {
  it("refuses a save under the lock with its text and number, and lets it through afterwards", async () => {
    const { checkEditLockBeforeSave, EditLockedError } = await import("./pr-save-steps");
    const key = artifactKey(prompt("a"));
    usePrRuntimeStore.getState().hydrateFromSummaries([summary("a", 7)]);
    usePrRuntimeStore.getState().hydrateMyPrs([pr(7, "open", "2026-03-01T10:00:00Z")]);
    const created = Date.UTC(2026, 2, 1, 10);
    expect(() => checkEditLockBeforeSave(key, created + 1_000)).toThrow(new EditLockedError("pr.editLockedToast", 7));
    expect(() => checkEditLockBeforeSave(key, created + 300_000)).not.toThrow();
    usePrRuntimeStore.getState().hydrateMyPrs([pr(7, "merged_pending_pull", "2026-03-01T10:00:00Z")]);
    expect(() => checkEditLockBeforeSave(key, created + 300_000)).toThrow("pr.editLockedMergedToast");
  });
});
