import { describe, expect, it } from "vitest";
import { rawFieldValue } from "./core-types";
import { parseFrontMatter } from "./front-matter";

describe("a value the core types as a list or a map", () => {
  it("shows a value that is no text on one line, to be mended", () => {
    const document = parseFrontMatter("description: d\nallowed-tools:\n  - Read\n  - Bash(git:*)\nhooks: {pre: {run: lint}}\n");
    expect(rawFieldValue(document, "allowed-tools")).toBe("[Read, Bash(git:*)]");
    expect(rawFieldValue(document, "hooks")).toBe("{pre: {run: lint}}");
    expect(rawFieldValue(document, "description")).toBeNull();
    expect(rawFieldValue(document, "model")).toBeNull();
  });
});
