// The blocks of a prompt's or a flow's body as the page holds them, the values of the
// bound context, and the placeholder patterns that text and reference blocks use.
import { isBlank } from "../text/white-space";

export type BlockType = "rich_text" | "content_ref" | "simple_content_ref" | "prompt_ref" | "input_ref";

export interface VisibleWhen {
  input: string;
  equals: boolean;
}

export interface BodyBlock {
  // Identity inside the open editor only; never written to text.
  id: number;
  type: BlockType;
  content: string;
  slug: string;
  input: string;
  linkedToPrev: boolean;
  optional: boolean;
  visibleWhen?: VisibleWhen;
}

export type ContextValueType = "scalar" | "slug-ref" | "list" | "list-of-slug-ref";

export type ContextValue =
  | { type: "scalar" | "slug-ref"; value: string }
  | { type: "list" | "list-of-slug-ref"; value: string[] };

// Absent (undefined) when no context is bound or its values are not loaded yet.
export type ContextValues = ReadonlyMap<string, ContextValue>;

const REFERENCE_TYPES: readonly BlockType[] = ["content_ref", "simple_content_ref", "prompt_ref"];

export function isReferenceBlock(block: Pick<BodyBlock, "type">): boolean {
  return REFERENCE_TYPES.includes(block.type);
}

const CONTEXT_KEY = /^[a-z][a-z0-9_]*$/;

// The key of a context placeholder ("{{context.key}}", spaces allowed inside the braces),
// or null for any other text.
export function contextPlaceholderKey(text: string): string | null {
  const trimmed = text.trim();
  if (!trimmed.startsWith("{{") || !trimmed.endsWith("}}") || trimmed.length < 4) return null;
  const inside = trimmed.slice(2, -2).trim();
  if (!inside.startsWith("context.")) return null;
  const key = inside.slice("context.".length);
  return CONTEXT_KEY.test(key) ? key : null;
}

export function isContextPlaceholder(text: string): boolean {
  return contextPlaceholderKey(text) !== null;
}

// Every block is a text block with blank content (true for no blocks).
export function isEmptyBody(blocks: readonly BodyBlock[]): boolean {
  return blocks.every((block) => block.type === "rich_text" && isBlank(block.content));
}

const PLACEHOLDER_PATTERNS = {
  input: /\{\{\s*input\.([a-z][a-z0-9_]*)\s*\}\}/g,
  context: /\{\{\s*context\.([a-z][a-z0-9_]*)\s*\}\}/g,
};
// The names found per text: the checks and the preview look through every block of a long
// body at each keystroke, and all but the typed block's text are the same strings. Kept up
// to a total length, then forgotten at once: each keystroke leaves a text behind.
const KEPT_LENGTH = 4_000_000;
const foundNames = { input: new Map<string, readonly string[]>(), context: new Map<string, readonly string[]>(), length: 0 };

// Every placeholder of a namespace in a text, by name (repeats included).
export function placeholderNames(text: string, namespace: "input" | "context"): readonly string[] {
  const kept = foundNames[namespace];
  const known = kept.get(text);
  if (known) return known;
  const names = [...text.matchAll(PLACEHOLDER_PATTERNS[namespace])].map((match) => match[1]);
  if (foundNames.length + text.length > KEPT_LENGTH) {
    foundNames.input.clear();
    foundNames.context.clear();
    foundNames.length = 0;
  }
  foundNames.length += text.length;
  kept.set(text, names);
  return names;
}
