import { describe, expect, it } from "vitest";
import type { ContextValues } from "./body-block";
import { autocompleteTrigger, insertPlaceholder, matchingSuggestions, placeholderAt, placeholderTone, type Suggestion } from "./placeholder-text";

describe("placeholders in text blocks", () => {
  it.each([
    ["{{in", 4, { start: 0, query: "in" }],
    ["say {{", 6, { start: 4, query: "" }],
    ["{{in put", 8, null],
    ["{{in}", 5, null],
    ["{{a}} {{b", 9, { start: 6, query: "b" }],
    ["plain", 5, null],
    ["{{x", 1, null],
  ])("the trigger of %j at %i", (text, caret, trigger) => {
    expect(autocompleteTrigger(text, caret)).toEqual(trigger);
  });

  it("offers the suggestions whose namespaced name contains the query", () => {
    const all: Suggestion[] = [
      { namespace: "input", name: "topic", type: "text" },
      { namespace: "input", name: "line", type: "text" },
      { namespace: "context", name: "team", type: "scalar" },
    ];
    expect(matchingSuggestions(all, "in").map((s) => s.name)).toEqual(["topic", "line"]);
    expect(matchingSuggestions(all, "li")).toHaveLength(1);
    expect(matchingSuggestions(all, "")).toHaveLength(3);
  });

  it("colours a prompt's and a flow's placeholders", () => {
    const values: ContextValues = new Map([["team", { type: "scalar", value: "x" }]]);
    const flow = { namespaces: ["input", "context"] as const, inputNames: new Set(["topic"]) };
    const prompt = { namespaces: ["context"] as const, inputNames: new Set<string>() };
    const cases = [
      [flow, values, "input", "topic", "ok"],
      [flow, values, "input", "other", "bad"],
      [flow, values, "context", "team", "ok"],
      [flow, values, "context", "other", "bad"],
      [flow, undefined, "context", "team", "bad"],
      [prompt, undefined, "context", "team", "neutral"],
      [prompt, values, "context", "other", "bad"],
      [prompt, values, "input", "topic", "neutral"],
    ] as const;
    for (const [host, hostValues, namespace, name, tone] of cases) {
      expect(placeholderTone({ namespace, name }, { ...host, values: hostValues }), `${namespace}.${name}`).toBe(tone);
    }
  });

  it("inserts at a placeholder's edge, never inside it", () => {
    const text = "a {{input.topic}} b";
    expect(insertPlaceholder(text, 5, 5, "{{context.k}}").after).toBe("a {{input.topic}}{{context.k}} b");
    expect(insertPlaceholder(text, 0, 5, "X")).toEqual({ before: text, after: "X b", token: "X", pos: 0 });
    expect(insertPlaceholder(text, 2, 2, "X").after).toBe("a X{{input.topic}} b");
    expect(placeholderAt(text, 6)).toMatchObject({ start: 2, end: 17 });
    expect(placeholderAt(text, 2)).toBeNull();
  });
});
