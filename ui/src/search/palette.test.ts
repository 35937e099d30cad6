import { describe, expect, it } from "vitest";
import { artifactKey } from "../artifacts/artifact-key";
import type { ArtifactKindDto, ArtifactSummary } from "../bindings";
import { paletteRows, parsePaletteQuery, recentKeys } from "./palette";

function summary(kind: ArtifactKindDto, slug: string, title = ""): ArtifactSummary {
  const id = (kind === "content" || kind === "prompt" || kind === "flow" || kind === "context"
    ? { kind, slug }
    : kind === "memory"
      ? { kind, context: { kind: "global" }, subpath: slug }
      : { kind, context: { kind: "global" }, slug }) as ArtifactSummary["id"];
  return { id, kind, slug, title, description: "", context_tag: null, tags: [], featured: false, draft: false, category: null } as unknown as ArtifactSummary;
}

describe("the palette's query", () => {
  it.each([
    [">flow review", { kind: "flow", query: "review" }],
    [">Flow", { kind: "flow", query: "" }],
    [">flow   ", { kind: "flow", query: "" }],
    ["  >prompt  greet", { kind: "prompt", query: "greet" }],
    [">foo bar", { kind: null, query: ">foo bar" }],
    [">flows", { kind: null, query: ">flows" }],
    ["review", { kind: null, query: "review" }],
    [">flow2", { kind: null, query: ">flow2" }],
  ])("%j", (input, parsed) => {
    expect(parsePaletteQuery(input)).toEqual(parsed);
  });
});

describe("the recent list", () => {
  const known = () => true;

  it("takes the five newest distinct keys, then five more by frequency, ties by recency", () => {
    const log = ["f", "f", "g", "h", "g", "f", "a", "b", "c", "d", "e", "a"];
    // Newest first: a, e, d, c, b; then f (3), g (2, later than h), h (1).
    expect(recentKeys(log, known)).toEqual(["a", "e", "d", "c", "b", "f", "g", "h"]);
  });

  it("shows an artifact opened six times only when it is not among the five most recent", () => {
    const log = ["x", "x", "x", "x", "x", "x", "a", "b", "c", "d", "e"];
    expect(recentKeys(log, known)).toEqual(["e", "d", "c", "b", "a", "x"]);
    expect(recentKeys([...log, "x"], known)).toEqual(["x", "e", "d", "c", "b", "a"]);
  });

  it("skips keys whose artifact no longer exists", () => {
    expect(recentKeys(["a", "gone", "b", "gone"], (key) => key !== "gone")).toEqual(["b", "a"]);
  });

  it("ends after five by frequency", () => {
    const log = ["1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"];
    expect(recentKeys(log, known)).toHaveLength(10);
  });
});

describe("the palette's rows", () => {
  const review = summary("flow", "review", "Review flow");
  const onboarding = summary("flow", "onboarding", "Onboarding");
  const prompt = summary("prompt", "review", "Review");
  const list = [onboarding, prompt, review];
  const texts = new Map([[artifactKey(onboarding.id), "Everyone gets a quokka"]]);

  it(">flow review ranks flows only", () => {
    expect(paletteRows(">flow review", list, texts, []).map((row) => row.key)).toEqual([artifactKey(review.id)]);
  });

  it("a word only the body holds finds its artifact", () => {
    expect(paletteRows("quokka", list, texts, []).map((row) => row.key)).toEqual([artifactKey(onboarding.id)]);
  });

  it(">Flow alone lists the recent flows", () => {
    const log = [artifactKey(prompt.id), artifactKey(review.id), artifactKey(onboarding.id)];
    expect(paletteRows(">Flow", list, texts, log).map((row) => row.key)).toEqual([artifactKey(onboarding.id), artifactKey(review.id)]);
  });

  it("equal scores keep the list's order", () => {
    const twin = summary("content", "review", "Review");
    expect(paletteRows("review", [prompt, twin], new Map(), []).map((row) => row.summary.kind)).toEqual(["prompt", "content"]);
  });
});
