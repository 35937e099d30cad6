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
import type { FrontMatterEditDto } from "../bindings";
import { keyEdits } from "./core-writer";
import { openEditorDocument } from "./front-matter";
import type { YamlDocument } from "./yaml-setup";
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

describe("field reads", () => {
  const { document } = openEditorDocument("---\nt: 12\nn: null\nf: true\ng: 'true'\nl: [a, 1, b]\nm: {k: v}\np: +12\nx: 0x1F\ne: 1e3\nv: 1.10\nw: ~\nz:\n---\n");

  // A scalar reads as the text it is written as, as the core takes it for a text; a null
  // is no value.
  it.each([
    ["t", "12"],
    ["n", ""],
    ["p", "+12"],
    ["x", "0x1F"],
    ["e", "1e3"],
    ["v", "1.10"],
    ["w", ""],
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

// A field writer changes the page's document; what reaches the core's writer is each key
// whose value changed (the core's tests hold the layouts it keeps).
describe("field writers", () => {
  const text = (key: string, value: string) => ({ key, text: value, items: null, yaml: null, json: null, json_base: null });
  const list = (key: string, items: string[]) => ({ key, text: null, items, yaml: null, json: null, json_base: null });
  const typed = (key: string, yaml: string) => ({ key, text: null, items: null, yaml, json: null, json_base: null });
  const gone = (key: string) => ({ key, text: null, items: null, yaml: null, json: null, json_base: null });

  it.each<[string, string, (document: YamlDocument) => void, FrontMatterEditDto[]]>([
    ["one field", FIXTURE, (d) => setField(d, "model", "opus"), [text("model", "opus")]],
    ["the same value again: nothing", FIXTURE, (d) => setField(d, "model", "sonnet"), []],
    ["a new key", FIXTURE, (d) => setField(d, "tools", "Read"), [text("tools", "Read")]],
    ["clearable sets remove their key; a cleared name stays, empty", FIXTURE, (d) => {
      setClearable(d, "model", "");
      setField(d, "name", "");
    }, [text("name", ""), gone("model")]],
    ["a flag on, written as YAML", FIXTURE, (d) => setFlag(d, "featured", true), [typed("featured", "true")]],
    ["a flag off removes it", FIXTURE, (d) => setFlag(d, "draft", false), [gone("draft")]],
    ["an emptied category removes it", FIXTURE, (d) => setCategory(d, ""), [gone("category")]],
    ["the last tag cleared removes tags", FIXTURE, (d) => setTags(d, []), [gone("tags")]],
    ["a tag added, a number tag as written", "---\ntags: [2024, python]\n---\n", (d) => setTags(d, ["2024", "python", "web"]), [list("tags", ["2024", "python", "web"])]],
    ["a list typed in brackets stays a list", "---\ntools: Read\n---\n", (d) => setMended(d, "tools", "[Read, Write]"), [list("tools", ["Read", "Write"])]],
    ["a map typed in braces stays a map", "---\ntools: Read\n---\n", (d) => setMended(d, "tools", "{a: b}"), [typed("tools", "{a: b}")]],
    ["an unclosed bracket is a text", "---\ntools: Read\n---\n", (d) => setMended(d, "tools", "[Read"), [text("tools", "[Read")]],
    ["the content type", "---\ntitle: T\n---\n", (d) => setContentType(d, "xml"), [text("type", "xml")]],
    ["the slug sync only when it disagrees", "---\nslug: old\n---\n", (d) => {
      syncSlug(d, "old");
      syncSlug(d, "new");
    }, [text("slug", "new")]],
    ["an aliased value removed leaves the alias's value as it reads", "---\nmodel: &m x\ncolor: *m\n---\n", (d) => setClearable(d, "model", ""), [gone("model")]],
  ])("%s", (_name, file, change, edits) => {
    const before = openEditorDocument(file).document;
    const after = openEditorDocument(file).document;
    change(after);
    expect(keyEdits(before, after)).toEqual(edits);
  });

  it("writes nothing into a front matter that does not parse", () => {
    const before = openEditorDocument("---\nname: [x\n---\nbody\n").document;
    const after = openEditorDocument("---\nname: [x\n---\nbody\n").document;
    setField(after, "name", "y");
    expect(keyEdits(before, after)).toEqual([]);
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
    // Nothing is left for the core to write.
    expect(keyEdits(openEditorDocument(FIXTURE).document, editor.document)).toEqual([]);
  });

  it("a tools list mended into a text and then discarded comes back as the list it was", () => {
    const text = "---\ndescription: d\nallowed-tools:\n  - Read\n  - Bash\n---\nBody\n";
    const editor = openEditorDocument(text);
    const snapshot = takeSnapshot("command", editor.document);
    setField(editor.document, "allowed-tools", "Read, Bash");
    expect(isSessionDirty("command", snapshot, editor.document)).toBe(true);
    discardSession("command", snapshot, editor.document);
    expect(isSessionDirty("command", snapshot, editor.document)).toBe(false);
    expect(keyEdits(openEditorDocument(text).document, editor.document)).toEqual([]);
  });

  it.each([
    ["command", ["description", "allowed-tools", "argument-hint", "model", "category", "tags", "featured", "draft"]],
    ["prompt", ["title", "description", "context_ref", "context", "category", "tags", "featured", "draft"]],
  ] as const)("the %s snapshot holds its fields", (kind, fields) => {
    expect(Object.keys(takeSnapshot(kind, openEditorDocument(FIXTURE).document))).toEqual(fields);
  });
});
