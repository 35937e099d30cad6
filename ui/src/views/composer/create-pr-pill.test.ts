import { describe, expect, it } from "vitest";
import { pillState, unpublishedCount, type PillInputs, type PillState } from "./create-pr-pill";

describe("the Create PR pill", () => {
  // Each row holds its own state and every later one, so the earlier must win.
  const everything: PillInputs = {
    createInFlight: true,
    path: "/pr/new",
    initialValidationComplete: false,
    blockedCount: 2,
    originStatus: "non-github",
    patValid: false,
    accountKnown: true,
    unpublished: 0,
  };
  it.each<[PillState, Partial<PillInputs>]>([
    ["creating", {}],
    ["composing", { createInFlight: false }],
    ["checking", { createInFlight: false, path: "/" }],
    ["blocked", { createInFlight: false, path: "/", initialValidationComplete: true }],
    ["noOrigin", { createInFlight: false, path: "/", initialValidationComplete: true, blockedCount: 0 }],
    ["reconnect", { createInFlight: false, path: "/", initialValidationComplete: true, blockedCount: 0, originStatus: "github" }],
    ["nothing", { createInFlight: false, path: "/", initialValidationComplete: true, blockedCount: 0, originStatus: "github", patValid: true }],
    ["ready", { createInFlight: false, path: "/", initialValidationComplete: true, blockedCount: 0, originStatus: "github", patValid: true, unpublished: 1 }],
    ["setUp", { createInFlight: false, path: "/", initialValidationComplete: true, blockedCount: 0, originStatus: "github", accountKnown: false }],
  ])("%s", (state, inputs) => {
    expect(pillState({ ...everything, ...inputs })).toBe(state);
  });

  it("counts a key unsaved and publishable once, one in a pull request not at all, and adds the pending side files", () => {
    const inPr = { pendingPr: 4, lastPushedSha: null, conflict: false };
    const free = { pendingPr: null, lastPushedSha: null, conflict: false };
    expect(unpublishedCount(new Set(["a", "b", "c"]), { a: {}, d: {}, e: {} }, { b: inPr, e: inPr, c: free }, 2)).toBe(5);
  });
});
