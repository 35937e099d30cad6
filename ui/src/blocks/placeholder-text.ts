// Placeholders in the text of a text block: where they lie, how they are coloured, the
// autocomplete trigger before the caret, and insertions that never split one.
import type { ContextValues } from "./body-block";

export type Namespace = "input" | "context";

export interface PlaceholderSpan {
  start: number;
  end: number;
  namespace: Namespace;
  name: string;
}

const PLACEHOLDER = /\{\{\s*(input|context)\.([a-z][a-z0-9_]*)\s*\}\}/g;

export function placeholderSpans(text: string): PlaceholderSpan[] {
  return [...text.matchAll(PLACEHOLDER)].map((match) => ({
    start: match.index,
    end: match.index + match[0].length,
    namespace: match[1] as Namespace,
    name: match[2],
  }));
}

export type Tone = "ok" | "bad" | "neutral";

export interface ToneContext {
  namespaces: readonly Namespace[];
  inputNames: ReadonlySet<string>;
  values: ContextValues | undefined;
}

export function placeholderTone(span: Pick<PlaceholderSpan, "namespace" | "name">, context: ToneContext): Tone {
  const offersInput = context.namespaces.includes("input");
  if (span.namespace === "input") {
    if (!offersInput) return "neutral";
    return context.inputNames.has(span.name) ? "ok" : "bad";
  }
  if (context.values) return context.values.has(span.name) ? "ok" : "bad";
  // A flow without values cannot resolve it; a prompt gets its context from its flow.
  return offersInput ? "bad" : "neutral";
}

export interface Trigger {
  // The "{{" that opened it.
  start: number;
  query: string;
}

// The last "{{" before the caret whose text up to the caret holds no "}" and no white space.
export function autocompleteTrigger(text: string, caret: number): Trigger | null {
  const start = text.lastIndexOf("{{", caret - 2);
  if (start === -1 || start + 2 > caret) return null;
  const query = text.slice(start + 2, caret);
  return /[}\s]/.test(query) ? null : { start, query };
}

export interface Suggestion {
  namespace: Namespace;
  name: string;
  // The input's type, or the context value's.
  type: string;
}

export function matchingSuggestions(suggestions: readonly Suggestion[], query: string): Suggestion[] {
  const wanted = query.trim().toLowerCase();
  return suggestions.filter((suggestion) => `${suggestion.namespace}.${suggestion.name}`.includes(wanted) || suggestion.name.includes(wanted));
}

// The range widened so that neither end lies strictly inside a placeholder; an empty
// range inside one moves to its end, so an insertion splits nothing.
export function widenToPlaceholders(text: string, start: number, end: number): { start: number; end: number } {
  const spans = placeholderSpans(text);
  const inside = (at: number) => spans.find((span) => span.start < at && at < span.end);
  if (start === end) {
    const span = inside(start);
    return span ? { start: span.end, end: span.end } : { start, end };
  }
  return { start: inside(start)?.start ?? start, end: inside(end)?.end ?? end };
}

export interface TokenInsertion {
  before: string;
  after: string;
  token: string;
  pos: number;
}

export function insertPlaceholder(text: string, start: number, end: number, token: string): TokenInsertion {
  const range = widenToPlaceholders(text, start, end);
  return { before: text, after: text.slice(0, range.start) + token + text.slice(range.end), token, pos: range.start };
}

// The placeholder a click landed strictly inside, for selecting it whole.
export function placeholderAt(text: string, caret: number): PlaceholderSpan | null {
  return placeholderSpans(text).find((span) => span.start < caret && caret < span.end) ?? null;
}
