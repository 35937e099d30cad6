import { describe, expect, it } from "vitest";
import { readString } from "./fields";
import {
  canonicalText,
  canonicalTextRepaired,
  frontMatterError,
  isFormatNormalizedOnly,
  normalizeForCompare,
  openEditorDocument,
  parseFrontMatter,
  repairFrontMatter,
  serializeArtifactText,
  splitFrontMatter,
} from "./front-matter";

describe("splitFrontMatter", () => {
  it.each([
    ["LF fences", "---\na: 1\n---\nbody\n", ["---\n", "a: 1\n", "---\n", "body\n"]],
    ["CRLF fences", "---\r\na: 1\r\n---\r\nbody", ["---\r\n", "a: 1\r\n", "---\r\n", "body"]],
    ["fences with trailing spaces and a tab", "---  \na: 1\n---\t\nbody", ["---  \n", "a: 1\n", "---\t\n", "body"]],
    ["a closing fence at the end of the text", "---\na: 1\n---", ["---\n", "a: 1\n", "---", ""]],
    ["an empty front matter", "---\n---\nbody", ["---\n", "", "---\n", "body"]],
    ["a leading byte-order mark, kept with the fence", "\uFEFF---\na: 1\n---\nbody", ["\uFEFF---\n", "a: 1\n", "---\n", "body"]],
  ])("%s", (_name, text, [openFence, frontmatterText, closeFence, body]) => {
    expect(splitFrontMatter(text)).toEqual({ openFence, frontmatterText, closeFence, body });
  });

  it.each([
    ["no closing fence", "---\na: 1\nbody\n"],
    ["an indented fence", " ---\na: 1\n---\n"],
    ["four dashes", "----\na: 1\n----\n"],
    ["a closing fence of four dashes", "---\na: 1\n----\n"],
    ["two byte-order marks", "\uFEFF\uFEFF---\na: 1\n---\n"],
    ["a byte-order mark on a line of its own", "\uFEFF\n---\na: 1\n---\n"],
    ["an opening fence without a line break", "---"],
    ["no fences", "# Title\n"],
  ])("%s is all body", (_name, text) => {
    expect(splitFrontMatter(text)).toEqual({ openFence: "", frontmatterText: "", closeFence: "", body: text });
  });
});

describe("repairFrontMatter", () => {
  it.each([
    ["a colon and a space", "description: Use: this\n", 'description: "Use: this"\n'],
    ["a colon and a tab", "description: a:\tb\n", 'description: "a:\tb"\n'],
    ["a final colon", "title: Note:\n", 'title: "Note:"\n'],
    ["indentation kept", "  - x\n  key: a: b\n", '  - x\n  key: "a: b"\n'],
    ["the final CR kept", "a: b: c\r\nz: 1\r\n", 'a: "b: c"\r\nz: 1\r\n'],
    ["blanks around the value dropped", "a:\t  b: c  \n", 'a: "b: c"\n'],
    ["backslashes doubled and quotes escaped", 'a: C:\\x "q": y\n', 'a: "C:\\\\x \\"q\\": y"\n'],
    ["several lines", "a: x: y\nb: ok\nc: z:\n", 'a: "x: y"\nb: ok\nc: "z:"\n'],
  ])("%s", (_name, text, repaired) => {
    expect(repairFrontMatter(text)).toBe(repaired);
  });

  it.each([
    ["an empty value", "a: \nb:\n"],
    ...[...`"'|>[{&*!#`].map((char) => [`a value starting with ${char}`, `a: ${char}x: y\n`]),
    ["a colon without a blank", "url: http://x\n"],
    ["a non-ASCII key", "clé: a: b\n"],
    ["no blank after the key's colon", "a:b: c\n"],
    ["a list item", "- a: b: c\n"],
  ])("leaves %s alone (null)", (_name, text) => {
    expect(repairFrontMatter(text)).toBeNull();
  });
});

describe("parseFrontMatter and frontMatterError", () => {
  it("opens a text YAML refuses through the repair", () => {
    const document = parseFrontMatter("title: T\ndescription: Use: this\n");
    expect(document.errors).toEqual([]);
    expect(readString(document, "description")).toBe("Use: this");
  });

  it("keeps the first document when the repair does not help, with a one-line error", () => {
    const document = parseFrontMatter("a: [1\nb: x: y\n");
    expect(document.errors.length).toBeGreaterThan(0);
    const message = frontMatterError(document);
    expect(message).toMatch(/\S/);
    expect(message).not.toContain("\n");
    expect(frontMatterError(parseFrontMatter("a: 1\n"))).toBeNull();
  });

  it("refuses a duplicate key", () => {
    expect(frontMatterError(parseFrontMatter("a: 1\na: 2\n"))).toMatch(/unique/);
  });
});

describe("serialising and the canonical forms", () => {
  const long = "word ".repeat(40).trim();

  it.each([
    ["no folding of long lines", `---\nd: ${long}\n---\n`, `---\nd: ${long}\n---\n`],
    ["a front matter as written", "---\ntags: [ a, b ]\nm: { k: v }\ndescription: >\n  folded\n  lines\n---\n", "---\ntags: [ a, b ]\nm: { k: v }\ndescription: >\n  folded\n  lines\n---\n"],
    ["CRLF to LF", "---\r\na: 1\r\n---\r\nx\r\ny\r\n", "---\na: 1\n---\nx\ny\n"],
    ["a lone CR to LF", "---\ra: 1\n---\nx\ry", "---\ra: 1\n---\nx\ny".replace("\r", "\n")],
    ["leading-zero digits as written", "---\na: 012\nb: -007\nc: 12\nd: 0\n---\n", "---\na: 012\nb: -007\nc: 12\nd: 0\n---\n"],
    ["a document with errors as read", "---\r\na: [1\r\n---\r\nx\r\n", "---\na: [1\n---\nx\n"],
    ["no fences: the body", "just\r\ntext\r", "just\ntext\n"],
    ["fence lines as written", "--- \na: 1\n---  \nx", "--- \na: 1\n---  \nx"],
    ["comments only", "---\n# a note\n---\nx", "---\n# a note\n---\nx"],
    ["an empty front matter", "---\n---\nx", "---\n---\nx"],
  ])("canonicalText: %s", (_name, text, canonical) => {
    expect(canonicalText(text)).toBe(canonical);
  });

  it("reads leading-zero digits as texts and other digits as numbers", () => {
    const document = parseFrontMatter("a: 012\nb: -007\nc: 12\nd: 0\n");
    expect(document.toJS()).toEqual({ a: "012", b: "-007", c: 12, d: 0 });
  });

  // Field edits are the core's to write (its tests hold the layouts kept); a body edit
  // writes no YAML at all.
  it("a body edit keeps the front matter's bytes", () => {
    const frontMatter = "\uFEFF---\nname: a\ndescription: >\n  folded long\n  text   # note\nallowed-tools: [ Read,  Write ]\n---\n";
    const editor = openEditorDocument(`${frontMatter}Body\n`);
    expect(serializeArtifactText({ ...editor, body: "Edited body\n" })).toBe(`${frontMatter}Edited body\n`);
  });

  it("repairs only in canonicalTextRepaired", () => {
    const text = "---\ndescription: Use: this\n---\nbody\n";
    expect(canonicalText(text)).toBe(text);
    expect(canonicalTextRepaired(text)).toBe('---\ndescription: "Use: this"\n---\nbody\n');
  });

  it("a repaired file writes its value quoted and is dirty against the unrepaired baseline", () => {
    const loaded = "---\ntitle: T\ndescription: Use: this\n---\nbody\n";
    const current = serializeArtifactText(openEditorDocument(loaded));
    expect(current).toBe('---\ntitle: T\ndescription: "Use: this"\n---\nbody\n');
    expect(current).not.toBe(canonicalText(loaded));
  });

  it.each([
    ["a byte-order mark", "\uFEFFa\r\nb\n\n", "a\nb"],
    ["CR and CRLF", "a\rb\r\n", "a\nb"],
    ["inner blank lines kept", "a\n\n\nb\n", "a\n\n\nb"],
  ])("normalizeForCompare drops %s", (_name, text, normalized) => {
    expect(normalizeForCompare(text)).toBe(normalized);
  });

  it.each([
    ["CRLF only: the hint, not dirty", "---\r\ntitle: A\r\n---\r\nbody\r\n", true],
    ["padding inside brackets is kept", "---\ntags: [ a ]\n---\nbody\n", false],
    ["a byte-order mark", "\uFEFF---\ntitle: A\n---\nbody\n", false],
    ["a missing final newline is kept", "---\ntitle: A\n---\nbody", false],
    ["already canonical", "---\ntitle: A\n---\nbody\n", false],
  ])("isFormatNormalizedOnly: %s", (_name, loaded, hint) => {
    const editor = openEditorDocument(loaded);
    const current = serializeArtifactText(editor);
    expect(current).toBe(canonicalText(loaded));
    expect(isFormatNormalizedOnly(current, loaded)).toBe(hint);
  });

  it("a real edit is no format hint", () => {
    expect(isFormatNormalizedOnly("---\ntitle: B\n---\nbody\n", "---\r\ntitle: A\r\n---\r\nbody\r\n")).toBe(false);
  });
});
