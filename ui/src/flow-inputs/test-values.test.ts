import { describe, expect, it } from "vitest";
import type { BodyBlock, ContextValues } from "../blocks/body-block";
import type { InputConfig, InputRow } from "./input-row";
import { hiddenInputs, initialValue, missingValues, rebuildValues, valuesReady } from "./test-values";

let ids = 0;
const row = (name: string, config: InputConfig, required = false): InputRow => ({ id: ++ids, name, type: config.type, required, config });
const block = (fields: Partial<BodyBlock>): BodyBlock => ({ id: ++ids, type: "rich_text", content: "", slug: "", input: "", linkedToPrev: false, optional: false, ...fields });
const context: ContextValues = new Map([
  ["level", { type: "scalar", value: "high" }],
  ["levels", { type: "list", value: ["low", "high"] }],
]);

describe("initial test values", () => {
  it.each<[string, InputRow, ContextValues | undefined, unknown]>([
    ["a required select on a context default", row("level", { type: "select", source: { kind: "inline", options: ["low", "high"] }, default: "{{context.level}}" }, true), context, { kind: "text", value: "high" }],
    ["a select without a default takes the first option", row("level", { type: "select", source: { kind: "inline", options: ["low", "high"] }, default: "" }), undefined, { kind: "text", value: "low" }],
    ["a select on a context list", row("level", { type: "select", source: { kind: "context", from: "{{context.levels}}" }, default: "" }), context, { kind: "text", value: "low" }],
    ["a text whose default names a missing key keeps the placeholder", row("note", { type: "text", default: "{{context.gone}}" }), context, { kind: "text", value: "{{context.gone}}" }],
    ["a file has none", row("doc", { type: "file", accept: [] }), undefined, undefined],
    ["a toggle takes its default", row("on", { type: "boolean", default: true }), undefined, { kind: "bool", value: true }],
    ["an xml filter starts empty", row("tags", { type: "xml_filter", from: "", default: [], scope: [] }), undefined, { kind: "xml", value: "" }],
  ])("%s", (_, input, values, expected) => {
    expect(initialValue(input, values)).toEqual(expected);
  });

  it("waits for a listed context's values, and never comes for an unlisted one", () => {
    expect(valuesReady("", false, undefined)).toBe(true);
    expect(valuesReady("team", true, undefined)).toBe(false);
    expect(valuesReady("team", true, context)).toBe(true);
    expect(valuesReady("gone", false, undefined)).toBe(false);
  });

  it("keeps a value while its kind fits, and drops those of renamed or retyped inputs", () => {
    const rows = [row("topic", { type: "text", default: "" }), row("on", { type: "boolean", default: false })];
    const earlier = { topic: { kind: "text", value: "typed" }, on: { kind: "bool", value: true }, gone: { kind: "text", value: "x" } } as const;
    expect(rebuildValues(rows, undefined, earlier)).toEqual({ topic: { kind: "text", value: "typed" }, on: { kind: "bool", value: true } });
    const changed = [{ ...rows[0], type: "long_text" as const, config: { type: "long_text" as const, default: "" } }, { ...rows[1], name: "shown" }];
    expect(rebuildValues(changed, undefined, earlier)).toEqual({ topic: { kind: "text", value: "typed" }, shown: { kind: "bool", value: false } });
    const retyped = [{ ...rows[0], type: "file" as const, config: { type: "file" as const, accept: [] } }];
    expect(rebuildValues(retyped, undefined, earlier)).toEqual({});
  });
});

describe("missing and hidden inputs", () => {
  const topic = row("topic", { type: "text", default: "" }, true);
  const detail = row("detail", { type: "text", default: "" }, true);
  const toggle = row("more", { type: "boolean", default: false }, true);
  const blocks = [block({ content: "{{input.topic}}" }), block({ content: "{{input.detail}}", visibleWhen: { input: "more", equals: true } })];

  it("counts required, named inputs without a value once; false is a value", () => {
    const twice = { ...topic, id: 99 };
    expect(missingValues([topic, twice, toggle, row("", { type: "text", default: "" }, true)], { topic: { kind: "text", value: "" }, more: { kind: "bool", value: false } })).toEqual(["topic"]);
  });

  it("hides an input used only in blocks the toggle hides", () => {
    const rows = [topic, detail, toggle];
    expect([...hiddenInputs(rows, blocks, {})]).toEqual(["detail"]);
    expect([...hiddenInputs(rows, blocks, { more: { kind: "bool", value: true } })]).toEqual([]);
  });
});
