import { describe, expect, it } from "vitest";
import type { BodyBlock, ContextValues } from "./body-block";
import {
  allowedDrops, chainOf, deleteBlock, detach, drop, expandList, inlineContext, insert, moveByOne, setInput, setTarget,
  setVisibleWhen, toggleLink, toggleOptional, unchain,
} from "./list-operations";

// A body from a picture: letters are text blocks, "+" before a letter links it.
function body(picture: string): BodyBlock[] {
  return [...picture.matchAll(/(\+?)([a-z])/g)].map(([, link, name], index) => ({
    id: index + 1, type: "rich_text", content: name, slug: "", input: "", linkedToPrev: link === "+", optional: false,
  }));
}
const picture = (blocks: readonly BodyBlock[]) => blocks.map((block) => `${block.linkedToPrev ? "+" : ""}${block.content}`).join("");

describe("list operations", () => {
  it.each([
    ["deleting the first unlinks the new first", (b: BodyBlock[]) => deleteBlock(b, 0), "a+b+cd", "b+cd"],
    ["deleting inside a chain", (b: BodyBlock[]) => deleteBlock(b, 1), "a+b+cd", "a+cd"],
    ["inserting at 0 is never linked", (b: BodyBlock[]) => insert(b, 0, { ...body("+x")[0] }), "ab", "xab"],
    ["inserting clamps its position", (b: BodyBlock[]) => insert(b, 9, body("x")[0]), "ab", "abx"],
    ["toggling the first link does nothing", (b: BodyBlock[]) => toggleLink(b, 0), "ab", "ab"],
    ["toggling a link", (b: BodyBlock[]) => toggleLink(b, 1), "ab", "a+b"],
    ["unchaining clears every member after the first", (b: BodyBlock[]) => unchain(b, 2), "xa+b+c", "xabc"],
    ["moveByOne moves one block with its flags", (b: BodyBlock[]) => moveByOne(b, 1, 1), "a+b+cd", "a+c+bd"],
    ["moveByOne up to the top unlinks it", (b: BodyBlock[]) => moveByOne(b, 1, -1), "a+bc", "bac"],
    ["moveByOne stops at the ends", (b: BodyBlock[]) => moveByOne(b, 2, 1), "abc", "abc"],
    ["a single block dropped down", (b: BodyBlock[]) => drop(b, 0, 3), "abcd", "bcad"],
    ["a single block dropped on its own gap", (b: BodyBlock[]) => drop(b, 1, 2), "abcd", "abcd"],
    ["a single block dropped inside a chain is refused", (b: BodyBlock[]) => drop(b, 0, 2), "ab+cd", "ab+cd"],
    ["a single block dropped just before a chain stays apart", (b: BodyBlock[]) => drop(b, 3, 1), "ab+cd", "adb+c"],
    ["a member dropped inside its chain rewrites the links", (b: BodyBlock[]) => drop(b, 1, 0), "a+b+cd", "b+a+cd"],
    ["a member dropped at its chain's end", (b: BodyBlock[]) => drop(b, 0, 3), "a+b+cd", "b+c+ad"],
    ["a member dropped outside moves the whole chain", (b: BodyBlock[]) => drop(b, 1, 4), "a+b+cde", "da+b+ce"],
    ["a chain moved to the top", (b: BodyBlock[]) => drop(b, 2, 0), "ab+cd", "b+cad"],
    ["a member dropped inside another chain is refused", (b: BodyBlock[]) => drop(b, 0, 3), "a+bc+d", "a+bc+d"],
    ["an out-of-range drop", (b: BodyBlock[]) => drop(b, 7, 0), "ab", "ab"],
    ["an out-of-range gap", (b: BodyBlock[]) => drop(b, 0, 5), "ab", "ab"],
    ["out-of-range deletes", (b: BodyBlock[]) => deleteBlock(b, -1), "ab", "ab"],
    ["out-of-range moves", (b: BodyBlock[]) => moveByOne(b, 4, -1), "ab", "ab"],
  ])("%s", (_name, operation, before, after) => {
    const blocks = body(before);
    const frozen = structuredClone(blocks);
    const result = operation(blocks);
    expect(picture(result)).toBe(after);
    expect(blocks).toEqual(frozen);
    expect(result[0]?.linkedToPrev ?? false).toBe(false);
  });

  it("finds chains and the gaps a block may be dropped at", () => {
    const blocks = body("a+b+cd+ef");
    expect(chainOf(blocks, 1)).toEqual({ start: 0, end: 2 });
    expect(chainOf(blocks, 5)).toBeNull();
    expect(chainOf(blocks, 9)).toBeNull();
    // Gaps strictly inside another chain (4) are excluded; its edges (3, 5) are not.
    expect([...allowedDrops(blocks, 5)].sort()).toEqual([0, 3, 5, 6]);
    expect([...allowedDrops(blocks, 1)].sort()).toEqual([0, 1, 2, 3, 5, 6]);
    expect(allowedDrops(blocks, -1).size).toBe(0);
  });

  it("sets targets, inputs, flags and rules only where the kind has them", () => {
    const blocks: BodyBlock[] = [
      { ...body("a")[0] },
      { id: 2, type: "content_ref", content: "", slug: "old", input: "", linkedToPrev: true, optional: true, visibleWhen: { input: "t", equals: true } },
      { id: 3, type: "input_ref", content: "", slug: "", input: "", linkedToPrev: false, optional: false },
    ];
    expect(setTarget(blocks, 0, "x")[0]).toBe(blocks[0]);
    expect(setTarget(blocks, 1, "new")[1].slug).toBe("new");
    expect(setInput(blocks, 1, "x")[1]).toBe(blocks[1]);
    expect(setInput(blocks, 2, "topic")[2].input).toBe("topic");
    expect(toggleOptional(blocks, 2)[2].optional).toBe(true);
    expect(setVisibleWhen(blocks, 1, null)[1]).not.toHaveProperty("visibleWhen");
    expect(setVisibleWhen(blocks, 0, { input: "t", equals: false })[0].visibleWhen).toEqual({ input: "t", equals: false });
    expect(detach(blocks, 1, "text")[1]).toEqual({ ...blocks[1], type: "rich_text", content: "text", slug: "" });
    expect(detach(blocks, 0, "text")[0]).toBe(blocks[0]);
  });

  it("expands a list into blocks of the same kind", () => {
    const list: BodyBlock = { id: 5, type: "simple_content_ref", content: "", slug: "{{context.k}}", input: "", linkedToPrev: true, optional: true, visibleWhen: { input: "t", equals: true } };
    const blocks = [body("a")[0], list];
    let id = 100;
    const expanded = expandList(blocks, 1, ["x", "y"], () => id++);
    expect(expanded.slice(1)).toEqual([
      { ...list, id: 100, slug: "x", linkedToPrev: true },
      { ...list, id: 101, slug: "y", linkedToPrev: false },
    ]);
    expect(expandList(blocks, 1, [], () => id++)).toEqual(blocks);
    expect(expandList(blocks, 0, ["x"], () => id++)).toEqual(blocks);
  });

  it("inlines context values that inline and leaves the rest", () => {
    const values: ContextValues = new Map([
      ["team", { type: "scalar", value: "Core" }],
      ["langs", { type: "list", value: ["C++", "TS"] }],
      ["docs", { type: "list-of-slug-ref", value: ["a"] }],
    ]);
    expect(inlineContext("{{context.team}} uses {{ context.langs }} for {{input.x}}", values)).toEqual({ text: "Core uses C++, TS for {{input.x}}", changed: true, unresolved: false });
    expect(inlineContext("{{context.docs}} {{context.none}}", values)).toEqual({ text: "{{context.docs}} {{context.none}}", changed: false, unresolved: true });
    expect(inlineContext("{{context.team}}", undefined)).toEqual({ text: "{{context.team}}", changed: false, unresolved: true });
  });
});
