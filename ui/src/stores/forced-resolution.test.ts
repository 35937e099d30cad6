import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { PrPullBlockedFileDto } from "../bindings";
import { deferred, fakeCore, type FakeCore } from "../testing/fake-core";
import {
  blockingCount,
  isResolutionBlocked,
  readForcedResolutionAtBoot,
  revalidateForcedResolution,
  useForcedResolutionStore,
} from "./forced-resolution";

const file = (relative_path: string, hard_invalid = false): PrPullBlockedFileDto => ({
  relative_path,
  hard_invalid,
  main_changed: true,
  you_changed: true,
  invalid_reason: null,
});
const paths = (files: PrPullBlockedFileDto[]) => files.map((entry) => entry.relative_path);

let core: FakeCore;
beforeEach(() => {
  core = fakeCore();
  useForcedResolutionStore.getState().clear();
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("the blocked files", () => {
  it("are the union by path with the pull's record first, and the path sets follow them", () => {
    const store = useForcedResolutionStore.getState();
    store.setDivergentInvalid([file("a.md", true), file("b.md", true)]);
    store.setMergeConflictBlocked([file("b.md"), file("c.md")]);
    store.markRevertPending("a.md");
    let state = useForcedResolutionStore.getState();
    expect(paths(state.blockedFiles)).toEqual(["b.md", "c.md", "a.md"]);
    expect(state.blockedFiles[0].hard_invalid).toBe(false);
    expect([...state.mergeConflictPaths]).toEqual(["b.md", "c.md"]);

    store.clearPullBlockedPath("c.md");
    store.setDivergentInvalid([file("b.md", true)]);
    state = useForcedResolutionStore.getState();
    expect(paths(state.blockedFiles)).toEqual(["b.md"]);
    expect([...state.mergeConflictPaths]).toEqual(["b.md"]);
    expect(state.pendingRevertPaths.size).toBe(0);
  });

  it("block until the first validation finished, and while any file is listed", () => {
    const store = useForcedResolutionStore.getState();
    expect(isResolutionBlocked(useForcedResolutionStore.getState())).toBe(true);
    store.markInitialValidated();
    expect(isResolutionBlocked(useForcedResolutionStore.getState())).toBe(false);
    store.setPullBlocked([file("a.md")]);
    expect(isResolutionBlocked(useForcedResolutionStore.getState())).toBe(true);
  });
});

describe("the re-check", () => {
  it("waits 200 ms after the last call, and only the newest run clears the flag", async () => {
    const answers = [deferred(), deferred()];
    let asked = 0;
    core.answer("pr_list_divergent_invalid_files", () => answers[asked++].promise);
    revalidateForcedResolution();
    await vi.advanceTimersByTimeAsync(150);
    revalidateForcedResolution();
    await vi.advanceTimersByTimeAsync(199);
    expect(asked).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(asked).toBe(1);
    revalidateForcedResolution();
    await vi.advanceTimersByTimeAsync(200);
    expect(asked).toBe(2);
    answers[0].resolve([file("old.md", true)]);
    await vi.advanceTimersByTimeAsync(0);
    expect(useForcedResolutionStore.getState().isRevalidating).toBe(true);
    answers[1].resolve([file("new.md", true)]);
    await vi.advanceTimersByTimeAsync(0);
    expect(useForcedResolutionStore.getState()).toMatchObject({ isRevalidating: false });
    expect(paths(useForcedResolutionStore.getState().divergentInvalid)).toEqual(["new.md"]);
  });

  it("ignores a call whose liveness is gone and logs failures", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    revalidateForcedResolution(() => false);
    await vi.advanceTimersByTimeAsync(300);
    expect(core.calls("pr_list_divergent_invalid_files")).toHaveLength(0);
    core.answer("pr_list_divergent_invalid_files", () => Promise.reject("git failed"));
    revalidateForcedResolution();
    await vi.advanceTimersByTimeAsync(200);
    expect(console.error).toHaveBeenCalledWith("forced-resolution re-check failed", "git failed");
    core.answer("pr_list_divergent_invalid_files", () => Promise.reject(new Error("thrown")));
    revalidateForcedResolution();
    await vi.advanceTimersByTimeAsync(200);
    expect(console.error).toHaveBeenCalledWith("forced-resolution re-check threw", expect.any(Error));
  });

  it("releases a resolved marker file only for a re-check started after the pull left it", async () => {
    const earlier = deferred<PrPullBlockedFileDto[]>();
    core.answer("pr_list_divergent_invalid_files", () => earlier.promise);
    revalidateForcedResolution();
    await vi.advanceTimersByTimeAsync(200);
    // The pull leaves markers while that re-check runs; its answer omits the files.
    useForcedResolutionStore.getState().setMergeConflictBlocked([file("m.md"), file("n.md")]);
    earlier.resolve([]);
    await vi.advanceTimersByTimeAsync(0);
    expect(paths(useForcedResolutionStore.getState().blockedFiles)).toEqual(["m.md", "n.md"]);

    core.answer("pr_list_divergent_invalid_files", () => [file("n.md", true)]);
    revalidateForcedResolution();
    await vi.advanceTimersByTimeAsync(200);
    const state = useForcedResolutionStore.getState();
    expect(paths(state.pullBlocked)).toEqual(["n.md"]);
    expect([...state.mergeConflictPaths]).toEqual(["n.md"]);
  });

  it("holds the gate shut with the core's text while the listing fails, until a listing answers", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    core.answer("pr_list_divergent_invalid_files", () => Promise.reject("git subprocess exceeded its timeout"));
    await readForcedResolutionAtBoot();
    let state = useForcedResolutionStore.getState();
    expect(state.isInitialValidationComplete).toBe(true);
    expect(state.divergentFailure).toBe("git subprocess exceeded its timeout");
    expect(isResolutionBlocked(state)).toBe(true);
    expect(blockingCount(state)).toBe(1);

    revalidateForcedResolution();
    await vi.advanceTimersByTimeAsync(200);
    expect(isResolutionBlocked(useForcedResolutionStore.getState())).toBe(true);

    core.answer("pr_list_divergent_invalid_files", () => []);
    revalidateForcedResolution();
    await vi.advanceTimersByTimeAsync(200);
    state = useForcedResolutionStore.getState();
    expect(state.divergentFailure).toBeNull();
    expect(isResolutionBlocked(state)).toBe(false);
  });

  it("keeps files a pull refused on whatever the re-check answers", async () => {
    useForcedResolutionStore.getState().setPullBlocked([file("w.md")]);
    core.answer("pr_list_divergent_invalid_files", () => []);
    revalidateForcedResolution();
    await vi.advanceTimersByTimeAsync(200);
    expect(paths(useForcedResolutionStore.getState().blockedFiles)).toEqual(["w.md"]);
  });
});
