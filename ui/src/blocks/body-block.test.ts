import { describe, expect, it } from "vitest";
import { placeholderNames } from "./body-block";

describe("the placeholder names of a text", () => {
  const text = "{{input.topic}} and {{ context.tone }}, {{input.topic}} again, {{input.Bad}} {{context.}}";
  it.each([
    ["input", ["topic", "topic"]],
    ["context", ["tone"]],
  ] as const)("finds the %s names, repeats included, the same on every ask", (namespace, names) => {
    expect(placeholderNames(text, namespace)).toEqual(names);
    expect(placeholderNames(text, namespace)).toEqual(names);
  });

  it("answers each namespace of a text on its own, whichever was asked first", () => {
    const fresh = `{{context.a}} {{input.b}} ${Math.random()}`;
    expect(placeholderNames(fresh, "context")).toEqual(["a"]);
    expect(placeholderNames(fresh, "input")).toEqual(["b"]);
    expect(placeholderNames(fresh.replace("{{input.b}}", ""), "input")).toEqual([]);
  });

  it("still answers after many long texts", () => {
    const long = "x".repeat(100_000);
    for (let at = 0; at < 60; at += 1) expect(placeholderNames(`${long}{{input.n${at}}}`, "input")).toEqual([`n${at}`]);
    expect(placeholderNames(text, "input")).toEqual(["topic", "topic"]);
  });
});
