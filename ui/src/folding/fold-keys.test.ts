import { describe, expect, it, vi } from "vitest";
import { parseMarkdown } from "../markdown/markdown-parser";
import { sectionizeXmlTree } from "./sectionize-xml";
import { foldHash, withOccurrenceSuffixes } from "./fold-hash";
import { cleanHeadingText, foldRangeKeys, foldRanges, headingFoldKeys, previewFoldKeys, takeSectionedTree, xmlFoldKeys } from "./fold-keys";

// The parser as it is, its calls counted.
vi.mock("../markdown/markdown-parser", async (original) => {
  const actual = await original<typeof import("../markdown/markdown-parser")>();
  return { ...actual, parseMarkdown: vi.fn(actual.parseMarkdown) };
});
import { isClosingTagLine, isOpeningTagLine, isTagLine } from "./tag-lines";

const lines = (text: string) => text.split("\n");

describe("the fold hash", () => {
  it.each([
    ["", "45h"],
    ["a", "3t3a"],
    [" Setup", "ol2kmu"],
    ["<rules>", "93wxyi"],
    ["h\u{1F600}", "38bjfu"],
    ["x".repeat(40), "1iiz35x"],
  ])("%j", (text, hash) => expect(foldHash(text)).toBe(hash));

  it("suffixes repeats in order", () => {
    expect(withOccurrenceSuffixes(["a", "b", "a", "a", "b"])).toEqual(["a", "b", "a#1", "a#2", "b#1"]);
  });
});

describe("tag lines", () => {
  it.each([
    ["<rules>", true, false],
    ["  <rules kind=\"x\">  ", true, false],
    ["<my_tag>", true, false],
    ["<br/>", false, false],
    ["<img src='x' />", false, false],
    ["</rules>", false, true],
    ["</rules x>", false, false],
    ["<rules> text", false, false],
    ["text", false, false],
  ])("%j", (line, opening, closing) => {
    expect([isOpeningTagLine(line), isClosingTagLine(line), isTagLine(line)]).toEqual([opening, closing, opening || closing]);
  });
});

describe("the editor's fold ranges", () => {
  it.each([
    ["an element from line 3 to 9", "a\nb\nc\n<rules>\nd\ne\nf\ng\nh\n</rules>", [{ start: 3, end: 9, kind: "xml" }]],
    ["a self-closing tag line", "<rules/>\nx\n</rules>", []],
    ["a stray closing tag line", "x\n</rules>", []],
    ["a closes and drops the unclosed b", "<a>\n<b>\n</a>\n</b>", [{ start: 0, end: 2, kind: "xml" }]],
    ["nested elements, inner first", "<a>\n<b>\n</b>\n</a>", [{ start: 1, end: 2, kind: "xml" }, { start: 0, end: 3, kind: "xml" }]],
    ["an opening never closed", "<a>\nx", []],
    ["trailing blank lines left out", "# A\ntext\n\n\n\n", [{ start: 0, end: 1, kind: "heading" }]],
    ["a one-line section dropped", "# A\n\n# B\nb", [{ start: 2, end: 3, kind: "heading" }]],
    ["a section ends before the next heading of its level or higher", "# A\n## B\nb\n# C\nc", [
      { start: 0, end: 2, kind: "heading" }, { start: 1, end: 2, kind: "heading" }, { start: 3, end: 4, kind: "heading" },
    ]],
    ["no heading without text or at an indent", "#\n #  A\nx\n#A\ny", []],
    ["XML ranges before headings", "# A\n<x>\n</x>", [{ start: 1, end: 2, kind: "xml" }, { start: 0, end: 2, kind: "heading" }]],
  ])("%s", (_name, text, ranges) => {
    expect(foldRanges(lines(text))).toEqual(ranges);
  });

  it("keys a heading by its own line, so moving it keeps its key, and repeats get #n", () => {
    const first = lines("# A\n## Setup\nx\n<rules>\ny\n</rules>\n# B\n## Setup\nz");
    const keys = foldRangeKeys(foldRanges(first), first);
    expect(keys).toEqual([`xml:${foldHash("<rules>")}`, `h1:${foldHash("# A")}`, `h2:${foldHash("## Setup")}`, `h1:${foldHash("# B")}`, `h2:${foldHash("## Setup")}#1`]);
    const alone = lines("## Setup\nx");
    expect(foldRangeKeys(foldRanges(alone), alone)).toEqual([keys[2]]);
  });
});

describe("the preview's heading keys", () => {
  const key = (level: number, path: string) => `h${level}:${foldHash(path)}`;

  it.each([
    ["a top-level heading's path starts with a space", "# A\n", [key(1, " A")]],
    ["the same text under different parents differs", "# A\n## Setup\n# B\n## Setup\n", [key(1, " A"), key(2, "A Setup"), key(1, " B"), key(2, "B Setup")]],
    ["the same text under the same parent gets #1", "# A\n## Setup\n## Setup\n", [key(1, " A"), key(2, "A Setup"), `${key(2, "A Setup")}#1`]],
    ["an = underline is no heading", "Title\n=====\n\ntext\n", []],
    ["bold text keys on its text", "# **Setup**\n", [key(1, " Setup")]],
    ["links, code and marks cleaned", "## Use [the `docs`](http://x)  _now_\n", [key(2, " Use the docs now")]],
    ["a heading inside an element shifts no later path", "# A\n\n<rules>\n\n# B\n\n</rules>\n\n## C\n", [key(1, " A"), key(2, "A C")]],
    ["a heading in a list is no section", "- # Inside\n", []],
  ])("%s", (_name, body, keys) => {
    expect(headingFoldKeys(body)).toEqual(keys);
  });

  it("cleans heading text", () => {
    expect(cleanHeadingText("  [a](b)  *c*\t~~d~~ `e` ")).toBe("a c d e");
  });
});

describe("the preview's XML sections", () => {
  const xml = (line: string) => `xml:${foldHash(line)}`;

  it.each([
    ["a paragraph of one tag line, <my_tag> included", "<my_tag>\n\ntext\n\n</my_tag>\n", [xml("<my_tag>")]],
    ["one raw block holding the element", "<rules>\n- a\n</rules>\n", [xml("<rules>")]],
    ["nested elements, outer first", "<a>\n\n<b>\n\nx\n\n</b>\n\n</a>\n", [xml("<a>"), xml("<b>")]],
    ["nested openings of the same name", "<a>\n\n<a>\n\nx\n\n</a>\n\n</a>\n", [xml("<a>"), `${xml("<a>")}#1`]],
    ["an element never closed", "<rules>\n\ntext\n", []],
    ["a self-closing tag", "<br/>\n\ntext\n", []],
    ["the opening line trimmed, attributes kept", "<rules kind=\"hard\">\n\nx\n\n</rules>\n", [xml('<rules kind="hard">')]],
  ])("%s", (_name, body, keys) => {
    expect(xmlFoldKeys(body)).toEqual(keys);
  });

  it("wraps the element into a section with its key, and keeps what follows the closing line", () => {
    const tree = parseMarkdown("<x>\n- a\n</x>\nafter\n\n<my_tag>\n\ntext\n\n</my_tag>\n");
    const keys = sectionizeXmlTree(tree);
    expect(tree.children.map((node) => node.type)).toEqual(["xmlSection", "html", "xmlSection"]);
    const [first, after, second] = tree.children;
    expect(first.type === "xmlSection" && first.children.map((node) => node.type === "html" && node.value)).toEqual(["<x>", "- a\n</x>"]);
    expect(after.type === "html" && after.value).toBe("after");
    expect(second.type === "xmlSection" && second.children.map((node) => node.type)).toEqual(["html", "paragraph", "html"]);
    expect(second.type === "xmlSection" && second.data).toEqual({ hName: "section", hProperties: { "data-fold-key": keys[1], "data-level": "xml" } });
  });
});

describe("one parse for the preview and its fold keys", () => {
  const parses = (text: string) => vi.mocked(parseMarkdown).mock.calls.filter(([parsed]) => parsed === text).length;
  const text = (name: string) => `# ${name}\n\n<rules>\n\nx\n\n</rules>\n\n## Later\n`;
  const headingCount = (tree: ReturnType<typeof takeSectionedTree>) => tree.children.filter((node) => node.type === "heading").length;

  it.each([
    ["the keys first", (body: string) => [previewFoldKeys(body), takeSectionedTree(body)] as const],
    ["the tree first", (body: string) => { const tree = takeSectionedTree(body); return [previewFoldKeys(body), tree] as const; }],
  ])("%s: one parse, the keys of the tree the preview gets", (name, both) => {
    const body = text(name);
    const [keys, tree] = both(body);
    expect(parses(body)).toBe(1);
    expect(tree.children.map((node) => node.type)).toEqual(["heading", "xmlSection", "heading"]);
    expect(keys).toHaveLength(3);
    expect(xmlFoldKeys(body)).toEqual([keys[2]]);
    expect(headingFoldKeys(body)).toEqual(keys.slice(0, 2));
    expect(parses(body)).toBe(1);
  });

  it("gives each tree once: a second preview of the text parses it anew", () => {
    const body = text("twice");
    const first = takeSectionedTree(body);
    first.children = [];
    const second = takeSectionedTree(body);
    expect(second).not.toBe(first);
    expect(headingCount(second)).toBe(2);
    expect(parses(body)).toBe(2);
    expect(previewFoldKeys(body)).toHaveLength(3);
    expect(parses(body)).toBe(2);
  });

  it("keeps the last texts, not every one", () => {
    const body = text("oldest");
    previewFoldKeys(body);
    for (let other = 0; other < 40; other += 1) previewFoldKeys(text(`other ${other}`));
    previewFoldKeys(body);
    expect(parses(body)).toBe(2);
  });
});
