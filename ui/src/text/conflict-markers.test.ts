import { describe, expect, it } from "vitest";
import { allMainText, allMineText, conflictCount, readMergeText, resolveRegion, writeMergeText } from "./conflict-markers";

const MERGED = "top\n<<<<<<< HEAD\ndisk 1\n=======\nmine 1\n>>>>>>> theirs\nmiddle\n<<<<<<< main\ndisk 2\n=======\nmine 2\n>>>>>>> mine\nend";

describe("merge texts", () => {
  it("reads lines with their breaks into pieces and regions by the markers' starts", () => {
    expect(readMergeText(MERGED)).toEqual(["top\n", { main: "disk 1\n", mine: "mine 1\n" }, "middle\n", { main: "disk 2\n", mine: "mine 2\n" }, "end"]);
  });

  it("a region without its end line holds the rest of the text", () => {
    const pieces = readMergeText("a\n<<<<<<< main\nx\n=======\ny\nz");
    expect(conflictCount(pieces)).toBe(1);
    expect(pieces).toEqual(["a\n", { main: "x\n", mine: "y\nz" }]);
  });

  it("writes regions with the main and mine labels", () => {
    expect(writeMergeText(readMergeText(MERGED))).toBe(
      "top\n<<<<<<< main\ndisk 1\n=======\nmine 1\n>>>>>>> mine\nmiddle\n<<<<<<< main\ndisk 2\n=======\nmine 2\n>>>>>>> mine\nend",
    );
  });

  it("derives the all-main and all-mine texts", () => {
    const pieces = readMergeText(MERGED);
    expect(allMainText(pieces)).toBe("top\ndisk 1\nmiddle\ndisk 2\nend");
    expect(allMineText(pieces)).toBe("top\nmine 1\nmiddle\nmine 2\nend");
  });

  it.each([
    ["main", "top\ndisk 1\nmiddle\n"],
    ["mine", "top\nmine 1\nmiddle\n"],
    ["both", "top\ndisk 1\nmine 1\nmiddle\n"],
  ] as const)("resolving the first region with %s keeps the second in marker form", (choice, head) => {
    const resolved = resolveRegion(readMergeText(MERGED), 0, choice);
    expect(resolved).toBe(`${head}<<<<<<< main\ndisk 2\n=======\nmine 2\n>>>>>>> mine\nend`);
    expect(conflictCount(readMergeText(resolved))).toBe(1);
  });

  it("typing a region's marker lines into a resolved text raises the count again", () => {
    const resolved = resolveRegion(readMergeText(resolveRegion(readMergeText(MERGED), 0, "mine")), 0, "mine");
    expect(conflictCount(readMergeText(resolved))).toBe(0);
    expect(conflictCount(readMergeText(`${resolved}\n<<<<<<< x\n=======\n>>>>>>> y\n`))).toBe(1);
  });

  it("a text without markers is one piece", () => {
    expect(readMergeText("plain\ntext")).toEqual(["plain\ntext"]);
    expect(readMergeText("")).toEqual([]);
  });
});
