import { describe, expect, it } from "vitest";
import type { BodyBlock } from "../blocks/body-block";
import type { InputConfig, InputRow, InputType } from "./input-row";
import { cleanInputName, modeSwitchPlan, renameInput, typeSwitchPlan } from "./input-plans";

const row = (config: InputConfig, name = "topic"): InputRow => ({ id: 7, name, type: config.type, required: true, config });
const block = (id: number, fields: Partial<BodyBlock>): BodyBlock => ({ id, type: "rich_text", content: "", slug: "", input: "", linkedToPrev: false, optional: false, ...fields });
const none = { activeContextList: null };

describe("typeSwitchPlan", () => {
  const select = row({ type: "select", source: { kind: "inline", options: ["a", "b", "c"] }, default: "b" });
  it.each<[string, InputRow, InputType, { kind: string; preserved?: string[]; discarded?: string[]; config: InputConfig }]>([
    ["text to long text", row({ type: "text", default: "hi" }), "long_text", { kind: "silent", config: { type: "long_text", default: "hi" } }],
    ["text to select", row({ type: "text", default: "hi" }), "select", { kind: "silent", config: { type: "select", source: { kind: "inline", options: ["hi"] }, default: "hi" } }],
    ["text to toggle", row({ type: "text", default: "hi" }), "boolean", { kind: "lossy-confirm", preserved: [], discarded: ["hi"], config: { type: "boolean", default: false } }],
    ["empty text to file", row({ type: "text", default: "" }), "file", { kind: "silent", config: { type: "file", accept: [] } }],
    ["multi-line long text to text", row({ type: "long_text", default: "a\nb" }), "text", { kind: "long-text-collapse", config: { type: "text", default: "a\nb" } }],
    ["long text to select", row({ type: "long_text", default: "x" }), "select", { kind: "lossy-confirm", preserved: ["x"], discarded: [], config: { type: "select", source: { kind: "inline", options: ["x"] }, default: "x" } }],
    ["select to text", select, "text", { kind: "lossy-confirm", preserved: ["b"], discarded: ["a", "c"], config: { type: "text", default: "b" } }],
    ["select to toggle", select, "boolean", { kind: "lossy-confirm", preserved: [], discarded: ["b", "a", "c"], config: { type: "boolean", default: false } }],
    ["select to simple content", select, "simple_content", { kind: "silent", config: { type: "simple_content", source: { kind: "inline", slugs: ["a", "b", "c"] }, default: "b" } }],
    ["toggle to select", row({ type: "boolean", default: true }), "select", { kind: "silent", config: { type: "select", source: { kind: "inline", options: [] }, default: "" } }],
    [
      "xml filter on a context value to simple content",
      row({ type: "xml_filter", from: "{{context.src}}", default: ["style", "rules"], scope: [] }),
      "simple_content",
      { kind: "lossy-confirm", preserved: ["{{context.src}}"], discarded: ["style", "rules"], config: { type: "simple_content", source: { kind: "context", from: "{{context.src}}" }, default: "" } },
    ],
    [
      "xml filter on a slug to simple content",
      row({ type: "xml_filter", from: "guide", default: [], scope: [] }),
      "simple_content",
      { kind: "silent", config: { type: "simple_content", source: { kind: "inline", slugs: ["guide"] }, default: "guide" } },
    ],
    [
      "simple content to xml filter",
      row({ type: "simple_content", source: { kind: "inline", slugs: ["one", "two"] }, default: "two" }),
      "xml_filter",
      { kind: "lossy-confirm", preserved: [], discarded: ["one", "two"], config: { type: "xml_filter", from: "", default: [], scope: [] } },
    ],
    [
      "simple content to text",
      row({ type: "simple_content", source: { kind: "inline", slugs: ["one", "two"] }, default: "two" }),
      "text",
      { kind: "lossy-confirm", preserved: ["two"], discarded: ["one"], config: { type: "text", default: "two" } },
    ],
  ])("%s", (_, input, type, expected) => {
    const plan = typeSwitchPlan(input, type, none);
    expect(plan.kind).toBe(expected.kind);
    expect(plan.nextRow).toEqual({ ...input, type, config: expected.config });
    if (plan.kind === "lossy-confirm") expect([plan.preserved, plan.discarded]).toEqual([expected.preserved, expected.discarded]);
  });

  it("changes nothing for the type the input has, and drops a context list's items", () => {
    expect(typeSwitchPlan(select, "select", none)).toEqual({ kind: "silent", nextRow: select });
    const fromContext = row({ type: "select", source: { kind: "context", from: "{{context.levels}}" }, default: "" });
    const plan = typeSwitchPlan(fromContext, "file", { activeContextList: ["low", "high"] });
    expect(plan).toMatchObject({ kind: "lossy-confirm", discarded: ["low", "high"] });
  });
});

describe("modeSwitchPlan", () => {
  it("takes the context list inline, drops inline items for a context source, and changes nothing for the same mode", () => {
    const fromContext = row({ type: "select", source: { kind: "context", from: "{{context.levels}}" }, default: "high" });
    expect(modeSwitchPlan(fromContext, "inline", ["low", "high"])).toEqual({
      kind: "silent",
      nextRow: { ...fromContext, config: { type: "select", source: { kind: "inline", options: ["low", "high"] }, default: "high" } },
    });
    const inline = row({ type: "simple_content", source: { kind: "inline", slugs: ["a"] }, default: "a" });
    expect(modeSwitchPlan(inline, "context", [])).toEqual({
      kind: "lossy-confirm",
      nextRow: { ...inline, config: { type: "simple_content", source: { kind: "context", from: "" }, default: "" } },
      preserved: [],
      discarded: ["a"],
    });
    // A select read without options shows as inline.
    const bare = row({ type: "select", source: { kind: "none" }, default: "" });
    expect(modeSwitchPlan(bare, "inline", [])).toEqual({ kind: "silent", nextRow: bare });
    expect(modeSwitchPlan(bare, "context", []).nextRow.config).toEqual({ type: "select", source: { kind: "context", from: "" }, default: "" });
  });
});

describe("renaming an input", () => {
  const blocks = [
    block(1, { content: "About {{ input.topic }} and {{input.topics}}" }),
    block(2, { type: "input_ref", input: "topic" }),
    block(3, { content: "none", visibleWhen: { input: "topic", equals: true } }),
  ];
  const topic = row({ type: "text", default: "" });

  it("rewrites placeholders and input blocks when one input had the old name", () => {
    const next = renameInput([topic], blocks, 0, "subject");
    expect(next.rows[0].name).toBe("subject");
    expect(next.blocks.map((each) => each.content || each.input)).toEqual(["About {{input.subject}} and {{input.topics}}", "subject", "none"]);
  });

  it.each([
    ["two inputs share the old name", [topic, { ...topic, id: 8 }], "subject"],
    ["another input has the new name", [topic, { ...topic, id: 8, name: "subject" }], "subject"],
    ["the field is emptied", [topic], ""],
  ])("rewrites nothing when %s", (_, rows, name) => {
    const next = renameInput(rows, blocks, 0, name);
    expect(next.rows[0].name).toBe(name);
    expect(next.blocks).toEqual(blocks);
  });

  it("keeps letters, digits and underscores of a typed name", () => {
    expect(cleanInputName("my-input")).toBe("myinput");
    expect(cleanInputName("a b_c.9")).toBe("ab_c9");
  });
});
