import { describe, expect, it } from "vitest";
import { fuzzyMatch, matchArtifact } from "./fuzzy";

const summary = (slug: string, title = "", description = "") => ({ slug, title, description });

describe("the fuzzy match", () => {
  it.each([
    // +1 and +2 for "r" at the start, +3 for "e" right after it.
    ["re", "review", 6, [0, 1]],
    // "c" at a word start (+1 +2), then "r" apart (+1) and at a word start (+2).
    ["cr", "code review", 6, [0, 5]],
    // Apart and inside words: +1 each.
    ["oe", "code", 2, [1, 3]],
    ["ab", "x".repeat(48) + "ab", 1 + 3 - 1, [48, 49]],
    ["RE", "Review", 6, [0, 1]],
    // A letter after a digit is no word start; after a dash it is.
    ["b", "a-b", 3, [2]],
  ])("%s in %s scores %i", (query, text, score, positions) => {
    expect(fuzzyMatch(query, text)).toEqual({ score, positions });
  });

  it("subtracts the whole part of a fiftieth of the length", () => {
    expect(fuzzyMatch("a", "a" + "x".repeat(99))!.score).toBe(3 - 2);
    expect(fuzzyMatch("a", "a" + "x".repeat(48))!.score).toBe(3);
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
    expect([slugOnly, titleOnly, descriptionOnly]).toEqual([24, 18, 6]);
    expect(matchArtifact("ab", summary("ab", "ab", "ab"), "... ab ...")!.score).toBe(24 + 18 + 6 + 2);
  });

  it("finds a text only the body holds, as a plain substring ignoring case", () => {
    expect(matchArtifact("QuoKKa", summary("review", "Code review"), "mind the quokka here")).toEqual({ score: 2, titlePositions: [] });
    expect(matchArtifact("quokka", summary("review", "Code review"), "q u o k k a")).toBeNull();
  });

  it("between equal titles the slug's match weighs more", () => {
    const a = matchArtifact("rev", summary("rev", "Rev"), "")!.score;
    const b = matchArtifact("rev", summary("xyz", "Rev", "rev"), "")!.score;
    expect(a).toBeGreaterThan(b);
  });

  it("answers the title's matched positions for the highlight", () => {
    expect(matchArtifact("cr", summary("x", "Code review"), "")!.titlePositions).toEqual([0, 5]);
  });
});
