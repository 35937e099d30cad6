import { describe, expect, it } from "vitest";
import {
  hasField,
  readContentType,
  readFlag,
  readString,
  readTags,
  removeField,
  setCategory,
  setClearable,
  setContentType,
  setField,
  setFlag,
  setMended,
  setTags,
  syncSlug,
} from "./fields";
import { openEditorDocument, serializeArtifactText, type EditorDocument } from "./front-matter";
import { discardSession, isSessionDirty, takeSnapshot } from "./metadata-session";

const FIXTURE = [
  "---",
  "# Who the agent is",
  "name: researcher # shown in the picker",
  'description: "Finds facts"',
  "model: sonnet",
  "color: blue",
  "",
  "# flags",
  "draft: true",
  "category: research",
  "tags:",
  "  - facts",
  "  - web",
  "---",
  "",
  "You research.",
  "",
].join("\n");

function edit(change: (editor: EditorDocument) => void, text = FIXTURE): string {
  const editor = openEditorDocument(text);
  change(editor);
  return serializeArtifactText(editor);
}

// The lines of `after` that differ from `before`, by position.
function changedLines(before: string, after: string): string[] {
  const a = before.split("\n");
  const b = after.split("\n");
  return b.filter((line, index) => line !== a[index]);
}

describe("field reads", () => {
  const { document } = openEditorDocument("---\nt: 12\nn: null\nf: true\ng: 'true'\nl: [a, 1, b]\nm: {k: v}\np: +12\nx: 0x1F\ne: 1e3\nv: 1.10\nw: ~\nz:\n---\n");

  // A scalar reads as the text it is written as, as the core takes it for a text.
  it.each([
    ["t", "12"],
    ["n", "null"],
    ["p", "+12"],
    ["x", "0x1F"],
    ["e", "1e3"],
    ["v", "1.10"],
    ["w", "~"],
    ["z", ""],
    ["missing", ""],
    ["m", ""],
  ])("string %s", (key, value) => expect(readString(document, key)).toBe(value));

  it("reads flags, tags and presence", () => {
    expect([readFlag(document, "f"), readFlag(document, "g"), readFlag(document, "missing")]).toEqual([true, false, false]);
    expect(readTags(document, "l")).toEqual(["a", "1", "b"]);
    expect(readTags(document, "t")).toEqual([]);
    expect([hasField(document, "n"), hasField(document, "missing")]).toEqual([true, false]);
  });

  it("follows aliases", () => {
    const aliased = openEditorDocument("---\ntitle: &t Checked\ndescription: *t\non: &y true\nflag: *y\nmine: &m aaa\ntags: [*m, bbb]\n---\n").document;
    expect([readString(aliased, "description"), readFlag(aliased, "flag"), readTags(aliased)]).toEqual(["Checked", true, ["aaa", "bbb"]]);
  });

  it("reads nothing from a front matter that does not parse", () => {
    expect(readString(openEditorDocument("---\nname: [x\n---\n").document, "name")).toBe("");
  });
});

describe("field writers", () => {
  it("an edit of one field leaves every other line byte-identical", () => {
    const after = edit(({ document }) => setField(document, "model", "opus"));
    expect(changedLines(FIXTURE, after)).toEqual(["model: opus"]);
  });

  it("a double-quoted value keeps its quotes; a new key goes at the end of the front matter", () => {
    const after = edit(({ document }) => {
      setField(document, "description", "Finds more");
      setField(document, "tools", "Read");
    });
    expect(after).toContain('description: "Finds more"\n');
    expect(after).toContain("  - web\ntools: Read\n---\n");
  });

  it.each([
    ["a block literal", "---\nname: |\n  old\ntitle: T\n---\n"],
    ["a folded scalar", "---\nname: >-\n  old\ntitle: T\n---\n"],
    ["a quoted scalar", "---\nname: 'old'\ntitle: T\n---\n"],
  ])("the plain-scalar option turns %s plain in its place", (_name, text) => {
    expect(edit(({ document }) => setField(document, "name", "new-slug", { plainScalar: true }), text)).toBe(
      "---\nname: new-slug\ntitle: T\n---\n",
    );
  });

  it("a plain set keeps a block literal's style", () => {
    expect(edit(({ document }) => setField(document, "name", "new"), "---\nname: |\n  old\n---\n")).toBe("---\nname: |-\n  new\n---\n");
  });

  it("clearable sets remove their key; a cleared name keeps the key, empty", () => {
    const after = edit(({ document }) => {
      setClearable(document, "model", "");
      setClearable(document, "color", "");
      setClearable(document, "tools", "");
      setField(document, "name", "");
    });
    expect(after).not.toMatch(/model|color|tools/);
    expect(after).toContain('name: "" # shown in the picker\n');
  });

  it("turning featured on appends it and moves no other key", () => {
    const after = edit(({ document }) => setFlag(document, "featured", true));
    expect(after).toBe(FIXTURE.replace("  - web\n---", "  - web\nfeatured: true\n---"));
  });

  it("a tag edit keeps the list's place and style, and a number tag as written", () => {
    const text = "---\ntags:\n  - 2024\n  - python\ntitle: T # kept\n---\n";
    expect(edit(({ document }) => setTags(document, ["2024", "python", "web"]), text)).toBe("---\ntags:\n  - 2024\n  - python\n  - web\ntitle: T # kept\n---\n");
    expect(edit(({ document }) => setFlag(document, "draft", true), "---\ntags: [2024, python]\n---\n")).toBe("---\ntags: [2024, python]\ndraft: true\n---\n");
  });

  it.each([
    ["a flag off removes it", (editor: EditorDocument) => setFlag(editor.document, "draft", false), "category: research\ntags:\n  - facts\n  - web\n"],
    ["an emptied category removes it", (editor: EditorDocument) => setCategory(editor.document, ""), "draft: true\ntags:\n  - facts\n  - web\n"],
    ["the last tag cleared removes tags", (editor: EditorDocument) => setTags(editor.document, []), "draft: true\ncategory: research\n"],
  ])("%s", (_name, change, tail) => {
    expect(edit(change)).toContain(`# flags\n${tail}---\n`);
  });

  it("a new key goes after the last one; a removed key's comment stays in its place", () => {
    const text = "---\ntitle: T\n# labels\ntags:\n  - aaa\n# last\ndraft: true\n---\n";
    expect(edit(({ document }) => setCategory(document, "rules"), text)).toBe("---\ntitle: T\n# labels\ntags:\n  - aaa\n# last\ndraft: true\ncategory: rules\n---\n");
    expect(edit(({ document }) => setFlag(document, "draft", false), text)).toBe("---\ntitle: T\n# labels\ntags:\n  - aaa\n# last\n---\n");
  });

  it.each<[string, string, (editor: EditorDocument) => void, string]>([
    ["removed", "---\nmodel: &m x\ncolor: *m\ntools: *m\n---\n", (editor) => setClearable(editor.document, "model", ""), "---\ncolor: &m x\ntools: *m\n---\n"],
    ["replaced by a plain scalar", "---\nname: &n |\n  x\ntitle: *n\n---\n", (editor) => setField(editor.document, "name", "y", { plainScalar: true }), "---\nname: y\ntitle: &n |\n  x\n---\n"],
    ["moved by the flag order", "---\ndraft: &d true\nlabel: *d\nfeatured: true\n---\n", (editor) => setCategory(editor.document, "ab"), "---\ndraft: &d true\nlabel: *d\nfeatured: true\ncategory: ab\n---\n"],
    ["a list replaced by a text", "---\nlist: &t [a]\nother: *t\n---\n", (editor) => setField(editor.document, "list", "y"), "---\nlist: y\nother: &t [a]\n---\n"],
  ])("an anchored value %s leaves its aliases printable", (_name, text, change, after) => {
    expect(edit(change, text)).toBe(after);
  });

  it.each([
    ["a list in brackets stays a list", "[Read, Write, Grep]", "tools: [Read, Write, Grep]\n"],
    ["a map in braces stays a map", "{a: b}", "tools: {a: b}\n"],
    ["an unclosed bracket is a text", "[Read", 'tools: "[Read"\n'],
    ["a plain text", "Read, Write", "tools: Read, Write\n"],
  ])("a mended value: %s", (_name, typed, written) => {
    expect(edit(({ document }) => setMended(document, "tools", typed), "---\ntools:\n  - Read\nname: a\n---\n")).toBe(`---\n${written}name: a\n---\n`);
  });

  it("the content type writes type: xml and removes it for simple", () => {
    const text = "---\ntitle: T\ntags: [aaa]\nslug: s\n---\n";
    const xml = edit(({ document }) => setContentType(document, "xml"), text);
    expect(xml).toBe("---\ntitle: T\ntags: [aaa]\nslug: s\ntype: xml\n---\n");
    const back = openEditorDocument(xml);
    expect(readContentType(back.document)).toBe("xml");
    setContentType(back.document, "simple");
    expect(serializeArtifactText(back)).toBe(text);
  });

  it("the slug sync writes a slug only when it disagrees", () => {
    const text = "---\nslug: old\ntitle: T\n---\n";
    expect(edit(({ document }) => syncSlug(document, "old"), text)).toBe(text);
    expect(edit(({ document }) => syncSlug(document, "new"), text)).toBe("---\nslug: new\ntitle: T\n---\n");
  });

  it("edits a front matter that does not parse but writes it as read", () => {
    const text = "---\nname: [x\n---\nbody\n";
    const editor = openEditorDocument(text);
    setField(editor.document, "name", "y");
    removeField(editor.document, "other");
    expect(serializeArtifactText(editor)).toBe(text);
  });

  it("a file without fences keeps its body whatever is written", () => {
    expect(edit(({ document }) => setField(document, "title", "T"), "just a body\n")).toBe("just a body\n");
  });

  it.each([
    ["no comments", "---\nmodel: x\n---\nb", "---\n---\nb"],
    ["a comment above", "---\n# head\nmodel: x\n---\nb", "---\n# head\n---\nb"],
    ["a comment below", "---\nmodel: x\n# tail\n---\nb", "---\n# tail\n---\nb"],
  ])("removing the last key leaves an empty front matter: %s", (_name, text, after) => {
    expect(edit(({ document }) => setClearable(document, "model", ""), text)).toBe(after);
  });
});

describe("metadata sessions", () => {
  it("is dirty while a field differs, and clean again when it returns", () => {
    const editor = openEditorDocument(FIXTURE);
    const snapshot = takeSnapshot("agent", editor.document);
    expect(isSessionDirty("agent", snapshot, editor.document)).toBe(false);
    setTags(editor.document, ["web", "facts"]);
    expect(isSessionDirty("agent", snapshot, editor.document)).toBe(true);
    setTags(editor.document, ["facts", "web"]);
    expect(isSessionDirty("agent", snapshot, editor.document)).toBe(false);
  });

  it("discard writes back only the fields that differ, each with its writer", () => {
    const editor = openEditorDocument(FIXTURE);
    const snapshot = takeSnapshot("agent", editor.document);
    setClearable(editor.document, "model", "");
    setClearable(editor.document, "color", "");
    setField(editor.document, "name", "other");
    discardSession("agent", snapshot, editor.document);
    expect(isSessionDirty("agent", snapshot, editor.document)).toBe(false);
    const after = serializeArtifactText(editor);
    // The removed keys come back at the end, the name in its place; the tags did not
    // change, so they were not re-flowed.
    expect(after).toContain("name: researcher # shown in the picker\n");
    expect(after).toContain("tags:\n  - facts\n  - web\nmodel: sonnet\ncolor: blue\n---\n");
  });

  it("a tools list mended into a text and then discarded comes back as the list it was", () => {
    const text = "---\ndescription: d\nallowed-tools:\n  - Read\n  - Bash\n---\nBody\n";
    const editor = openEditorDocument(text);
    const snapshot = takeSnapshot("command", editor.document);
    setField(editor.document, "allowed-tools", "Read, Bash");
    expect(isSessionDirty("command", snapshot, editor.document)).toBe(true);
    discardSession("command", snapshot, editor.document);
    expect(isSessionDirty("command", snapshot, editor.document)).toBe(false);
    expect(serializeArtifactText(editor)).toBe(text);
  });

  it.each([
    ["command", ["description", "allowed-tools", "argument-hint", "model", "category", "tags", "featured", "draft"]],
    ["prompt", ["title", "description", "context_ref", "context", "category", "tags", "featured", "draft"]],
  ] as const)("the %s snapshot holds its fields", (kind, fields) => {
    expect(Object.keys(takeSnapshot(kind, openEditorDocument(FIXTURE).document))).toEqual(fields);
  });
});
