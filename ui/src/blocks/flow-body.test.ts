import { describe, expect, it } from "vitest";
import { parseYaml } from "../frontmatter/yaml-setup";
import type { BodyBlock } from "./body-block";
import { readFlowBody, setFlowBody, writeFlowFile } from "./flow-body";

function counter(): () => number {
  let next = 1;
  return () => next++;
}

const block = (extra: Partial<BodyBlock> & Pick<BodyBlock, "type">, id = 1): BodyBlock => ({
  id, content: "", slug: "", input: "", linkedToPrev: false, optional: false, ...extra,
});

function rewrite(text: string, blocks: BodyBlock[]): string {
  const document = parseYaml(text);
  setFlowBody(document, blocks);
  return writeFlowFile(document, text);
}

describe("flow body form", () => {
  it("writes keys in order, flags only when true, and keeps the rest of the document", () => {
    const text = "# a flow\ntitle: T # the title\nbody:\n  - type: rich_text\n    content: old\ninputs: []\n";
    const blocks = [
      block({ type: "rich_text", content: "Hello" }),
      block({ type: "content_ref", slug: "c", linkedToPrev: true, optional: true, visibleWhen: { input: "on", equals: false } }, 2),
      block({ type: "input_ref", input: "topic" }, 3),
    ];
    expect(rewrite(text, blocks)).toBe(
      "# a flow\ntitle: T # the title\nbody:\n  - type: rich_text\n    content: Hello\n" +
        "  - type: content_ref\n    slug: c\n    linked_to_prev: true\n    optional: true\n    visible_when:\n      input: on\n      equals: false\n" +
        "  - type: input_ref\n    input: topic\ninputs: []\n",
    );
  });

  it("adds an absent body at the end and writes an empty one as an empty sequence", () => {
    expect(rewrite("title: T\n", [])).toBe("title: T\nbody: []\n");
  });

  it("writes a document with YAML errors back as read", () => {
    const text = "title: [a\nbody:\n  - type: rich_text\r\n";
    expect(rewrite(text, [block({ type: "rich_text", content: "new" })])).toBe(text);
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

  it("reads back what it wrote", () => {
    const blocks = [
      block({ type: "rich_text", content: "line one\nline two: {{input.x}}\n" }),
      block({ type: "simple_content_ref", slug: "s", linkedToPrev: true }, 2),
      block({ type: "prompt_ref", slug: "{{context.p}}", visibleWhen: { input: "t", equals: true } }, 3),
    ];
    expect(readFlowBody(parseYaml(rewrite("title: T\n", blocks)), counter())).toEqual({ blocks, lost: [] });
  });
});
