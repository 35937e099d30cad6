import { describe, expect, it } from "vitest";
import type { PrStateDto, PrSummaryDto } from "../../bindings";
import { cardAge, cardSummary, mergedCount, orderPrs } from "./pr-list";

const pr = (number: number, state: PrStateDto, created_at: string): PrSummaryDto => ({
  number, title: `PR ${number}`, body: "", state, branch: `b${number}`, created_at, html_url: "", files: [],
});

describe("the order of my pull requests", () => {
  it("ranks merged, conflict, ready, open, and the newest first within a state", () => {
    const list = [
      pr(1, "open", "2026-03-01T10:00:00Z"),
      pr(2, "ready_to_merge", "2026-03-01T09:00:00Z"),
      pr(3, "conflict", "2026-03-01T08:00:00Z"),
      pr(4, "merged_pending_pull", "2026-03-01T07:00:00Z"),
      pr(5, "open", "2026-03-02T10:00:00Z"),
      pr(6, "conflict", "2026-03-01T11:00:00Z"),
    ];
    expect(orderPrs(list).map((item) => item.number)).toEqual([4, 6, 3, 2, 5, 1]);
    expect(list.map((item) => item.number)).toEqual([1, 2, 3, 4, 5, 6]);
  });

  it("compares the creation times as text, never parsed", () => {
    // Parsed, the offset time is the later one; as text it sorts first.
    const list = [pr(1, "open", "2026-03-01T10:00:00Z"), pr(2, "open", "2026-03-01T09:00:00-05:00"), pr(3, "open", "not a date")];
    expect(orderPrs(list).map((item) => item.number)).toEqual([3, 1, 2]);
  });

  it("counts the merged ones waiting for the pull", () => {
    expect(mergedCount([pr(1, "merged_pending_pull", ""), pr(2, "open", ""), pr(3, "merged_pending_pull", "")])).toBe(2);
  });
});

describe("a card's summary", () => {
  it.each([
    ["Update prompt: foo", "", "- prompt: foo"],
    ["Update prompt: foo", "  \n\t", "- prompt: foo"],
    ["Add flows", "", "- add flows"],
    ["An update of words", "", "- an update of words"],
    ["Update prompt: foo", "Why it changed", "Why it changed"],
  ])("%j with the body %j reads %j", (title, body, summary) => {
    expect(cardSummary({ title, body })).toBe(summary);
  });
});

describe("a card's age", () => {
  const created = "2026-03-01T10:00:00Z";
  const at = (seconds: number) => Date.parse(created) + seconds * 1000;
  it.each([
    [0, "0s"],
    [59, "59s"],
    [60, "1m"],
    [59 * 60 + 59, "59m"],
    [3600, "1h"],
    [23 * 3600, "23h"],
    [24 * 3600 - 1, "23h"],
    [24 * 3600, "1d"],
    [30 * 24 * 3600, "30d"],
    [-120, "0s"],
  ])("%i s after creation reads %s", (seconds, age) => {
    expect(cardAge(created, at(seconds))).toBe(age);
  });

  it("reads the fraction and offset of RFC 3339 and nothing for a text that does not parse", () => {
    expect(cardAge("2026-03-01T07:00:00.123456-03:00", at(90))).toBe("1m");
    for (const text of ["", "yesterday", "2026-03-01", "2026-13-01T10:00:00Z"]) expect(cardAge(text, at(90))).toBeNull();
  });
});
