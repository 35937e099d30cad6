import { describe, expect, it } from "vitest";
import { fuzzyMatch, matchArtifact, MATCH_BASE, rankHits } from "./fuzzy";

const summary = (slug: string, title = "", description = "") => ({ slug, title, description });
const { exact, wordStart, run } = MATCH_BASE;

describe("the fuzzy match", () => {
  it.each([
    // A run at the text's start: +1 and +2 for "r", +3 for "e" right after it.
    ["re", "review", wordStart + 6, [0, 1]],
    ["RE", "Review", wordStart + 6, [0, 1]],
    ["review", "Review", exact + 3 + 5 * 3, [0, 1, 2, 3, 4, 5]],
    // A run at a later word's start is taken over an earlier one inside a word.
    ["view", "preview view", wordStart + 3 + 3 * 3, [8, 9, 10, 11]],
    ["iew", "review", run + 1 + 2 * 3, [3, 4, 5]],
    // Scattered: "c" at a word start (+1 +2), then "r" apart (+1) and at a word start (+2).
    ["cr", "code review", 6, [0, 5]],
    // Apart and inside words: +1 each.
    ["oe", "code", 2, [1, 3]],
    // A letter after a digit is no word start; after a dash it is.
    ["b", "a-b", wordStart + 3, [2]],
    ["b", "a1b", run + 1, [2]],
  ])("%s in %s scores %i", (query, text, score, positions) => {
    expect(fuzzyMatch(query, text)).toEqual({ score, positions });
  });

  it("subtracts the whole part of a fiftieth of the length, never below zero", () => {
    expect(fuzzyMatch("a", "a" + "x".repeat(99))!.score).toBe(wordStart + 3 - 2);
    expect(fuzzyMatch("a", "a" + "x".repeat(48))!.score).toBe(wordStart + 3);
    expect(fuzzyMatch("ace", "a b c d e " + "x".repeat(490))).toEqual({ score: 0, positions: [0, 4, 8] });
  });

  it.each([["rv", "vr"], ["zz", "z"], ["q", ""]])("%s does not match %s", (query, text) => {
    expect(fuzzyMatch(query, text)).toBeNull();
  });
});

describe("the match of an artifact", () => {
  it("weighs slug 4, title 3, description 1 and a body substring 2", () => {
    const slugOnly = matchArtifact("ab", summary("ab"), "")!.score;
    const titleOnly = matchArtifact("ab", summary("zz", "ab"), "")!.score;
    const descriptionOnly = matchArtifact("ab", summary("zz", "", "ab"), "")!.score;
    const each = exact + 6;
    expect([slugOnly, titleOnly, descriptionOnly]).toEqual([4 * each, 3 * each, each]);
    expect(matchArtifact("ab", summary("ab", "ab", "ab"), "... ab ...")!.score).toBe(8 * each + 2);
  });

  it("finds a text only the body holds, as a plain substring ignoring case", () => {
    expect(matchArtifact("QuoKKa", summary("review", "Code review"), "mind the quokka here")).toEqual({ score: 2, exact: false, titlePositions: [] });
    expect(matchArtifact("quokka", summary("review", "Code review"), "q u o k k a")).toBeNull();
  });

  it("between equal titles the slug's match weighs more", () => {
    const a = matchArtifact("rev", summary("rev", "Rev"), "")!.score;
    const b = matchArtifact("rev", summary("xyz", "Rev", "rev"), "")!.score;
    expect(a).toBeGreaterThan(b);
  });

  it("answers the title's matched positions for the highlight, the run where there is one", () => {
    expect(matchArtifact("cr", summary("x", "Code review"), "")!.titlePositions).toEqual([0, 5]);
    expect(matchArtifact("stride", summary("x", "Threat modeling with STRIDE"), "")!.titlePositions).toEqual([21, 22, 23, 24, 25, 26]);
  });

  const long = (words: string) => `${words} ${"lorem ipsum dolor sit amet ".repeat(24)}`;
  // Each pair: the first outranks the second.
  it.each([
    ["an exact slug over a slug starting with it", "pptx", summary("pptx", "pptx", long("Slides")), summary("pptx-tools", "pptx tools", "Slides")],
    ["a word-start slug over scattered letters", "stride", summary("stride-analysis-patterns", "", long("Threats")), summary("security", "", "Sorts threats, risks, ideas, dangers, effects")],
    ["a word start over a run inside a word", "view", summary("view-state"), summary("preview")],
    ["a slug's run over the same run in a description", "audit", summary("audit-log"), summary("logs", "", "audit trail")],
    ["a slug's exact match however long and weak its description", "pptx", summary("pptx", "", long("p p t x")), summary("pptx-a", "", "pptx")],
  ])("%s", (_case, query, better, worse) => {
    expect(matchArtifact(query, better, "")!.score).toBeGreaterThan(matchArtifact(query, worse, "")!.score);
  });

  // Each list in the order it must rank, given the other way round.
  it.each([
    ["an exact slug over a slug, a title and a description that start with it", "pptx", [summary("pptx", "Slide decks"), summary("pptx-tools", "PPTX tools", "pptx files, read and written")]],
    ["an exact title over slugs that start with it", "Code review", [summary("cr", "Code review"), summary("code-review-kit", "Code review kit", "Code review checklists")]],
    ["an exact slug before an exact title, by the score", "audit", [summary("audit", "Audit"), summary("audit-log", "Audit"), summary("audit-trail", "Audit trail", "audit")]],
  ])("ranks %s", (_case, query, ranked) => {
    const rows = [...ranked].reverse();
    expect(rankHits(rows, (row) => matchArtifact(query, row, "")).map(({ row }) => row.slug)).toEqual(ranked.map((row) => row.slug));
  });

  it("a description's weak match never lowers the score below the slug's", () => {
    const bare = matchArtifact("pptx", summary("pptx"), "")!.score;
    expect(matchArtifact("pptx", summary("pptx", "", long("p p t x")), "")!.score).toBeGreaterThanOrEqual(bare);
  });
});
