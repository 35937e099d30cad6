import { describe, expect, it } from "vitest";
import { QueryClient } from "@tanstack/react-query";
import { refListQuery } from "../query/ref-list";
import { fakeCore } from "../testing/fake-core";
import { summary } from "../testing/summaries";
import type { BodyBlock, ContextValues } from "./body-block";
import { candidatesOf, lineCount, planResolution, refListSpec, tagNames } from "./ref-resolution";

const candidates = candidatesOf([
  summary({ kind: "content", slug: "rules" }, { description: "Rules" }),
  summary({ kind: "prompt", slug: "review" }),
]);
const values: ContextValues = new Map([
  ["doc", { type: "slug-ref", value: "rules" }],
  ["gone", { type: "scalar", value: "ghost" }],
  ["many", { type: "list", value: ["a"] }],
  ["docs", { type: "list-of-slug-ref", value: ["rules", "ghost"] }],
  ["none", { type: "list-of-slug-ref", value: [] }],
]);
const block = (type: BodyBlock["type"], slug: string) => ({ type, slug });

describe("reference resolution", () => {
  it.each([
    [block("content_ref", "{{context.doc}}"), undefined, { kind: "note", reason: "no-context" }],
    [block("content_ref", "{{ context.nope }}"), values, { kind: "note", reason: "missing-key" }],
    [block("content_ref", "{{context.many}}"), values, { kind: "note", reason: "wrong-kind" }],
    [block("prompt_ref", "{{context.docs}}"), values, { kind: "note", reason: "wrong-kind" }],
    [block("content_ref", "{{context.gone}}"), values, { kind: "note", reason: "wrong-kind-target" }],
    [block("prompt_ref", "{{context.doc}}"), values, { kind: "note", reason: "wrong-kind-target" }],
    [block("simple_content_ref", "{{context.none}}"), values, { kind: "note", reason: "empty-list" }],
    [block("content_ref", "{{context.docs}}"), values, { kind: "list", slugs: ["rules", "ghost"], spec: "rules:1|ghost:0" }],
    [block("content_ref", ""), values, { kind: "broken" }],
    [block("prompt_ref", "rules"), values, { kind: "broken" }],
  ])("%j", (ref, contextValues, plan) => {
    expect(planResolution(ref, candidates, contextValues)).toEqual(plan);
  });

  it("finds a target directly or through a single context value", () => {
    expect(planResolution(block("content_ref", "{{context.doc}}"), candidates, values)).toMatchObject({ kind: "target", summary: { slug: "rules", description: "Rules" } });
    expect(planResolution(block("prompt_ref", "review"), candidates, undefined)).toMatchObject({ kind: "target", summary: { slug: "review" } });
  });

  it("counts lines and names the emitted segments' tags", () => {
    expect([lineCount(""), lineCount("a"), lineCount("a\r\nb\nc"), lineCount("a\n")]).toEqual([0, 1, 3, 2]);
    expect(tagNames([
      { emitted: true, text: "<style>\nx\n</style>" },
      { emitted: false, text: "<prose>" },
      { emitted: true, text: "<my-tag a='1'>" },
      { emitted: true, text: " <late>" },
    ])).toEqual(["style", "my-tag"]);
  });
});

describe("content list text", () => {
  it("joins the listed contents and a not-found line per missing slug, loading each content once", async () => {
    const core = fakeCore();
    core.answer("load", (args) => ({ text: `---\n${JSON.stringify(args).includes('"rules"') ? "type: xml\n" : ""}---\n\n<a>1</a>\n\nprose\n`, mtimeMs: 1 }));
    core.answer("segment_content", () => [{ emitted: true, text: "<a>1</a>" }, { emitted: false, text: "\n\nprose\n" }]);
    const client = new QueryClient();
    const contents = candidatesOf([summary({ kind: "content", slug: "rules" })]).get("content")!;
    const spec = refListSpec(["rules", "ghost", "rules"], contents);
    expect(await client.fetchQuery(refListQuery(client, "content_ref", spec))).toEqual({
      text: '<a>1</a>\n\n[!] content_ref "ghost" not found\n\n<a>1</a>',
      tags: ["a", "a"],
    });
    expect(core.calls("load")).toHaveLength(1);
    const simple = await client.fetchQuery(refListQuery(client, "simple_content_ref", "rules:1"));
    expect(simple.text).toBe("<a>1</a>\n\nprose");
    // A simple content under a content_ref embeds its body, as the render does.
    expect(await client.fetchQuery(refListQuery(client, "content_ref", "plain:1"))).toEqual({ text: "<a>1</a>\n\nprose", tags: [] });
  });

  it("fails whole when a member fails to load", async () => {
    const core = fakeCore();
    core.answer("load", () => Promise.reject({ kind: "not_found" }));
    const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
    await expect(client.fetchQuery(refListQuery(client, "content_ref", "rules:1|ghost:0"))).rejects.toBeDefined();
  });
});
