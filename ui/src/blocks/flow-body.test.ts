import { describe, expect, it } from "vitest";
import { parseYaml } from "../frontmatter/yaml-setup";
import type { BodyBlock } from "./body-block";
import { bodyEntries, readFlowBody } from "./flow-body";

function counter(): () => number {
  let next = 1;
  return () => next++;
}

const block = (extra: Partial<BodyBlock> & Pick<BodyBlock, "type">, id = 1): BodyBlock => ({
  id, content: "", slug: "", input: "", linkedToPrev: false, optional: false, ...extra,
});

describe("flow body form", () => {
  it("gives each block's keys in the file's order, its flags only when true", () => {
    const blocks = [
      block({ type: "rich_text", content: "Hello" }),
      block({ type: "content_ref", slug: "c", linkedToPrev: true, optional: true, visibleWhen: { input: "on", equals: false } }, 2),
      block({ type: "input_ref", input: "topic" }, 3),
    ];
    expect(JSON.stringify(bodyEntries(blocks))).toBe(
      JSON.stringify([
        { type: "rich_text", content: "Hello" },
        { type: "content_ref", slug: "c", linked_to_prev: true, optional: true, visible_when: { input: "on", equals: false } },
        { type: "input_ref", input: "topic" },
      ]),
    );
  });

  it("reads each field as its kind holds it and answers what it lost", () => {
    const text = [
      "body:",
      "  - type: rich_text",
      "    content: Hi",
      "    linked_to_prev: \"true\"",
      "  - type: prompt_ref",
      "    slug: 2024",
      "    optional: true",
      "    linked_to_prev: true",
      "  - just text",
      "  - type: video",
      "  - type: input_ref",
      "    input: topic",
      "    visible_when: {input: on, equals: maybe}",
      "  - type: content_ref",
      "    slug: c",
      "    visible_when: on",
      "",
    ].join("\n");
    const read = readFlowBody(parseYaml(text), counter());
    expect(read.blocks).toEqual([
      block({ type: "rich_text", content: "Hi" }, 1),
      block({ type: "prompt_ref", slug: "", optional: true, linkedToPrev: true }, 2),
      block({ type: "input_ref", input: "topic", visibleWhen: { input: "on", equals: true } }, 3),
      block({ type: "content_ref", slug: "c" }, 4),
    ]);
    expect(read.lost).toEqual([
      { index: 1, reason: "not-text", key: "slug" },
      { index: 2, reason: "not-a-map" },
      { index: 3, reason: "unknown-type", type: "video" },
    ]);
  });

  it("reads no blocks from a document without a body sequence", () => {
    for (const text of ["", "title: T\n", "body: text\n", "- a\n"]) expect(readFlowBody(parseYaml(text), counter())).toEqual({ blocks: [], lost: [] });
  });

  it("reads back the entries it gives the core, which reads their JSON as YAML", () => {
    const blocks = [
      block({ type: "rich_text", content: "line one\nline two: {{input.x}}\n" }),
      block({ type: "simple_content_ref", slug: "s", linkedToPrev: true }, 2),
      block({ type: "prompt_ref", slug: "{{context.p}}", visibleWhen: { input: "t", equals: true } }, 3),
    ];
    expect(readFlowBody(parseYaml(JSON.stringify({ title: "T", body: bodyEntries(blocks) })), counter())).toEqual({ blocks, lost: [] });
  });
});
