import { beforeEach, describe, expect, it } from "vitest";
import { artifactWorstState, setWorstState, targetWorstState, useSyncStateStore, worstSyncState, type SyncStates } from "./sync-state";

beforeEach(() => useSyncStateStore.setState({ states: {} }));

describe("the sync-state mirror", () => {
  it("changes nothing for an equal set or replace, and clears one target only", () => {
    const store = useSyncStateStore.getState();
    store.setArtifactState("t1", "a", "synced");
    store.setArtifactState("t2", "a", "failed");
    const before = useSyncStateStore.getState().states;
    store.setArtifactState("t1", "a", "synced");
    store.replaceStates({ t1: { a: "synced" }, t2: { a: "failed" } });
    expect(useSyncStateStore.getState().states).toBe(before);
    store.setArtifactState("t1", "b", "pending");
    expect(useSyncStateStore.getState().states.t2).toBe(before.t2);
    store.clearTarget("t1");
    expect(useSyncStateStore.getState().states).toEqual({ t2: { a: "failed" } });
  });

  it("ranks conflict over failed over pending over never synced over synced, the first on a tie", () => {
    expect(worstSyncState(["synced", "never_synced", "pending"])).toBe("pending");
    expect(worstSyncState(["failed", "conflict", "pending"])).toBe("conflict");
    expect(worstSyncState([])).toBe("synced");
  });

  const states: SyncStates = { t1: { a: "synced", b: "conflict" }, t2: { a: "pending" } };

  it.each([
    ["a target's worst", () => targetWorstState(states, "t1"), "conflict"],
    ["a target with nothing recorded", () => targetWorstState(states, "t9"), null],
    ["an artifact without targets", () => artifactWorstState(states, "a", []), "never_synced"],
    ["an artifact over its targets", () => artifactWorstState(states, "a", ["t1", "t2"]), "pending"],
    ["an absent pair counts as never synced", () => artifactWorstState(states, "b", ["t2"]), "never_synced"],
  ])("%s", (_, read, expected) => {
    expect(read()).toBe(expected);
  });

  it("rolls a set of artifacts up with the number in conflict somewhere", () => {
    expect(setWorstState(states, ["a", "b"], ["t1", "t2"])).toEqual({ state: "conflict", conflicts: 1 });
    expect(setWorstState(states, [], ["t1"])).toEqual({ state: "never_synced", conflicts: 0 });
    expect(setWorstState(states, ["a"], [])).toEqual({ state: "never_synced", conflicts: 0 });
  });
});
