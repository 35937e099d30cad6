// The marker form of a prompt body, read and written as the core reads and writes it:
// `<!-- block: <kind> key=value … -->` opens a block, `<!-- /block -->` closes a text
// block, a reference block has no closing marker.
//
// Text in no block is kept: each piece that is not blank becomes a text block in its
// place. A comment whose header names no known kind is ordinary text too, so a page
// save keeps it and the core's save then refuses the prompt naming that kind; the
// core's reader refuses such a body at once, the one place the two readers differ.
import { isBlank, splitWhiteSpace, trimWhiteSpace } from "../text/white-space";
import type { BlockType, BodyBlock } from "./body-block";

export const BLOCK_TYPES: readonly BlockType[] = ["rich_text", "content_ref", "simple_content_ref", "prompt_ref", "input_ref"];

export function isBlockType(name: string): name is BlockType {
  return (BLOCK_TYPES as readonly string[]).includes(name);
}

// The attribute that holds a kind's target; none for text.
export function targetKey(type: BlockType): "slug" | "input" | null {
  switch (type) {
    case "rich_text":
      return null;
    case "content_ref":
    case "simple_content_ref":
    case "prompt_ref":
      return "slug";
    case "input_ref":
      return "input";
  }
}

interface Marker {
  start: number; // the "<!--"
  end: number; // just after the "-->"
  header: Header | null; // null for a closing marker
}

interface Header {
  type: BlockType;
  // The first value of each key.
  attributes: Map<string, string>;
}

function parseHeader(spec: string): Header | null {
  const [type = "", ...tokens] = splitWhiteSpace(spec);
  if (!isBlockType(type)) return null;
  const attributes = new Map<string, string>();
  for (const token of tokens) {
    const eq = token.indexOf("=");
    if (eq === -1) continue;
    const key = token.slice(0, eq);
    let value = token.slice(eq + 1);
    if (value.length >= 2 && value.startsWith('"') && value.endsWith('"')) value = value.slice(1, -1);
    if (!attributes.has(key)) attributes.set(key, value);
  }
  return { type, attributes };
}

function collectMarkers(body: string): Marker[] {
  const markers: Marker[] = [];
  let pos = 0;
  for (;;) {
    const open = body.indexOf("<!--", pos);
    if (open === -1) break;
    const close = body.indexOf("-->", open + 4);
    if (close === -1) break;
    const inside = trimWhiteSpace(body.slice(open + 4, close));
    pos = close + 3;
    if (inside.startsWith("block:")) {
      const header = parseHeader(inside.slice("block:".length));
      if (header) markers.push({ start: open, end: pos, header });
    } else if (inside === "/block") {
      markers.push({ start: open, end: pos, header: null });
    }
  }
  return markers;
}

function withoutOneLineBreak(text: string): string {
  let out = text;
  if (out.startsWith("\r\n")) out = out.slice(2);
  else if (out.startsWith("\n")) out = out.slice(1);
  if (out.endsWith("\r\n")) out = out.slice(0, -2);
  else if (out.endsWith("\n")) out = out.slice(0, -1);
  return out;
}

export function textBlock(id: number, content: string): BodyBlock {
  return { id, type: "rich_text", content, slug: "", input: "", linkedToPrev: false, optional: false };
}

// The blocks of a prompt body, each with an id from `nextId`; never fails.
export function readPromptBody(body: string, nextId: () => number): BodyBlock[] {
  const blocks: BodyBlock[] = [];
  const keepLoose = (from: number, to: number) => {
    if (to <= from) return;
    const text = body.slice(from, to);
    if (!isBlank(text)) blocks.push(textBlock(nextId(), withoutOneLineBreak(text)));
  };
  const markers = collectMarkers(body);
  let covered = 0; // text before this offset belongs to a block or a marker
  for (let i = 0; i < markers.length; i++) {
    const marker = markers[i];
    keepLoose(covered, marker.start);
    if (marker.header === null) {
      covered = marker.end;
      continue;
    }
    let textEnd = body.length;
    covered = body.length;
    const next = markers[i + 1];
    if (next) {
      textEnd = next.start;
      covered = next.header ? next.start : next.end;
      if (!next.header) i++;
    }
    const text = body.slice(marker.end, textEnd);
    const { type, attributes } = marker.header;
    const key = targetKey(type);
    blocks.push({
      id: nextId(),
      type,
      content: key === null ? withoutOneLineBreak(text) : "",
      slug: key === "slug" ? (attributes.get("slug") ?? "") : "",
      input: key === "input" ? (attributes.get("input") ?? "") : "",
      linkedToPrev: attributes.get("linked_to_prev") === "true",
      optional: attributes.get("optional") === "true",
    });
    // A reference block carries no text: what follows its marker is a block of its own.
    if (key !== null && !isBlank(text)) blocks.push(textBlock(nextId(), withoutOneLineBreak(text)));
  }
  keepLoose(covered, body.length);
  return blocks;
}

function marker(block: BodyBlock): string {
  const key = targetKey(block.type);
  let out = `<!-- block: ${block.type}`;
  if (key !== null) out += ` ${key}=${block[key]}`;
  if (block.linkedToPrev) out += " linked_to_prev=true";
  if (block.optional) out += " optional=true";
  return `${out} -->`;
}

// The body text: blocks apart by a blank line, or by one line break before a linked block.
export function writePromptBody(blocks: readonly BodyBlock[]): string {
  let out = "";
  blocks.forEach((block, index) => {
    if (index > 0) out += block.linkedToPrev ? "\n" : "\n\n";
    out += marker(block);
    if (block.type === "rich_text") out += block.content === "" ? "\n<!-- /block -->" : `\n${block.content}\n<!-- /block -->`;
  });
  return out;
}
