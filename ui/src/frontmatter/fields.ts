// Field reads and writes on a front-matter document. Every writer edits the parsed
// document in place, so the keys, comments and quoting it does not touch stay as written.
import { isAlias, isMap, isNode, isScalar, isSeq, Pair, Scalar, visit, YAMLSeq, type Document, type Node, type YAMLMap } from "yaml";
import { parseYaml, type YamlDocument } from "./yaml-setup";

// The top-level map, or null when the document holds something else (or failed to parse
// into one). A document with no contents gets a map on its first write.
function readMap(document: YamlDocument): YAMLMap | null {
  if (document.errors.length > 0) return null;
  return isMap(document.contents) ? document.contents : null;
}

function writeMap(document: YamlDocument): YAMLMap | null {
  if (document.contents === null) document.contents = document.createNode({}) as YAMLMap;
  return isMap(document.contents) ? document.contents : null;
}

// A node as the reader sees it: an alias reads as its anchored node.
function resolved(document: YamlDocument, node: unknown): unknown {
  return isAlias(node) ? node.resolve(document as Document) : node;
}

// The plain value of a key's scalar (aliases followed); a value set by a writer may be
// held unwrapped.
function scalarValue(document: YamlDocument, key: string): unknown {
  const node = resolved(document, readMap(document)?.get(key, true));
  if (isScalar(node)) return node.value;
  return isNode(node) ? undefined : node;
}

// A scalar as a text, as the core takes it: a number or a boolean spelled as written
// (`+12`, `1e3`, `0x1F`, `1.10` keep their spelling); a null (`~`, `null`) is no value.
function scalarText(node: Scalar): string {
  if (typeof node.value === "string") return node.value;
  if (node.value === null || node.value === undefined) return "";
  return typeof node.source === "string" ? node.source : String(node.value);
}

export function readString(document: YamlDocument, key: string): string {
  const node = resolved(document, readMap(document)?.get(key, true));
  if (isScalar(node)) return scalarText(node);
  const value = isNode(node) ? undefined : node;
  return value === null || value === undefined || typeof value === "object" ? "" : String(value);
}

export function readFlag(document: YamlDocument, key: string): boolean {
  return scalarValue(document, key) === true;
}

export function readTags(document: YamlDocument, key = "tags"): string[] {
  const value = resolved(document, readMap(document)?.get(key, true));
  if (!isSeq(value)) return [];
  return value.items.flatMap((item) => {
    const node = resolved(document, item);
    return isScalar(node) ? [scalarText(node)] : [];
  });
}

export function hasField(document: YamlDocument, key: string): boolean {
  return readMap(document)?.has(key) ?? false;
}

function keyName(pair: Pair): unknown {
  return isScalar(pair.key) ? pair.key.value : pair.key;
}

// The comment lines above a key, and the blank line before them, belong to its place in
// the map rather than to the key: they stay when the key is removed or reordered.
interface Lead {
  commentBefore?: string | null;
  spaceBefore?: boolean;
}

function keyNode(pair: Pair): Scalar | null {
  if (isScalar(pair.key)) return pair.key;
  if (typeof pair.key !== "string") return null;
  pair.key = new Scalar(pair.key);
  return pair.key as Scalar;
}

function takeLead(pair: Pair): Lead {
  const key = keyNode(pair);
  if (!key) return {};
  const lead = { commentBefore: key.commentBefore, spaceBefore: key.spaceBefore };
  key.commentBefore = undefined;
  key.spaceBefore = undefined;
  return lead;
}

function giveLead(pair: Pair, lead: Lead): void {
  const key = keyNode(pair);
  if (!key || (!lead.commentBefore && !lead.spaceBefore)) return;
  key.commentBefore = [lead.commentBefore, key.commentBefore].filter(Boolean).join("\n") || undefined;
  key.spaceBefore = lead.spaceBefore || key.spaceBefore;
}

// A node about to leave the document takes its anchors with it, and an alias of one
// elsewhere could no longer print: the first such alias becomes a copy of the anchored
// node, so the later ones still resolve.
function releaseAnchors(document: YamlDocument, leaving: unknown): void {
  if (!isNode(leaving)) return;
  const anchored = new Map<string, Node>();
  visit(leaving, {
    Node(_key, node) {
      if (node.anchor) anchored.set(node.anchor, node);
    },
  });
  if (anchored.size === 0) return;
  visit(document, {
    Alias(_key, alias) {
      const target = anchored.get(alias.source);
      if (!target) return undefined;
      anchored.delete(alias.source);
      return target.clone() as Node;
    },
  });
}

export function removeField(document: YamlDocument, key: string): void {
  const map = writeMap(document);
  const index = map?.items.findIndex((pair) => keyName(pair) === key) ?? -1;
  if (!map || index === -1) return;
  const [removed] = map.items.splice(index, 1);
  releaseAnchors(document, removed.value);
  const lead = takeLead(removed);
  const next = map.items[index];
  if (next) giveLead(next, lead);
  else if (lead.commentBefore) map.comment = [map.comment, lead.commentBefore].filter(Boolean).join("\n");
}

export interface PlainSetOptions {
  // Writes a new plain scalar in place of the old node, so a block-literal, folded or
  // quoted value loses its style (the rename of a `name`).
  plainScalar?: boolean;
}

// An existing key keeps its place and its scalar style; a new one goes at the end.
export function setField(document: YamlDocument, key: string, value: string | boolean, options: PlainSetOptions = {}): void {
  const map = writeMap(document);
  if (!map) return;
  const old = map.get(key, true);
  // Only a scalar written over a scalar keeps its node.
  if (options.plainScalar || (old !== undefined && !isScalar(old))) releaseAnchors(document, old);
  map.set(key, options.plainScalar ? new Scalar(value) : value);
}

// What is typed in place of a list or a map: written in brackets or braces it stays a
// list or a map (the core then judges it as such), anything else is a text.
export function setMended(document: YamlDocument, key: string, typed: string): void {
  const trimmed = typed.trim();
  if (trimmed.startsWith("[") || trimmed.startsWith("{")) {
    const alone = parseYaml(trimmed);
    const node = alone.errors.length === 0 ? alone.contents : null;
    if (isSeq(node) || isMap(node)) {
      const map = writeMap(document);
      const old = map?.get(key, true);
      if (isNode(old)) releaseAnchors(document, old);
      map?.set(key, node);
      return;
    }
  }
  setField(document, key, typed);
}

export function setClearable(document: YamlDocument, key: string, value: string): void {
  if (value === "") removeField(document, key);
  else setField(document, key, value);
}

// A list keeps its place and its style (flow or block); a new one goes at the end in flow
// style, and the last item cleared removes the key.
export function setList(document: YamlDocument, key: string, items: readonly string[]): void {
  const map = writeMap(document);
  if (!map) return;
  if (items.length === 0) {
    removeField(document, key);
    return;
  }
  const old = resolved(document, map.get(key, true));
  const sequence = new YAMLSeq<unknown>();
  // An item kept from the list keeps its node, so `2024` stays as written.
  const kept = isSeq(old) ? old.items.map((item) => resolved(document, item)).filter(isScalar) : [];
  sequence.items = items.map((item) => kept.find((node) => scalarText(node) === item)?.clone() ?? document.createNode(item));
  sequence.flow = isSeq(old) ? Boolean(old.flow) : true;
  if (isNode(old) && !isSeq(old)) releaseAnchors(document, old);
  map.set(key, sequence);
}

export function setTags(document: YamlDocument, tags: readonly string[]): void {
  setList(document, "tags", tags);
}

// The items of a list of texts, or null when the key holds no list or one with an item
// that is no text (a map), which only its YAML can show whole.
export function readTextList(document: YamlDocument, key: string): string[] | null {
  const value = resolved(document, readMap(document)?.get(key, true));
  if (!isSeq(value)) return null;
  const items = value.items.map((item) => resolved(document, item));
  return items.every(isScalar) ? items.map(scalarText) : null;
}

// A key that takes one text but holds a list: the list is edited as such, and the one
// item left is written as the key's text, the form it reads in; none removes the key.
export function setOneOfList(document: YamlDocument, key: string, items: readonly string[]): void {
  if (items.length === 1) setField(document, key, items[0]);
  else setList(document, key, items);
}

export function setFlag(document: YamlDocument, key: "featured" | "draft", on: boolean): void {
  setSwitch(document, key, on);
}

// A switch: written true when on, removed when off.
export function setSwitch(document: YamlDocument, key: string, on: boolean): void {
  if (on) setField(document, key, true);
  else removeField(document, key);
}

export function setCategory(document: YamlDocument, category: string): void {
  setClearable(document, "category", category);
}

export type ContentType = "simple" | "xml";

export function readContentType(document: YamlDocument): ContentType {
  return readString(document, "type") === "xml" ? "xml" : "simple";
}

export function setContentType(document: YamlDocument, type: ContentType): void {
  if (type === "xml") setField(document, "type", "xml");
  else removeField(document, "type");
}

// A front-matter slug that disagrees with the file's name is corrected (and so dirty).
export function syncSlug(document: YamlDocument, slug: string): void {
  if (readString(document, "slug") !== slug) setField(document, "slug", slug);
}
