// What changing an input's type or source mode keeps and drops, and the rename that the
// body follows. Pure: rows and blocks are replaced, never changed.
import type { BodyBlock } from "../blocks/body-block";
import { emptyConfig, type InputConfig, type InputRow, type InputType, type ListSource } from "./input-row";

export type SwitchPlan =
  | { kind: "silent" | "long-text-collapse"; nextRow: InputRow }
  | { kind: "lossy-confirm"; nextRow: InputRow; preserved: string[]; discarded: string[] };

export type SourceMode = "inline" | "context";

function plan(nextRow: InputRow, discarded: readonly string[], preserved: readonly string[] = []): SwitchPlan {
  const dropped = discarded.filter((each) => each !== "");
  return dropped.length === 0
    ? { kind: "silent", nextRow }
    : { kind: "lossy-confirm", nextRow, preserved: [...preserved], discarded: dropped };
}

const distinct = (items: readonly string[]) => [...new Set(items.filter((item) => item !== ""))];
const some = (text: string) => (text === "" ? [] : [text]);

function listSource<To extends "options" | "slugs">(from: ListSource<"options"> | ListSource<"slugs">, item: To): ListSource<To> {
  if (from.kind !== "inline") return from;
  const items = "options" in from ? from.options : from.slugs;
  return { kind: "inline", [item]: [...items] } as ListSource<To>;
}

export function typeSwitchPlan(row: InputRow, type: InputType, host: { activeContextList: readonly string[] | null }): SwitchPlan {
  if (type === row.type) return { kind: "silent", nextRow: row };
  const next = (config: InputConfig): InputRow => ({ ...row, type, config });
  const empty = next(emptyConfig(type));
  const { config } = row;
  switch (config.type) {
    case "text":
    case "long_text": {
      const d = config.default;
      if (type === "text" || type === "long_text") {
        const nextRow = next({ type, default: d });
        return { kind: config.type === "long_text" && d.includes("\n") ? "long-text-collapse" : "silent", nextRow };
      }
      if (type === "select") {
        const nextRow = next({ type, source: { kind: "inline", options: some(d) }, default: d });
        // Only the multi-line text asks, though nothing is lost: it becomes one option.
        return config.type === "text" || d === "" ? { kind: "silent", nextRow } : { kind: "lossy-confirm", nextRow, preserved: [d], discarded: [] };
      }
      return plan(empty, [d]);
    }
    case "select": {
      const a = config.default;
      const options =
        config.source.kind === "inline" ? config.source.options : config.source.kind === "context" ? [...(host.activeContextList ?? [])] : [];
      if (type === "simple_content") return { kind: "silent", nextRow: next({ type, source: listSource(config.source, "slugs"), default: a }) };
      if (type === "text" || type === "long_text") {
        return plan(next({ type, default: a }), distinct(options.filter((option) => option !== a)), some(a));
      }
      return plan(empty, distinct([a, ...options]));
    }
    case "file":
    case "boolean":
      return { kind: "silent", nextRow: empty };
    case "xml_filter": {
      const r = config.from;
      const t = config.default;
      if (type === "simple_content") {
        const trimmed = r.trim();
        const source: ListSource<"slugs"> =
          r === "" ? { kind: "none" } : trimmed.startsWith("{{") ? { kind: "context", from: r } : { kind: "inline", slugs: [r] };
        const nextRow = next({ type, source, default: source.kind === "inline" ? r : "" });
        return t.length > 0 ? { kind: "lossy-confirm", nextRow, preserved: some(r), discarded: [...t] } : { kind: "silent", nextRow };
      }
      return plan(empty, [r, ...t]);
    }
    case "simple_content": {
      const a = config.default;
      const s = config.source.kind === "inline" ? config.source.slugs : [];
      const f = config.source.kind === "context" ? config.source.from : "";
      if (type === "select") return { kind: "silent", nextRow: next({ type, source: listSource(config.source, "options"), default: a }) };
      if (type === "text" || type === "long_text") {
        return plan(next({ type, default: a }), [...s.filter((slug) => slug !== a), f], some(a));
      }
      if (type === "xml_filter") {
        const from = config.source.kind === "context" ? f : s.length === 1 ? s[0] : "";
        const others = s.filter((slug) => slug !== from);
        const dropped = [...others, ...(a !== "" && a !== from && !others.includes(a) ? [a] : [])];
        return plan(next({ type, from, default: [], scope: [] }), dropped, some(from));
      }
      return plan(empty, [...s, f, ...(a !== "" && !s.includes(a) ? [a] : [])]);
    }
  }
}

// `list` is what the host offers for a switch to inline: the context list of the source.
export function modeSwitchPlan(row: InputRow, mode: SourceMode, list: readonly string[]): SwitchPlan {
  const { config } = row;
  if (config.type !== "select" && config.type !== "simple_content") return { kind: "silent", nextRow: row };
  const current: SourceMode = config.source.kind === "context" ? "context" : "inline";
  if (mode === current) return { kind: "silent", nextRow: row };
  if (mode === "inline") {
    const items = [...list];
    const kept = items.includes(config.default) ? config.default : (items[0] ?? "");
    const config2: InputConfig =
      config.type === "select"
        ? { type: "select", source: { kind: "inline", options: items }, default: kept }
        : { type: "simple_content", source: { kind: "inline", slugs: items }, default: kept };
    return { kind: "silent", nextRow: { ...row, config: config2 } };
  }
  const items = config.source.kind === "inline" ? ("options" in config.source ? config.source.options : config.source.slugs) : [];
  const nextConfig = { ...config, source: { kind: "context" as const, from: "" }, default: "" } as InputConfig;
  return plan({ ...row, config: nextConfig }, items);
}

const RENAMABLE = /^[a-zA-Z][a-zA-Z0-9_]*$/;
const escape = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

// The row takes the name; the body follows only when exactly one input had the old name
// and no other input already has the new one.
export function renameInput(rows: readonly InputRow[], blocks: readonly BodyBlock[], index: number, name: string): { rows: InputRow[]; blocks: BodyBlock[] } {
  const row = rows[index];
  if (!row) return { rows: [...rows], blocks: [...blocks] };
  const old = row.name;
  const nextRows = rows.map((each, position) => (position === index ? { ...each, name } : each));
  const follows =
    old !== "" &&
    old !== name &&
    RENAMABLE.test(old) &&
    RENAMABLE.test(name) &&
    rows.filter((each) => each.name === old).length === 1 &&
    !rows.some((each, position) => position !== index && each.name === name);
  if (!follows) return { rows: nextRows, blocks: [...blocks] };
  const pattern = new RegExp(`\\{\\{\\s*input\\.${escape(old)}\\s*\\}\\}`, "g");
  const nextBlocks = blocks.map((block) => {
    if (block.type === "input_ref" && block.input === old) return { ...block, input: name };
    if (block.type === "rich_text" && block.content !== "" && pattern.test(block.content)) {
      pattern.lastIndex = 0;
      return { ...block, content: block.content.replace(pattern, `{{input.${name}}}`) };
    }
    pattern.lastIndex = 0;
    return block;
  });
  return { rows: nextRows, blocks: nextBlocks };
}

// Typed names keep letters, digits and "_" only.
export function cleanInputName(typed: string): string {
  return typed.replace(/[^a-zA-Z0-9_]/g, "");
}
