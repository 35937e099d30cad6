import { describe, expect, it } from "vitest";
import { standInRefusal } from "../testing/front-matter-writer";
import { coreRefusal, rawFieldValue } from "./core-types";
import { openEditorDocument, parseFrontMatter } from "./front-matter";

describe("the core's typed reading of a front matter", () => {
  it.each([
    ["a flow sequence where a text is due", "command", "description: d\nallowed-tools: [Read, Write]\n", "invalid type: sequence, expected a string at line 2 column 16"],
    ["a block sequence where a text is due", "agent", "name: a\ndescription: d\ntools:\n  - Read\n", "invalid type: sequence, expected a string at line 4 column 3"],
    ["a map where a text is due", "skill", "name: a\ndescription: {short: d}\n", "invalid type: map, expected a string at line 2 column 14"],
    ["a custom tag on a kept key", "command", "description: d\nowner: !me team\n", "untagged and internally tagged enums do not support enum input"],
    ["a custom tag deep in a kept key", "command", "description: d\nhooks:\n  pre: [!me run]\n", "untagged and internally tagged enums do not support enum input"],
    ["a map among the tags", "content", "slug: s\ntitle: t\ndescription: d\ntags: [a: b]\n", "invalid type: map, expected a string at line 4 column 8"],
    ["a text for the tags", "prompt", "slug: s\ntitle: t\ndescription: d\ntags: one\n", 'invalid type: string "one", expected a sequence at line 4 column 7'],
    ["a number for the tags", "command", "description: d\ntags: 1.5\n", "invalid type: floating point `1.5`, expected a sequence at line 2 column 7"],
    ["an unknown content type", "content", "slug: s\ntitle: t\ndescription: d\ntype: html\n", "unknown variant `html`, expected `simple` or `xml`"],
    ["a list at the top", "skill", "- a\n", "invalid type: sequence, expected struct Skill at line 1 column 1"],
    ["a required key left out", "command", "model: opus\n", "missing field `description`"],
    ["a values text in a context", "context", "slug: c\ntitle: t\ndescription: d\nvalues: none\n", 'invalid type: string "none", expected a sequence at line 4 column 9'],
  ] as const)("%s is refused", (_name, kind, yaml, refusal) => {
    expect(coreRefusal(kind, yaml)).toBe(refusal);
  });

  it.each([
    ["a text of tools", "command", "description: d\nallowed-tools: Read, Bash(git:*)\n"],
    ["empty values", "command", "description: d\nallowed-tools:\nmodel: ~\ntags:\n"],
    ["an empty tag list", "command", "description: d\ntags: []\n"],
    ["a custom tag on a declared text", "command", "description: d\nmodel: !me opus\n"],
    ["folded and literal texts", "skill", "name: a\ndescription: >\n  two\n  lines\nx: |\n  kept\n"],
    ["a nested map on a kept key", "command", "description: d\nhooks:\n  pre:\n    run: [lint]\n"],
    ["a number where a text is due", "agent", "name: 12\ndescription: d\n"],
  ] as const)("%s is read", (_name, kind, yaml) => {
    expect(coreRefusal(kind, yaml)).toBeNull();
  });

  it("the test core reports what the editor would write, leaving required keys to the fields", () => {
    expect(standInRefusal(openEditorDocument("---\nallowed-tools: [Read]\n---\nBody\n"), "command")).toBe(
      "invalid type: sequence, expected a string at line 1 column 16",
    );
    expect(standInRefusal(openEditorDocument("---\nmodel: opus\n---\nBody\n"), "command")).toBeNull();
  });

  it("shows a value that is no text on one line, to be mended", () => {
    const document = parseFrontMatter("description: d\nallowed-tools:\n  - Read\n  - Bash(git:*)\nhooks: {pre: {run: lint}}\n");
    expect(rawFieldValue(document, "allowed-tools")).toBe("[Read, Bash(git:*)]");
    expect(rawFieldValue(document, "hooks")).toBe("{pre: {run: lint}}");
    expect(rawFieldValue(document, "description")).toBeNull();
    expect(rawFieldValue(document, "model")).toBeNull();
  });
});
