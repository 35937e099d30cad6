import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { openEditorDocument } from "../frontmatter/front-matter";
import type { BodyBlock } from "./body-block";
import { readPromptBody, writePromptBody } from "./prompt-body";
import { writePromptFile } from "./prompt-file";

type TableBlock = Partial<Omit<BodyBlock, "id">> & Pick<BodyBlock, "type">;
interface Row {
  name: string;
  body: string;
  coreError?: string;
  blocks: TableBlock[];
  written: string;
  rereads?: TableBlock[];
}

const table = JSON.parse(readFileSync(new URL("../../../tests/fixtures/blocks/prompt-bodies.json", import.meta.url), "utf8")) as { rows: Row[] };

function counter(): () => number {
  let next = 1;
  return () => next++;
}

function full(block: TableBlock, id: number): BodyBlock {
  return { id, content: "", slug: "", input: "", linkedToPrev: false, optional: false, ...block };
}

const read = (body: string) => readPromptBody(body, counter());
const expected = (blocks: TableBlock[]) => blocks.map((block, index) => full(block, index + 1));

describe("prompt body marker form", () => {
  it.each(table.rows.map((row) => [row.name, row] as const))("%s", (_name, row) => {
    expect(read(row.body)).toEqual(expected(row.blocks));
    expect(writePromptBody(expected(row.blocks))).toBe(row.written);
    expect(read(row.written)).toEqual(expected(row.rereads ?? row.blocks));
  });

  // Bodies made of markers, words and separators: read, written and read again they give
  // the same blocks and keep every word, except after a comment that no "-->" closes.
  it("keeps every word of random bodies", () => {
    const pieces = [
      "<!-- block: rich_text -->", "<!-- /block -->", "<!-- block: content_ref slug=c -->",
      "<!-- block: prompt_ref slug=p linked_to_prev=true -->", "<!-- block: input_ref input=i optional=true -->",
      "<!-- block: video -->", "<!-- note -->", "\n", "\n\n", " ", "\r\n", "\t", "\u0085", "\uFEFF", "-->", "<!-", "word", "{{input.x}}", "é",
    ];
    let seed = 4106;
    const random = (n: number) => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed % n;
    };
    const unclosed = (text: string) => {
      const open = text.lastIndexOf("<!--");
      return open !== -1 && text.indexOf("-->", open + 4) === -1;
    };
    const words = (text: string) => text.split("word").length - 1;
    for (let round = 0; round < 5000; round++) {
      let body = "";
      for (let n = random(15); n > 0; n--) body += pieces[random(pieces.length)];
      const first = read(body);
      const written = writePromptBody(first);
      expect(words(written), body).toBe(words(body));
      if (first.some((block) => unclosed(block.content))) continue;
      expect(read(written), body).toEqual(first);
    }
  });
});

describe("prompt file", () => {
  const blocks = expected([
    { type: "rich_text", content: "Intro" },
    { type: "content_ref", slug: "c", linkedToPrev: true, optional: true },
    { type: "prompt_ref", slug: "p", optional: true },
    { type: "rich_text", content: "" },
    { type: "input_ref", input: "i", linkedToPrev: true },
  ]);
  const body = [
    "<!-- block: rich_text -->\nIntro\n<!-- /block -->",
    "\n<!-- block: content_ref slug=c linked_to_prev=true optional=true -->",
    "\n\n<!-- block: prompt_ref slug=p optional=true -->",
    "\n\n<!-- block: rich_text -->\n<!-- /block -->",
    "\n<!-- block: input_ref input=i linked_to_prev=true -->",
  ].join("");

  it.each([
    ["LF", "---\ntitle: T\nslug: s\n---\nold\n", `---\ntitle: T\nslug: s\n---\n\n${body}\n`],
    ["CRLF to LF", "---\r\ntitle: T\r\nslug: s\r\n---\r\nold\r\n", `---\ntitle: T\nslug: s\n---\n\n${body}\n`],
    ["a closing fence at the end", "---\ntitle: T\n---", `---\ntitle: T\n---\n\n${body}\n`],
    ["YAML errors kept as read", "---\ntitle: [a\r\n---\n", `---\ntitle: [a\n---\n\n${body}\n`],
    ["no front matter", "plain", `${body}\n`],
  ])("%s", (_name, text, file) => {
    expect(writePromptFile(openEditorDocument(text), blocks)).toBe(file);
  });

  it("turns a lone CR into LF and ends a file of no blocks with its blank line", () => {
    expect(writePromptFile(openEditorDocument("---\ntitle: T\n---\n"), expected([{ type: "rich_text", content: "a\rb" }]))).toBe(
      "---\ntitle: T\n---\n\n<!-- block: rich_text -->\na\nb\n<!-- /block -->\n",
    );
    expect(writePromptFile(openEditorDocument("---\ntitle: T\n---\n"), [])).toBe("---\ntitle: T\n---\n\n\n");
  });
});
