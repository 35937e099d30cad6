// The `inputs` sequence of a flow file: its rows read from the parsed YAML document, and
// the entries the core is given to write for them.
import { isMap, isScalar, isSeq, type Node, type YAMLMap } from "yaml";
import type { YamlDocument } from "../frontmatter/yaml-setup";
import { emptyConfig, type InputConfig, type InputRow, type InputType, type ListSource } from "./input-row";

const INPUT_TYPES: readonly InputType[] = ["text", "long_text", "select", "file", "xml_filter", "simple_content", "boolean"];

export function isInputType(value: unknown): value is InputType {
  return typeof value === "string" && (INPUT_TYPES as readonly string[]).includes(value);
}

export interface InputsRead {
  rows: InputRow[];
  // Positions of the entries the core refuses: no map, or a missing or unknown type.
  unreadable: number[];
}

function valueOf(map: YAMLMap | null, key: string): unknown {
  const node = map?.get(key, true) as Node | undefined;
  if (node === undefined) return undefined;
  return isScalar(node) ? node.value : node;
}

const text = (value: unknown) => (typeof value === "string" ? value : "");

function texts(value: unknown): string[] {
  if (isSeq(value)) return value.items.flatMap((item) => (isScalar(item) && typeof item.value === "string" ? [item.value] : []));
  return typeof value === "string" ? [value] : [];
}

function source<Item extends "options" | "slugs">(value: unknown, item: Item): ListSource<Item> {
  if (typeof value === "string") return { kind: "context", from: value };
  if (isSeq(value)) return { kind: "inline", [item]: texts(value) } as ListSource<Item>;
  return { kind: "none" };
}

function readConfig(type: InputType, entry: YAMLMap | null): InputConfig {
  const get = (key: string) => valueOf(entry, key);
  switch (type) {
    case "text":
    case "long_text":
      return { type, default: text(get("default")) };
    case "select":
      return { type, source: source(get("options"), "options"), default: text(get("default")) };
    case "file":
      return { type, accept: texts(get("accept")) };
    case "xml_filter":
      return { type, from: text(get("from")), default: texts(get("default")), scope: texts(get("scope")) };
    case "simple_content":
      return { type, source: source(get("from"), "slugs"), default: text(get("default")) };
    case "boolean":
      return { type, default: get("default") === true };
  }
}

export function readInputs(document: YamlDocument, nextId: () => number): InputsRead {
  const read: InputsRead = { rows: [], unreadable: [] };
  const inputs = isMap(document.contents) ? document.contents.get("inputs", true) : undefined;
  if (!isSeq(inputs)) return read;
  inputs.items.forEach((item, index) => {
    const entry = isMap(item) ? item : null;
    const written = valueOf(entry, "type");
    if (!entry || !isInputType(written)) read.unreadable.push(index);
    const type = isInputType(written) ? written : "text";
    read.rows.push({
      id: nextId(),
      name: text(valueOf(entry, "name")),
      type,
      required: valueOf(entry, "required") === true,
      config: isInputType(written) ? readConfig(type, entry) : emptyConfig("text"),
    });
  });
  return read;
}

function sourceValue(value: ListSource<"options"> | ListSource<"slugs">): string | string[] | undefined {
  if (value.kind === "none") return undefined;
  if (value.kind === "context") return value.from;
  return "options" in value ? value.options : value.slugs;
}

// The keys in the order the file keeps them; `required` always last.
export function inputEntry(row: InputRow): Record<string, unknown> {
  const entry: Record<string, unknown> = { name: row.name, type: row.type };
  const { config } = row;
  const put = (key: string, value: unknown) => {
    if (value === undefined || value === "" || (Array.isArray(value) && value.length === 0)) return;
    entry[key] = value;
  };
  switch (config.type) {
    case "text":
    case "long_text":
      put("default", config.default);
      break;
    case "select":
      if (config.source.kind !== "none") entry.options = sourceValue(config.source);
      put("default", config.default);
      break;
    case "file":
      put("accept", config.accept);
      break;
    case "xml_filter":
      put("from", config.from);
      put("default", config.default);
      put("scope", config.scope);
      break;
    case "simple_content":
      if (config.source.kind !== "none") entry.from = sourceValue(config.source);
      put("default", config.default);
      break;
    case "boolean":
      if (config.default) entry.default = true;
      break;
  }
  entry.required = row.required;
  return entry;
}
