// A context's values.yaml as its editor holds it: the YAML document and the values as
// typed rows. The core writes its text: the editor says which keys changed, the values
// as a whole with the rows they were, and the core prints only the changed values. Values
// the page cannot hold as rows keep the document read-only.
import { isMap, isScalar, isSeq, type Node } from "yaml";
import type { ContextValueKindDto, ContextValueTypeDto, FrontMatterEditDto } from "../../../bindings";
import { shownValue } from "../../../frontmatter/core-types";
import { jsonEdit, keyEdits } from "../../../frontmatter/core-writer";
import { readString, syncSlug } from "../../../frontmatter/fields";
import { parseYaml, printYaml, type YamlDocument } from "../../../frontmatter/yaml-setup";

export type ValueRow = ContextValueKindDto & { id: number; key: string };

export const VALUE_TYPES: readonly ContextValueTypeDto[] = ["scalar", "list", "slug-ref", "list-of-slug-ref"];

export interface ContextDocument {
  // The document; for a long file read off the page, the document without its values.
  yaml: YamlDocument;
  rows: ValueRow[];
  parseError: boolean;
  // The 1-based positions of the values the core cannot read.
  unreadable: number[];
}

export const isReadOnlyDocument = (document: ContextDocument) => document.parseError || document.unreadable.length > 0;

const text = (node: unknown): string => (isScalar(node) && typeof node.value === "string" ? node.value : "");
const texts = (node: unknown): string[] =>
  isSeq(node) ? node.items.flatMap((item) => (isScalar(item) && typeof item.value === "string" ? [item.value] : [])) : [];

function readRow(item: unknown, id: number): { row: ValueRow; readable: boolean } {
  if (!isMap(item)) return { row: { id, key: "", type: "scalar", value: "" }, readable: false };
  const key = text(item.get("key", true));
  const typeNode = item.get("type", true);
  const type = isScalar(typeNode) ? typeNode.value : undefined;
  const value = item.get("value", true);
  const readable = typeof type === "string" && (VALUE_TYPES as readonly string[]).includes(type);
  if (type === "list" || type === "list-of-slug-ref") return { row: { id, key, type, value: texts(value) }, readable };
  if (type === "slug-ref") return { row: { id, key, type, value: text(value) }, readable };
  return { row: { id, key, type: "scalar", value: text(value) }, readable };
}

export function parseContext(source: string, nextId: () => number): ContextDocument {
  const yaml = parseYaml(source);
  // A top level other than a map is no context the core reads either.
  const parseError = yaml.errors.length > 0 || (yaml.contents !== null && !isMap(yaml.contents));
  const rows: ValueRow[] = [];
  const unreadable: number[] = [];
  const values = parseError ? undefined : yaml.get("values", true);
  if (isSeq(values)) {
    values.items.forEach((item, index) => {
      const { row, readable } = readRow(item, nextId());
      rows.push(row);
      if (!readable) unreadable.push(index + 1);
    });
  } else if (values !== undefined && !(isScalar(values) && values.value === null)) {
    // A `values` that is no list: the whole document is unreadable to the core.
    unreadable.push(1);
  }
  return { yaml, rows, parseError, unreadable };
}

// A writable context with the artifact's own slug: a copy with its slug aligned, or the
// document itself where it has that slug or stays read-only.
export function alignedContext(document: ContextDocument, slug: string): ContextDocument {
  if (isReadOnlyDocument(document) || readString(document.yaml, "slug") === slug) return document;
  const yaml = document.yaml.clone();
  syncSlug(yaml, slug);
  return { ...document, yaml };
}

const rowNode = (row: ValueRow) => ({ key: row.key, type: row.type, value: row.value });

// The rows as the file's `values` in JSON, once per rows: a long context's is tens of
// milliseconds, and the rows written are the next edit's base.
const valuesJson = new WeakMap<readonly ValueRow[], string>();
function jsonOf(rows: readonly ValueRow[]): string {
  let json = valuesJson.get(rows);
  if (json === undefined) valuesJson.set(rows, (json = JSON.stringify(rows.map(rowNode))));
  return json;
}

// What the core writes to turn `base`, the document of the text last written, into
// `next`: the keys changed, and `values` where the rows did.
export function contextEdits(next: ContextDocument, base: ContextDocument): FrontMatterEditDto[] {
  if (isReadOnlyDocument(next)) return [];
  const edits = keyEdits(base.yaml, next.yaml);
  // Sent with the rows as last written, so the core writes only the changed values.
  if (next.rows !== base.rows && jsonOf(next.rows) !== jsonOf(base.rows)) edits.push(jsonEdit("values", jsonOf(next.rows), jsonOf(base.rows)));
  return edits;
}

export const contextField = (document: ContextDocument, key: string) => readString(document.yaml, key);

// A loaded text as the context worker reads it for the page, which cannot take the parsed
// document across: the rows and flags, and an outline of the document.
export interface ReadContext {
  rows: ValueRow[];
  parseError: boolean;
  unreadable: number[];
  // The document with its `values` emptied, as text: quick to parse where the whole file
  // takes long, and read with the same fields. Null where it would not (a document that
  // does not parse).
  outline: string | null;
}

// The fields the editor reads from the document besides the values.
const READ_FIELDS = ["slug", "title", "description", "category"];

// Empties the document's values in place and prints it, if its parse reads the same fields.
function outlineOf(document: ContextDocument): string | null {
  const { yaml } = document;
  if (yaml.errors.length > 0) return null;
  try {
    const fields = READ_FIELDS.map((key) => shownValue(yaml, key));
    if (isMap(yaml.contents) && yaml.has("values")) yaml.set("values", yaml.createNode([]) as Node);
    const outline = printYaml(yaml);
    const reread = parseYaml(outline);
    if (READ_FIELDS.some((key, at) => shownValue(reread, key) !== fields[at])) return null;
    return outline;
  } catch {
    return null;
  }
}

export function readContext(source: string): ReadContext {
  let id = 0;
  const document = parseContext(source, () => id++);
  const { rows, parseError, unreadable } = document;
  return { rows, parseError, unreadable, outline: outlineOf(document) };
}

// The document of a read text, its rows' ids from `nextId`; null without an outline.
export function outlineDocument(read: ReadContext, nextId: () => number): ContextDocument | null {
  if (read.outline === null) return null;
  const rows = read.rows.map((row) => ({ ...row, id: nextId() }));
  return { yaml: parseYaml(read.outline), rows, parseError: read.parseError, unreadable: read.unreadable };
}
