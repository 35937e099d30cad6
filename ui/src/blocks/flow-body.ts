// The `body` sequence of a flow file: its blocks read from the parsed YAML document, and
// the entries the core is given to write for them.
import { isMap, isScalar, isSeq, type Node, type YAMLMap } from "yaml";
import type { YamlDocument } from "../frontmatter/yaml-setup";
import type { BodyBlock, VisibleWhen } from "./body-block";
import { isBlockType, targetKey } from "./prompt-body";

// What a read could not keep: an entry dropped whole, or a field read as empty text.
export type LostEntry =
  | { index: number; reason: "not-a-map" }
  | { index: number; reason: "unknown-type"; type: string }
  | { index: number; reason: "not-text"; key: "content" | "slug" | "input" };

export interface FlowBodyRead {
  blocks: BodyBlock[];
  lost: LostEntry[];
}

// A key's value: the scalar's own value, the node for a collection, undefined when absent.
function valueOf(map: YAMLMap, key: string): unknown {
  const node = map.get(key, true) as Node | undefined;
  if (node === undefined) return undefined;
  return isScalar(node) ? node.value : node;
}

function readVisibleWhen(value: unknown): VisibleWhen | undefined {
  if (!isMap(value)) return undefined;
  const input = valueOf(value, "input");
  // Only a boolean false hides the block when the toggle is on.
  return { input: typeof input === "string" ? input : "", equals: valueOf(value, "equals") !== false };
}

export function readFlowBody(document: YamlDocument, nextId: () => number): FlowBodyRead {
  const read: FlowBodyRead = { blocks: [], lost: [] };
  const body = isMap(document.contents) ? document.contents.get("body", true) : undefined;
  if (!isSeq(body)) return read;
  body.items.forEach((entry, index) => {
    if (!isMap(entry)) {
      read.lost.push({ index, reason: "not-a-map" });
      return;
    }
    const type = valueOf(entry, "type");
    if (typeof type !== "string" || !isBlockType(type)) {
      read.lost.push({ index, reason: "unknown-type", type: typeof type === "string" ? type : String(type) });
      return;
    }
    const text = (key: "content" | "slug" | "input") => {
      const value = valueOf(entry, key);
      if (value === undefined || typeof value === "string") return value ?? "";
      read.lost.push({ index, reason: "not-text", key });
      return "";
    };
    const block: BodyBlock = {
      id: nextId(),
      type,
      content: text("content"),
      slug: text("slug"),
      input: text("input"),
      linkedToPrev: valueOf(entry, "linked_to_prev") === true,
      optional: valueOf(entry, "optional") === true,
    };
    // Only the kind's own field is kept; the others were checked for the lost answer.
    const key = targetKey(type);
    if (key !== "slug") block.slug = "";
    if (key !== "input") block.input = "";
    if (key !== null) block.content = "";
    const visibleWhen = readVisibleWhen(entry.get("visible_when", true));
    if (visibleWhen) block.visibleWhen = visibleWhen;
    read.blocks.push(block);
  });
  return read;
}

function entryOf(block: BodyBlock): Record<string, unknown> {
  const key = targetKey(block.type);
  const entry: Record<string, unknown> = { type: block.type };
  if (key === null) entry.content = block.content;
  else entry[key] = block[key];
  if (block.linkedToPrev) entry.linked_to_prev = true;
  if (block.optional) entry.optional = true;
  if (block.visibleWhen) entry.visible_when = { input: block.visibleWhen.input, equals: block.visibleWhen.equals };
  return entry;
}

// The blocks as the file's `body` holds them.
export const bodyEntries = (blocks: readonly BodyBlock[]): Record<string, unknown>[] => blocks.map(entryOf);
