import { describe, expect, it } from "vitest";
import type { XmlTagNodeDto } from "../bindings";
import type { BodyBlock } from "../blocks/body-block";
import { usagesOf } from "./input-row";
import { clickRow, minimalPaths, rowState, selectAll, tagRows, tagSelection, toggleScope } from "./tag-tree";

const node = (name: string, ...children: XmlTagNodeDto[]): XmlTagNodeDto => ({ name, children });
// style(tone, length), rules, scope(docs)
const rows = tagRows([node("style", node("tone"), node("length")), node("rules"), node("scope", node("docs"))]);
const paths = rows.map((row) => row.path);

describe("the tag tree", () => {
  it("walks depth first, merging repeated paths", () => {
    expect(paths).toEqual(["style", "style.tone", "style.length", "rules", "scope", "scope.docs"]);
    const twice = tagRows([node("a", node("b")), node("a", node("c"))]);
    expect(twice.map((row) => [row.path, row.leaves])).toEqual([["a", ["a.b", "a.c"]], ["a.b", ["a.b"]], ["a.c", ["a.c"]]]);
  });

  it.each<[string, string[], number, number | null, string[]]>([
    ["a leaf on", [], 1, null, ["style.tone"]],
    ["the second leaf makes the parent the minimal path", ["style.tone"], 2, null, ["style"]],
    ["a full parent off", ["style"], 0, null, []],
    ["a Shift range from the anchor", [], 3, 2, ["style.length", "rules"]],
    ["a Shift range that fills a parent", ["scope"], 3, 1, ["style", "rules", "scope"]],
    ["stale paths kept after the rows", ["gone"], 3, null, ["rules", "gone"]],
  ])("%s", (_, value, index, anchor, expected) => {
    expect(clickRow(rows, value, index, anchor)).toEqual(expected);
  });

  it("shows mixed and full rows, selects all, and counts stale paths", () => {
    const { selected, stale } = tagSelection(rows, ["style.tone", "gone"]);
    expect([rowState(rows[0], selected), rowState(rows[1], selected), rowState(rows[3], selected)]).toEqual(["mixed", "on", "off"]);
    expect(stale).toEqual(["gone"]);
    expect(selectAll(rows, ["gone"])).toEqual(["style", "rules", "scope", "gone"]);
    expect(minimalPaths(rows, new Set(["style.tone", "style.length", "scope.docs"]), [])).toEqual(["style", "scope"]);
  });

  it("stores an empty scope for none or every top-level tag", () => {
    const names = ["style", "rules", "scope"];
    expect(toggleScope(names, [], "rules")).toEqual(["style", "scope"]);
    expect(toggleScope(names, ["style", "scope"], "rules")).toEqual([]);
    expect(toggleScope(names, ["rules"], "rules")).toEqual([]);
    expect(toggleScope(names, ["scope"], "style")).toEqual(["style", "scope"]);
  });
});

describe("usages of an input", () => {
  const block = (id: number, fields: Partial<BodyBlock>): BodyBlock => ({ id, type: "rich_text", content: "", slug: "", input: "", linkedToPrev: false, optional: false, ...fields });
  it("counts input blocks, spaced placeholders once per block, and visibility rules beside them", () => {
    const blocks = [
      block(1, { type: "input_ref", input: "topic" }),
      block(2, { content: "{{ input.topic }} and {{input.topic}}" }),
      block(3, { content: "{{input.topic}}", visibleWhen: { input: "topic", equals: true } }),
      block(4, { content: "{{input.topics}}" }),
    ];
    expect(usagesOf("topic", blocks)).toEqual([
      { blockIndex: 0, kind: "input_ref" },
      { blockIndex: 1, kind: "literal" },
      { blockIndex: 2, kind: "literal" },
      { blockIndex: 2, kind: "visible_when" },
    ]);
    expect(usagesOf("", blocks)).toEqual([]);
  });
});
