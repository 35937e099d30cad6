// The test values the preview renders a flow with: where they start, how they follow
// edits of the inputs, which are missing and which inputs the values hide.
import type { InputValueDto } from "../bindings";
import { contextPlaceholderKey, type BodyBlock, type ContextValues } from "../blocks/body-block";
import type { TestValues } from "../query/flow-render";
import { usagesOf, type InputRow, type InputType } from "./input-row";

// A default written as a context placeholder takes its scalar value; anything else stays.
export function resolvedDefault(text: string, values: ContextValues | undefined, unresolved: "keep" | "empty"): string {
  const key = contextPlaceholderKey(text);
  if (key === null) return text;
  const value = values?.get(key);
  if (value && (value.type === "scalar" || value.type === "slug-ref")) return value.value;
  return unresolved === "keep" ? text : "";
}

// The items of the list value a "from context" source names.
export function contextList(from: string, values: ContextValues | undefined, types: readonly string[] = ["list", "list-of-slug-ref"]): string[] | null {
  const key = contextPlaceholderKey(from);
  const value = key === null ? undefined : values?.get(key);
  return value && Array.isArray(value.value) && types.includes(value.type) ? value.value : null;
}

// The options a select offers: inline ones, or the bound context's list.
export function selectOptions(row: InputRow, values: ContextValues | undefined): string[] {
  const { config } = row;
  if (config.type !== "select") return [];
  if (config.source.kind === "inline") return config.source.options;
  if (config.source.kind === "context") return contextList(config.source.from, values) ?? [];
  return [];
}

export function initialValue(row: InputRow, values: ContextValues | undefined): InputValueDto | undefined {
  const { config } = row;
  switch (config.type) {
    case "text":
    case "long_text":
      return { kind: "text", value: resolvedDefault(config.default, values, "keep") };
    case "select":
      return { kind: "text", value: resolvedDefault(config.default, values, "keep") || (selectOptions(row, values)[0] ?? "") };
    case "file":
      return undefined;
    case "xml_filter":
      return { kind: "xml", value: "" };
    case "simple_content":
      return { kind: "content", value: "" };
    case "boolean":
      return { kind: "bool", value: config.default };
  }
}

const KIND_OF: Record<InputType, InputValueDto["kind"]> = {
  text: "text",
  long_text: "text",
  select: "text",
  file: "file",
  xml_filter: "xml",
  simple_content: "content",
  boolean: "bool",
};

// The values from the initial rule, each earlier value kept while its kind still fits its
// input; values of removed or renamed inputs go.
export function rebuildValues(rows: readonly InputRow[], values: ContextValues | undefined, earlier: TestValues | null): TestValues {
  const next: TestValues = {};
  for (const row of rows) {
    if (row.name === "" || row.name in next) continue;
    const kept = earlier?.[row.name];
    const value = kept && kept.kind === KIND_OF[row.type] ? kept : initialValue(row, values);
    if (value) next[row.name] = value;
  }
  return next;
}

// Whether the initial values can be computed: at once without a binding, else once the
// listed context's values have loaded.
export function valuesReady(contextRef: string, listed: boolean, values: ContextValues | undefined): boolean {
  return contextRef === "" || (listed && values !== undefined);
}

// The inputs a block hidden by the test values is the only user of.
export function hiddenInputs(rows: readonly InputRow[], blocks: readonly BodyBlock[], values: TestValues): Set<string> {
  const hiddenBlock = (block: BodyBlock) => {
    if (!block.visibleWhen) return false;
    const value = values[block.visibleWhen.input];
    const on = value?.kind === "bool" ? value.value : false;
    return on !== block.visibleWhen.equals;
  };
  const hidden = new Set<string>();
  for (const row of rows) {
    if (row.name === "" || row.type === "boolean") continue;
    const uses = usagesOf(row.name, blocks).filter((usage) => usage.kind !== "visible_when");
    if (uses.length > 0 && uses.every((usage) => hiddenBlock(blocks[usage.blockIndex]))) hidden.add(row.name);
  }
  return hidden;
}

// Required, named inputs without a value, each once; false is a value.
export function missingValues(rows: readonly InputRow[], values: TestValues): string[] {
  const missing: string[] = [];
  for (const row of rows) {
    if (!row.required || row.name === "" || missing.includes(row.name)) continue;
    const value = values[row.name];
    if (value === undefined || value.value === "") missing.push(row.name);
  }
  return missing;
}
