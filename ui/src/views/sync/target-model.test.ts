import { describe, expect, it } from "vitest";
import type { SyncTargetDto } from "../../bindings";
import { translatorFor } from "../../catalogue/translate";
import { syncTarget } from "../../testing/sync-fixtures";
import { cutPath, memoryPublisherNotes, sortTargets, targetDisplayLabel, targetDisplayStatus } from "./target-model";

const t = translatorFor("en");

const target = syncTarget;

describe("targetDisplayLabel", () => {
  it.each([
    ["the last segment", target("a", "/home/me/alpha"), "alpha"],
    ["without trailing slashes", target("a", "/home/me/alpha//"), "alpha"],
    ["the root as it is", target("a", "/"), "/"],
    ["a backslash inside one name", target("a", "a\\b"), "a\\b"],
    ["the trimmed label first", target("a", "/x/y", { label: "  Mine " }), "Mine"],
    ["the path for a blank label", target("a", "/x/y", { label: "   " }), "y"],
    ["the automatic row's text", target("global-auto", "/home/me/.claude/"), "~/.claude/ (automatic)"],
  ])("%s", (_, row, label) => {
    expect(targetDisplayLabel(row, t)).toBe(label);
  });
});

describe("target status and order", () => {
  it.each([
    ["a failed push is no conflict", {}, "failed", "failed"],
    ["a conflict", {}, "conflict", "conflict"],
    ["conflict wins over a missing root", { root_missing: true }, "conflict", "conflict"],
    ["a missing root", { root_missing: true, paused: true }, "synced", "root_missing"],
    ["a read-only target ignores a missing root", { root_missing: true, read_only: true }, null, "ok"],
    ["paused", { paused: true }, "pending", "paused"],
    ["pending", {}, "pending", "pending"],
    ["never synced is fine", {}, null, "ok"],
  ] as const)("%s", (_, extra, worst, status) => {
    expect(targetDisplayStatus(target("a", "/a", extra), worst)).toBe(status);
  });

  it("puts the automatic row first, then by status, then numeric and case-blind labels, then paths", () => {
    const rows = [
      target("t10", "/w/T10"),
      target("t2", "/w/t2"),
      target("bad", "/w/zzz"),
      target("auto", "/home/.claude", { id: "global-auto" }),
      target("dup-b", "/b/same"),
      target("dup-a", "/a/same"),
    ];
    const status = (row: SyncTargetDto) => (row.id === "bad" ? "conflict" : "ok");
    expect(sortTargets(rows, status).map((row) => row.id)).toEqual(["global-auto", "bad", "dup-a", "dup-b", "t2", "t10"]);
  });

  it("cuts a 300-character path to 249 and an ellipsis", () => {
    const long = `/${"x".repeat(299)}`;
    expect(cutPath(long)).toBe(`${long.slice(0, 249)}…`);
    expect(cutPath("/short")).toBe("/short");
  });
});

describe("memory-publisher notes", () => {
  it.each([
    ["both names in one folder give none", ["src/CLAUDE.md", "src/AGENTS.md"], []],
    ["provider folders give none", [".claude/CLAUDE.md", ".agents/AGENTS.md", ".codex/AGENTS.md"], []],
    ["other file names give none", ["src/README.md", "src/AGENTS.md.bak"], []],
    [
      "a lone name gives its note, sorted by folder, the root included",
      ["web/AGENTS.md", "CLAUDE.md", "api/CLAUDE.md", "api/CLAUDE.md"],
      [{ dir: "", file: "CLAUDE.md" }, { dir: "api", file: "CLAUDE.md" }, { dir: "web", file: "AGENTS.md" }],
    ],
  ])("%s", (_, published, notes) => {
    expect(memoryPublisherNotes(published)).toEqual(notes);
  });
});
