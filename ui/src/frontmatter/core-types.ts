// The core's typed reading of a front matter repeated on the page: a value the core
// refuses (a list where a text is due, a map, a custom tag on a key it keeps as written)
// in the core's words and with the line and column it names. The markdown editors show
// the core's own reading; this one serves the context editor, which reads its whole-YAML
// file itself, and the test core, which the shape table holds to the core.
import { Document as YamlDocumentClass, isAlias, isMap, isScalar, isSeq, Scalar, visit, type Document, type Node } from "yaml";
import { readString } from "./fields";
import { parseFrontMatter } from "./front-matter";
import { printYaml, type YamlDocument } from "./yaml-setup";

export type RecordKind = "agent" | "command" | "skill" | "prompt" | "content" | "context";

// "text": any scalar; "optional": a scalar, or nothing; "tags": a list of scalars, or an
// empty value; "contentType": `simple` or `xml`; "items": a list of maps, or an empty
// value (each item's own keys are the editor's to read).
type Rule = "text" | "optional" | "tags" | "contentType" | "items";

interface Shape {
  name: string;
  fields: Record<string, { rule: Rule; required?: boolean }>;
}

const REQUIRED = { rule: "text", required: true } as const;
const OPTIONAL = { rule: "optional" } as const;
const TAGS = { rule: "tags" } as const;

const SHAPES: Record<RecordKind, Shape> = {
  skill: { name: "struct Skill", fields: { name: REQUIRED, description: REQUIRED, "allowed-tools": OPTIONAL, model: OPTIONAL, tags: TAGS } },
  command: { name: "struct Command", fields: { description: REQUIRED, "allowed-tools": OPTIONAL, model: OPTIONAL, "argument-hint": OPTIONAL, tags: TAGS } },
  agent: { name: "struct Agent", fields: { name: REQUIRED, description: REQUIRED, tools: OPTIONAL, model: OPTIONAL, color: OPTIONAL, tags: TAGS } },
  prompt: { name: "struct Prompt", fields: { slug: REQUIRED, title: REQUIRED, description: REQUIRED, context: OPTIONAL, tags: TAGS } },
  content: {
    name: "struct Content",
    fields: { slug: REQUIRED, title: REQUIRED, description: REQUIRED, context: OPTIONAL, type: { rule: "contentType" }, tags: TAGS },
  },
  context: { name: "struct Context", fields: { slug: REQUIRED, title: REQUIRED, description: REQUIRED, values: { rule: "items" } } },
};

const TAGGED_VALUE = "untagged and internally tagged enums do not support enum input";

function isCustomTag(tag: string | undefined): boolean {
  return tag !== undefined && tag !== "" && tag !== "!" && !tag.startsWith("tag:yaml.org,2002:");
}

function quoted(text: string): string {
  let out = '"';
  for (const char of text) {
    const code = char.codePointAt(0)!;
    if (char === '"') out += '\\"';
    else if (char === "\\") out += "\\\\";
    else if (char === "\n") out += "\\n";
    else if (char === "\r") out += "\\r";
    else if (char === "\t") out += "\\t";
    else if (code < 0x20 || code === 0x7f) out += `\\u{${code.toString(16)}}`;
    else out += char;
  }
  return `${out}"`;
}

class Reader {
  constructor(
    private readonly text: string,
    private readonly document: YamlDocument,
  ) {}

  node(value: unknown): Node | null {
    const found = isAlias(value) ? value.resolve(this.document as Document) : value;
    return isScalar(found) || isMap(found) || isSeq(found) ? found : null;
  }

  at(node: Node): string {
    const offset = node.range?.[0] ?? 0;
    const before = this.text.slice(0, offset);
    const line = before.split("\n").length;
    const column = offset - (before.lastIndexOf("\n") + 1) + 1;
    return ` at line ${line} column ${column}`;
  }

  private source(node: Scalar): string {
    const [start, end] = node.range ?? [0, 0];
    return this.text.slice(start, end);
  }

  describe(node: Node): string {
    if (isSeq(node)) return "sequence";
    if (isMap(node)) return "map";
    const scalar = node as Scalar;
    const plain = scalar.type === undefined || scalar.type === "PLAIN";
    if (!plain || typeof scalar.value === "string") return `string ${quoted(String(scalar.value))}`;
    const written = this.source(scalar);
    if (scalar.value === null) return "null";
    if (typeof scalar.value === "boolean") return `boolean \`${written}\``;
    if (typeof scalar.value === "number" || typeof scalar.value === "bigint") {
      return /^[-+]?(0x[0-9a-fA-F]+|0o[0-7]+|[0-9]+)$/.test(written) ? `integer \`${written}\`` : `floating point \`${written}\``;
    }
    return `string ${quoted(written)}`;
  }

  typeError(node: Node, expected: string): string {
    return `invalid type: ${this.describe(node)}, expected ${expected}${this.at(node)}`;
  }

  isEmptyPlain(node: Node): boolean {
    return isScalar(node) && (node.type === undefined || node.type === "PLAIN") && this.source(node) === "" && !node.tag;
  }

  field(rule: Rule, node: Node): string | null {
    if (rule === "text" || rule === "optional") return isScalar(node) ? null : this.typeError(node, "a string");
    if (rule === "contentType") {
      if (!isScalar(node)) return this.typeError(node, "`simple` or `xml`");
      const value = String(node.value ?? this.source(node));
      return value === "simple" || value === "xml" ? null : `unknown variant \`${value}\`, expected \`simple\` or \`xml\``;
    }
    if (this.isEmptyPlain(node)) return null;
    if (!isSeq(node)) return this.typeError(node, "a sequence");
    for (const item of node.items) {
      const found = this.node(item);
      if (!found) continue;
      if (rule === "tags" && !isScalar(found)) return this.typeError(found, "a string");
      if (rule === "items" && !isMap(found) && !this.isEmptyPlain(found)) return this.typeError(found, "a YAML mapping");
    }
    return null;
  }

  // A key the core keeps as written must hold plain YAML: no custom tag anywhere inside.
  kept(node: Node): string | null {
    if (isCustomTag(node.tag)) return TAGGED_VALUE;
    const children = isSeq(node) ? node.items : isMap(node) ? node.items.flatMap((pair) => [pair.key, pair.value]) : [];
    for (const child of children) {
      const found = this.node(child);
      const refusal = found && this.kept(found);
      if (refusal) return refusal;
    }
    return null;
  }
}

// The core's refusal of the front matter's YAML text for `kind`, as it words it; null when
// the core reads it (or when the YAML itself does not parse, which is reported as such).
// `parsed` is the text's own parse without errors where the caller has one: a long file's
// parse is what opening it takes longest for.
export function coreRefusal(kind: RecordKind, yamlText: string, parsed?: YamlDocument): string | null {
  const document = parsed ?? parseFrontMatter(yamlText);
  if (document.errors.length > 0) return null;
  const shape = SHAPES[kind];
  const reader = new Reader(yamlText, document);
  const root = reader.node(document.contents);
  if (root === null || reader.isEmptyPlain(root)) return missingField(shape, new Set());
  if (!isMap(root)) return reader.typeError(root, shape.name);
  const seen = new Set<string>();
  for (const pair of root.items) {
    const key = reader.node(pair.key);
    if (key && !isScalar(key)) return reader.typeError(key, "field identifier");
    const name = key ? String((key as Scalar).value ?? "") : "";
    const value = reader.node(pair.value) ?? new Scalar(null);
    const field = Object.hasOwn(shape.fields, name) ? shape.fields[name] : undefined;
    if (field) {
      if (seen.has(name)) return `duplicate field \`${name}\``;
      seen.add(name);
      const refusal = reader.field(field.rule, value);
      if (refusal) return refusal;
    } else {
      const refusal = reader.kept(value);
      if (refusal) return refusal;
    }
  }
  return missingField(shape, seen);
}

const MISSING = "missing field ";

// A refusal for a required key left out, which the editors report as the field's own
// "is required".
export const isMissingField = (refusal: string) => refusal.startsWith(MISSING);

function missingField(shape: Shape, seen: ReadonlySet<string>): string | null {
  const missing = Object.entries(shape.fields).find(([name, field]) => field.required && !seen.has(name));
  return missing ? `${MISSING}\`${missing[0]}\`` : null;
}

// A field whose value the core cannot take as a text, written on one line in flow style so
// the user can read and mend it; null for a scalar or an absent key.
export function rawFieldValue(document: YamlDocument, key: string): string | null {
  if (document.errors.length > 0 || !isMap(document.contents)) return null;
  const value = document.contents.get(key, true);
  const node = isAlias(value) ? value.resolve(document as Document) : value;
  if (!isSeq(node) && !isMap(node)) return null;
  const copy = node.clone() as Node;
  visit(copy, {
    Collection(_key, collection) {
      collection.flow = true;
    },
  });
  const alone = new YamlDocumentClass();
  alone.contents = copy;
  return printYaml(alone).trim();
}

// A field as it is shown: its text, or a list or map as written on one line, never as empty.
export function shownValue(document: YamlDocument, key: string): string {
  return rawFieldValue(document, key) ?? readString(document, key);
}
