import { describe, expect, it } from "vitest";
import type { SyncStates } from "../../stores/sync-state";
import { artifactSyncState, contextSyncSummary } from "./sync-badge";

const on = { id: "t1", paused: false };
const off = { id: "t2", paused: true };
const states: SyncStates = { t1: { a: "synced", b: "conflict" }, t2: { a: "failed", c: "pending" } };

describe("sync badge states", () => {
  it.each([
    ["no targets show nothing", "a", [], false, null],
    ["synced on every target", "a", [on], false, "synced"],
    ["a failure shows through a pause", "a", [on, off], true, "failed"],
    ["every target paused reads paused", "c", [off], false, "paused"],
    ["the global pause reads paused", "a", [on], true, "paused"],
    ["an absent pair reads never synced", "z", [on], false, "never_synced"],
  ] as const)("%s", (_, key, targets, paused, shown) => {
    expect(artifactSyncState(key, targets, states, paused)).toBe(shown);
  });

  it.each([
    ["a refused source is not deployable, whatever its last copy", "a", [on], false, "not_deployable"],
    ["a refusal shows through a pause", "c", [off], true, "not_deployable"],
    ["a conflict stays the worse", "b", [on], false, "conflict"],
  ] as const)("%s", (_, key, targets, paused, shown) => {
    expect(artifactSyncState(key, targets, states, paused, true)).toBe(shown);
  });

  it.each([
    ["no targets", ["a", "b"], [], [], ""],
    ["the worst with the files in conflict", ["a", "b", "c"], [on, off], [], "conflict|1|0"],
    ["paused when every target is", ["c"], [off], [], "paused|0|0"],
    ["no deployables", [], [on], [], "never_synced|0|0"],
    ["the refused sources counted", ["a", "c", "z"], [on], ["c", "z", "elsewhere"], "not_deployable|0|2"],
    ["a refusal shows through a pause", ["c"], [off], ["c"], "not_deployable|0|1"],
  ] as const)("a context card: %s", (_, keys, targets, invalid, summary) => {
    expect(contextSyncSummary(keys, targets, states, false, new Set(invalid))).toBe(summary);
  });
});
