// A flow's declared inputs as the page holds them, and where the body uses each.
import { placeholderNames, type BodyBlock } from "../blocks/body-block";

export type InputType = "text" | "long_text" | "select" | "file" | "xml_filter" | "simple_content" | "boolean";

export type ListSource<Item extends string> =
  | { kind: "none" }
  | ({ kind: "inline" } & Record<Item, string[]>)
  | { kind: "context"; from: string };

export type InputConfig =
  | { type: "text" | "long_text"; default: string }
  | { type: "select"; source: ListSource<"options">; default: string }
  | { type: "file"; accept: string[] }
  | { type: "xml_filter"; from: string; default: string[]; scope: string[] }
  | { type: "simple_content"; source: ListSource<"slugs">; default: string }
  | { type: "boolean"; default: boolean };

export interface InputRow {
  // Identity inside the open editor only; never written to text.
  id: number;
  name: string;
  type: InputType;
  required: boolean;
  config: InputConfig;
}

export function emptyConfig(type: InputType): InputConfig {
  switch (type) {
    case "text":
    case "long_text":
      return { type, default: "" };
    case "select":
      return { type, source: { kind: "inline", options: [] }, default: "" };
    case "file":
      return { type, accept: [] };
    case "xml_filter":
      return { type, from: "", default: [], scope: [] };
    case "simple_content":
      return { type, source: { kind: "none" }, default: "" };
    case "boolean":
      return { type, default: false };
  }
}

export const INPUT_NAME = /^[a-z][a-z0-9_]*$/;

export type UsageKind = "input_ref" | "literal" | "visible_when";

export interface InputUsage {
  blockIndex: number;
  kind: UsageKind;
}

// One block can count twice: its reference or placeholder and its visibility rule.
export function usagesOf(name: string, blocks: readonly BodyBlock[]): InputUsage[] {
  if (name === "") return [];
  const usages: InputUsage[] = [];
  blocks.forEach((block, blockIndex) => {
    if (block.type === "input_ref" && block.input === name) usages.push({ blockIndex, kind: "input_ref" });
    if (block.type === "rich_text" && placeholderNames(block.content, "input").includes(name)) {
      usages.push({ blockIndex, kind: "literal" });
    }
    if (block.visibleWhen?.input === name) usages.push({ blockIndex, kind: "visible_when" });
  });
  return usages;
}
