// A context's values.yaml as its editor holds it: the YAML document, whose other keys and
// comments stay as they are, and the values as typed rows. What the core would refuse to
// read is shown as read and never written, so no save drops what the rows cannot hold.
import { isMap, isScalar, isSeq, type Node } from "yaml";
import type { ContextValueKindDto, ContextValueTypeDto } from "../../../bindings";
import { coreRefusal, isMissingField, shownValue } from "../../../frontmatter/core-types";
import { readString, syncSlug } from "../../../frontmatter/fields";
import { parseYaml, printYaml, type YamlDocument } from "../../../frontmatter/yaml-setup";

export type ValueRow = ContextValueKindDto & { id: number; key: string };

export const VALUE_TYPES: readonly ContextValueTypeDto[] = ["scalar", "list", "slug-ref", "list-of-slug-ref"];

export interface ContextDocument {
  yaml: YamlDocument;
  rows: ValueRow[];
  // The text it was parsed from, written back unchanged while it cannot be written.
  source: string;
  parseError: boolean;
  // The core's refusal of a value outside the rows (a custom tag on a kept key, a `values`
  // that is no list), in its words; such a document is not written either.
  refusal: string | null;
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
  const unparsed = yaml.errors.length > 0 || (yaml.contents !== null && !isMap(yaml.contents));
  const rows: ValueRow[] = [];
  const unreadable: number[] = [];
  const values = unparsed ? undefined : yaml.get("values", true);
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
  // The rest of the document as the core reads it; required keys left out are the
  // fields' to report.
  const found = unparsed || unreadable.length > 0 ? null : coreRefusal("context", source, yaml);
  const refusal = found !== null && isMissingField(found) ? null : found;
  // The rows stay shown, read-only, while another key is refused: the file holds them.
  return { yaml, rows, source, parseError: unparsed || refusal !== null, refusal, unreadable };
}

// Every parse of the draft or the loaded text takes the artifact's own slug, unless the
// document cannot be written.
export function openContext(source: string, slug: string, nextId: () => number, alignSlug = true): ContextDocument {
  const document = parseContext(source, nextId);
  if (alignSlug && !isReadOnlyDocument(document)) syncSlug(document.yaml, slug);
  return document;
}

const rowNode = (row: ValueRow) => ({ key: row.key, type: row.type, value: row.value });

export function contextText(document: ContextDocument): string {
  if (isReadOnlyDocument(document)) return document.source;
  const { yaml } = document;
  if (document.rows.length > 0 || yaml.has("values")) yaml.set("values", yaml.createNode(document.rows.map(rowNode)) as Node);
  return printYaml(yaml);
}

// The text form of a text parsed afresh: the baseline, without the slug's alignment.
export function contextForm(source: string): string {
  let id = 0;
  return contextText(parseContext(source, () => id++));
}

// From one parse, which a long context takes long for: the baseline of a loaded text (its
// `contextForm`), the text it opens as (what `openContext` writes) and the document opened,
// its rows' ids from `nextId`.
export function loadedForms(source: string, slug: string, nextId: () => number, alignSlug = true): { form: string; opened: string; document: ContextDocument } {
  const document = parseContext(source, nextId);
  const form = contextText(document);
  if (!alignSlug || isReadOnlyDocument(document) || readString(document.yaml, "slug") === slug) return { form, opened: form, document };
  syncSlug(document.yaml, slug);
  const opened = contextText(document);
  return { form, opened, document: { ...document, source: opened } };
}

export const contextField = (document: ContextDocument, key: string) => readString(document.yaml, key);

// A loaded text as the context worker reads it for the page, which cannot take the parsed
// document across: its forms, the rows and flags, and an outline of the document.
export interface ReadContext {
  form: string;
  opened: string;
  rows: ValueRow[];
  parseError: boolean;
  refusal: string | null;
  unreadable: number[];
  // The opened document with its `values` emptied, as text: quick to parse where the whole
  // file takes long, and written with the rows it gives `opened` again. Null where it
  // would not (a document that does not parse).
  outline: string | null;
}

// The fields the editor reads from the document besides the values.
const READ_FIELDS = ["slug", "title", "description", "category"];

// Stand-ins for the rows, none and one: where the outline and the document print the keys
// around their values alike with these, they print alike with any rows, the values being
// a node made afresh from the rows in both.
const STAND_INS: ValueRow[][] = [[], [{ id: 0, key: "k", type: "list", value: ["a"] }]];

// Empties the document's values in place and prints it, if its parse reads the same
// fields and writes as the document writes.
function outlineOf(document: ContextDocument): string | null {
  const { yaml } = document;
  if (yaml.errors.length > 0) return null;
  try {
    const fields = READ_FIELDS.map((key) => shownValue(yaml, key));
    if (isMap(yaml.contents) && yaml.has("values")) yaml.set("values", yaml.createNode([]) as Node);
    const outline = printYaml(yaml);
    const reread = parseYaml(outline);
    if (READ_FIELDS.some((key, at) => shownValue(reread, key) !== fields[at])) return null;
    if (!isReadOnlyDocument(document) && STAND_INS.some((rows) => contextText({ ...document, rows }) !== contextText({ ...document, yaml: reread, rows }))) return null;
    return outline;
  } catch {
    return null;
  }
}

export function readContext(source: string, slug: string, alignSlug = true): ReadContext {
  let id = 0;
  const { form, opened, document } = loadedForms(source, slug, () => id++, alignSlug);
  const { rows, parseError, refusal, unreadable } = document;
  return { form, opened, rows, parseError, refusal, unreadable, outline: outlineOf(document) };
}

// The opened document of a read text, its rows' ids from `nextId`; null without an outline.
export function outlineDocument(read: ReadContext, nextId: () => number): ContextDocument | null {
  if (read.outline === null) return null;
  const rows = read.rows.map((row) => ({ ...row, id: nextId() }));
  return { yaml: parseYaml(read.outline), rows, source: read.opened, parseError: read.parseError, refusal: read.refusal, unreadable: read.unreadable };
}
