import { describe, expect, it } from "vitest";
import { translatorFor } from "../../catalogue/translate";
import type { SyncStates } from "../../stores/sync-state";
import { syncTarget } from "../../testing/sync-fixtures";
import { artifactSyncState, contextSyncSummary, refusalPlaces, targetsWithCopy } from "./sync-badge";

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

describe("a refused artifact's targets", () => {
  const t = translatorFor("en");
  const alpha = syncTarget("t1", "/home/me/alpha");
  const beta = syncTarget("t2", "/home/me/beta");
  const home = syncTarget("global-auto", "/home/me/");
  const copies = { t1: new Set(["a"]), t2: new Set(["b"]), "global-auto": new Set(["a", "b"]) };

  it("names the targets holding a copy of that artifact alone, in the targets' order", () => {
    expect(targetsWithCopy("a", [beta, home, alpha], copies)).toBe("global-auto\nt1");
    expect(targetsWithCopy("z", [alpha, beta], copies)).toBe("");
  });

  it.each([
    ["kept in one, never deployed to the other", [alpha, beta], ["t1"],
      ["Its last valid copy stays in alpha.", "It was never deployed to beta."]],
    ["kept everywhere", [home, alpha], ["global-auto", "t1"], ["Its last valid copy stays in ~/.claude/ (automatic), alpha."]],
    ["never deployed anywhere", [alpha, beta], [], ["It was never deployed to alpha, beta."]],
    ["no targets", [], [], []],
  ] as const)("%s", (_, targets, withCopy, lines) => {
    expect(refusalPlaces(targets, new Set(withCopy), t)).toEqual(lines);
  });
});
