import { describe, expect, it } from "vitest";
import { translatorFor } from "../../../catalogue/translate";
import type { ValueRow } from "./context-document";
import type { ArtifactSummary } from "../../../bindings";
import { contentIndex, fixRow, isTemplateRef, rowChips, validateContext, type ContentIndex, type UsageMap } from "./context-validation";

const t = translatorFor("en");
const meta = { slug: "team", title: "Team", description: "Values", category: "" };
const contents: ContentIndex = new Map([
  ["intro", { title: "Intro", context: "" }],
  ["other", { title: "Other", context: "elsewhere" }],
]);
const flow = { id: { kind: "flow" as const, slug: "f" }, title: "F" };
const usage: UsageMap = new Map([["empty", { count: 2, flows: [flow, flow] }]]);
let next = 0;
const row = (key: string, type: ValueRow["type"], value: string | string[]) => ({ id: next++, key, type, value }) as ValueRow;
const codes = (rows: ValueRow[], slug = "team", global = false) =>
  validateContext({ ...meta, slug }, rows, contents, usage, global, t).problems.map((problem) => [problem.key, problem.code]);

describe("validating a context", () => {
  it.each([
    ["two rows named region both duplicate", [row("region", "scalar", "a"), row("region", "scalar", "b")], [["dup-0", "ctxValueKeyDup"], ["dup-1", "ctxValueKeyDup"]]],
    ["Region is only the snake_case error", [row("Region", "scalar", "a"), row("Region", "scalar", "b")], [["key-0", "ctxValueKeyInvalid"], ["key-1", "ctxValueKeyInvalid"]]],
    ["an empty key is the snake_case error", [row("", "scalar", "a")], [["key-0", "ctxValueKeyInvalid"]]],
    ["a broken reference", [row("r", "slug-ref", "gone")], [["ref-0", "ctxSlugRefBroken"]]],
    ["a list with broken items", [row("rs", "list-of-slug-ref", ["intro", "gone", ""])], [["refs-0", "ctxListRefBroken"]]],
    ["a content of another context", [row("r", "slug-ref", "other")], [["mismatch-0", "ctxContextMismatch"]]],
    ["an empty reference, which the core refuses", [row("r", "slug-ref", "")], [["ref-0", "ctxSlugRefEmpty"]]],
    ["a list with an empty item", [row("rs", "list-of-slug-ref", ["intro", ""])], [["refs-0", "ctxListRefBroken"]]],
    ["an empty value two flows use", [row("empty", "list", [])], [["empty-0", "ctxEmptyUsed"]]],
  ])("%s", (_name, rows, expected) => {
    expect(codes(rows)).toEqual(expected);
  });

  it("reserves global outside the global page only", () => {
    expect(codes([], "global")).toEqual([["meta-slug", "slugInvalid"]]);
    expect(codes([], "global", true)).toEqual([]);
  });

  it("offers the fixes that clear a reference and keep only existing items", () => {
    const problems = validateContext(meta, [row("r", "slug-ref", "gone")], contents, usage, false, t).problems;
    expect(problems[0].fix).toEqual({ kind: "clearRef" });
    expect(fixRow(row("r", "slug-ref", "gone"), "clearRef", contents).value).toBe("");
    expect(fixRow(row("rs", "list-of-slug-ref", ["intro", "gone", ""]), "removeBroken", contents).value).toEqual(["intro"]);
  });
});

describe("a row's chips", () => {
  const chips = (value: ValueRow) => rowChips(value, contents, usage.get(value.key)?.count ?? 0, "team", t).map((chip) => chip.text);

  it.each([
    ["{{input.name}}", true],
    ["  {{context.a}} ", true],
    ["{{a}} {{b}}", false],
    ["{{}}", false],
  ])("%s is a template ref: %s", (value, expected) => {
    expect(isTemplateRef(value)).toBe(expected);
  });

  it.each([
    ["all resolving", ["intro"], "1 item, all resolve"],
    ["some resolving", ["intro", "gone"], "1/2 resolve · 1 broken"],
    ["none resolving", ["gone", ""], "0/2 resolve · all broken"],
    ["empty and unused", [], "0 items, all resolve"],
  ])("a list of references %s", (_name, value, text) => {
    expect(chips(row("refs", "list-of-slug-ref", value))).toEqual([text, "unused"]);
  });

  it("tells a reference's target, its context and who uses an empty value", () => {
    expect(chips(row("r", "slug-ref", "other"))).toEqual(['→ "Other"', "context mismatch: elsewhere", "unused"]);
    expect(chips(row("r", "slug-ref", "gone"))).toEqual(["broken: not found", "unused"]);
    expect(chips(row("empty", "scalar", ""))).toEqual(["empty (used by 2)", "used by 2"]);
  });
});

describe("the content index", () => {
  const content = (slug: string, title: string, tag: string | null = null) => ({ id: { kind: "content", slug }, kind: "content", slug, title, context_tag: tag }) as unknown as ArtifactSummary;
  const list = [content("a", "A"), content("b", "B", "team"), { ...content("p", "P"), kind: "prompt" } as ArtifactSummary];

  it.each([
    ["the same contents", [...list], true],
    ["another title", [content("a", "A2"), list[1]], false],
    ["another tag", [list[0], content("b", "B", null)], false],
    ["a content more", [...list, content("c", "C")], false],
    ["one content less", [list[0]], false],
    ["another slug", [list[0], content("c", "B", "team")], false],
  ])("fetched again with %s keeps its index: %s", (_name, again, kept) => {
    const first = contentIndex(list);
    expect(contentIndex(again, first) === first).toBe(kept);
    expect([...contentIndex(again, first)]).toEqual([...contentIndex(again)]);
  });
});
