// Field edits written by the core: the page says which keys take which values, and the
// core patches those keys' lines of the text (or says why it printed the front matter
// whole). The page never prints YAML into a file itself.
import { isAlias, isMap, isScalar, isSeq, type Document, type Pair } from "yaml";
import { commands, type ArtifactIdDto, type FrontMatterEditDto, type FrontMatterPatchDto } from "../bindings";
import { unwrapResult } from "../ipc/results";
import { rawFieldValue } from "./core-types";
import type { YamlDocument } from "./yaml-setup";

function keyName(pair: Pair): string | null {
  const key: unknown = isScalar(pair.key) ? pair.key.value : pair.key;
  return key === null || key === undefined || typeof key === "object" ? null : String(key);
}

function scalarText(value: unknown, source: unknown): string {
  if (typeof value === "string") return value;
  if (typeof source === "string") return source;
  return value === null || value === undefined ? "" : String(value);
}

const edit = (key: string, value: Partial<Omit<FrontMatterEditDto, "key">>): FrontMatterEditDto => ({
  key,
  text: value.text ?? null,
  items: value.items ?? null,
  yaml: value.yaml ?? null,
  json: value.json ?? null,
  json_base: value.json_base ?? null,
});

// A key's value as the core's writer takes it: a text, a list of texts, or YAML as written
// (a number, a boolean, a map).
function valueEdit(document: YamlDocument, key: string, value: unknown): FrontMatterEditDto {
  const node = isAlias(value) ? value.resolve(document as Document) : value;
  if (isScalar(node)) {
    if (typeof node.value === "string") return edit(key, { text: node.value });
    return edit(key, { yaml: scalarText(node.value, node.source) });
  }
  if (isSeq(node) && node.items.every((item) => isScalar(isAlias(item) ? item.resolve(document as Document) : item))) {
    return edit(key, {
      items: node.items.map((item) => {
        const scalar = isAlias(item) ? item.resolve(document as Document) : item;
        return isScalar(scalar) ? scalarText(scalar.value, scalar.source) : "";
      }),
    });
  }
  if (isSeq(node) || isMap(node)) return edit(key, { yaml: rawFieldValue(document, key) ?? "" });
  if (typeof node === "string") return edit(key, { text: node });
  return edit(key, { yaml: String(node) });
}

function pairsOf(document: YamlDocument): Map<string, unknown> {
  const pairs = new Map<string, unknown>();
  if (document.errors.length > 0 || !isMap(document.contents)) return pairs;
  for (const pair of document.contents.items) {
    const name = keyName(pair);
    if (name !== null) pairs.set(name, pair.value);
  }
  return pairs;
}

// The key edits that turn the front matter `before` into `after`: each key whose value
// differs, each key gone (an edit with no value), each key added.
export function keyEdits(before: YamlDocument, after: YamlDocument): FrontMatterEditDto[] {
  const old = pairsOf(before);
  const next = pairsOf(after);
  const edits: FrontMatterEditDto[] = [];
  for (const [key, value] of next) {
    const written = valueEdit(after, key, value);
    if (!old.has(key) || JSON.stringify(valueEdit(before, key, old.get(key))) !== JSON.stringify(written)) edits.push(written);
  }
  for (const key of old.keys()) if (!next.has(key)) edits.push(edit(key, {}));
  return edits;
}

export const textEdit = (key: string, text: string): FrontMatterEditDto => edit(key, { text });
// A list, a map or a scalar of plain values, printed by the core in block style at its key;
// its objects' keys in their order here. With `base`, the value as the editor read it in the
// same form, the core writes only what differs: the changed entries of a block list alone,
// every other entry and the keys the editor does not hold as the file has them.
export const jsonEdit = (key: string, json: string, base?: string): FrontMatterEditDto => edit(key, { json, json_base: base ?? null });
export const structuredEdit = (key: string, value: unknown, base?: unknown): FrontMatterEditDto =>
  jsonEdit(key, JSON.stringify(value), base === undefined ? undefined : JSON.stringify(base));
export const removalEdit = (key: string): FrontMatterEditDto => edit(key, {});

// `text` with the edits written by the core; the text itself when there are none.
export async function writeFrontMatter(id: ArtifactIdDto, text: string, edits: readonly FrontMatterEditDto[]): Promise<FrontMatterPatchDto> {
  if (edits.length === 0) return { text, rewrite: null };
  return unwrapResult(commands.patchFrontMatter(id, text, [...edits]));
}
