// A field edit written as a patch of the front matter's text: the lines of each key whose
// value changed are replaced by that key printed alone, a removed key's lines go, a new key
// is appended after the last one; every other byte (comments, blank lines, the layout of
// the keys left alone) stays as written.
import { Document, isAlias, isMap, isNode, isScalar, visit, YAMLMap, type Pair, type Scalar } from "yaml";
import { printYaml, READ_OPTIONS, type YamlDocument } from "./yaml-setup";

interface Span {
  name: string;
  start: number;
  end: number;
  printed: string;
}

// The front matter as a patch starts from: its keys' spans, or why it has none.
export interface PatchBase {
  text: string;
  spans: Span[] | null;
  // Why a field edit re-prints the whole front matter instead.
  blocker: PatchBlocker | null;
}

export type PatchBlocker = "flowMap" | "notMap" | "complexKey" | "duplicateKey";

function lineStart(text: string, offset: number): number {
  return text.lastIndexOf("\n", offset - 1) + 1;
}

function lineEnd(text: string, offset: number): number {
  if (offset > 0 && text[offset - 1] === "\n") return offset;
  const newline = text.indexOf("\n", offset);
  return newline === -1 ? text.length : newline + 1;
}

// A key set by a writer may be held unwrapped.
function keyName(pair: Pair): string | null {
  const key: unknown = isScalar(pair.key) ? pair.key.value : pair.key;
  return key === null || key === undefined || typeof key === "object" ? null : String(key);
}

// One key and its value printed alone, as a block map of one entry; the comment lines
// above the key are the file's, not the key's.
function printPair(pair: Pair): string {
  const map = new YAMLMap();
  const copy = pair.clone();
  if (isScalar(copy.key)) {
    copy.key.commentBefore = undefined;
    copy.key.spaceBefore = undefined;
  }
  map.items.push(copy);
  const alone = new Document(undefined, READ_OPTIONS);
  alone.contents = map;
  return printYaml(alone, { verifyAliasOrder: false });
}

function blockerOf(document: YamlDocument): PatchBlocker | null {
  const root = document.contents;
  if (root === null) return null;
  if (!isMap(root)) return "notMap";
  if (root.flow) return "flowMap";
  const names = new Set<string>();
  for (const pair of root.items) {
    const name = keyName(pair);
    if (name === null) return "complexKey";
    if (names.has(name)) return "duplicateKey";
    names.add(name);
  }
  return null;
}

export function patchBase(text: string, document: YamlDocument): PatchBase {
  const blocker = document.errors.length > 0 ? "notMap" : blockerOf(document);
  if (blocker !== null) return { text, spans: null, blocker };
  const root = document.contents;
  const spans = isMap(root)
    ? root.items.map((pair) => {
        const key = pair.key as Scalar;
        const value = isNode(pair.value) ? pair.value : null;
        const end = value?.range?.[2] ?? key.range?.[2] ?? 0;
        return { name: keyName(pair)!, start: lineStart(text, key.range?.[0] ?? 0), end: lineEnd(text, end), printed: printPair(pair) };
      })
    : [];
  return { text, spans, blocker: null };
}

function holdsAlias(node: unknown): boolean {
  let found = false;
  if (isNode(node))
    visit(node, {
      Node(_key, child) {
        if (isAlias(child) || child.anchor) found = true;
      },
    });
  return found;
}

// The edited document written over the base's text, or null when the edit reorders keys
// or cannot be written as a patch that reads back as the edited document.
export function patchFrontMatter(base: PatchBase, edited: YamlDocument): string | null {
  if (base.spans === null) return null;
  const root = edited.contents;
  if (root !== null && (!isMap(root) || blockerOf(edited) !== null)) return null;
  const pairs = root === null ? [] : root.items;
  const byName = new Map(pairs.map((pair) => [keyName(pair)!, pair]));
  const kept = base.spans.filter((span) => byName.has(span.name)).map((span) => span.name);
  const shared = pairs.map((pair) => keyName(pair)!).filter((name) => base.spans!.some((span) => span.name === name));
  if (kept.join("\n") !== shared.join("\n")) return null;

  // New keys go after the kept key they follow in the edited document, or after the last key.
  const after = new Map<string, Pair[]>();
  let previous = base.spans.length > 0 ? base.spans[base.spans.length - 1].name : "";
  for (const pair of pairs) {
    const name = keyName(pair)!;
    if (kept.includes(name)) previous = name;
    else after.set(previous, [...(after.get(previous) ?? []), pair]);
  }
  const { text } = base;
  let out = "";
  let at = 0;
  let changed = false;
  const appended = (name: string) => (after.get(name) ?? []).map(printPair).join("");
  if (base.spans.length === 0) {
    const added = appended("");
    if (added === "") return text;
    return `${text}${text === "" || text.endsWith("\n") ? "" : "\n"}${added}`;
  }
  for (const span of base.spans) {
    out += text.slice(at, span.start);
    const pair = byName.get(span.name);
    let written = span.printed === (pair ? printPair(pair) : null) ? text.slice(span.start, span.end) : pair ? printPair(pair) : "";
    if (pair && written !== text.slice(span.start, span.end)) {
      if (holdsAlias(pair.value)) return null;
      changed = true;
    }
    if (!pair) changed = true;
    const added = appended(span.name);
    if (added !== "") {
      changed = true;
      if (!written.endsWith("\n")) written += "\n";
    }
    out += written + added;
    at = span.end;
  }
  out += text.slice(at);
  return changed ? out : text;
}
