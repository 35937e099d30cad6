import { describe, expect, it } from "vitest";
import { isBlank, splitWhiteSpace, trimWhiteSpace } from "./white-space";

describe("white space as the core trims it", () => {
  it.each([
    ["", ""],
    ["word", "word"],
    ["  two words \n", "two words"],
    ["\u00a0\u3000inner\u2028", "inner"],
    ["\u0085next line\u0085", "next line"],
    ["\ufeffmark\ufeff", "\ufeffmark\ufeff"],
    [" \t\r\n ", ""],
    ["a\n\nb", "a\n\nb"],
    ["\ud83d\ude00 ", "\ud83d\ude00"],
  ])("trims %j to %j", (text, trimmed) => {
    expect(trimWhiteSpace(text)).toBe(trimmed);
    expect(isBlank(text)).toBe(trimmed === "");
  });

  it("splits the words between runs", () => {
    expect(splitWhiteSpace("  one\u00a0 two\n\tthree ")).toEqual(["one", "two", "three"]);
    expect(splitWhiteSpace(" \n ")).toEqual([]);
  });
});
