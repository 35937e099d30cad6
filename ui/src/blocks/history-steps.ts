// How an undo step of the blocks meets what was typed since: an operation is undone (or
// redone) exactly, while the text typed in blocks it left alone survives.
import type { BodyBlock } from "./body-block";
import type { TokenInsertion } from "./placeholder-text";

const FIELDS = ["type", "content", "slug", "input", "linkedToPrev", "optional", "visibleWhen"] as const;

type Field = (typeof FIELDS)[number];

function sameField(a: BodyBlock, b: BodyBlock, field: Field): boolean {
  if (field === "visibleWhen") return a.visibleWhen?.input === b.visibleWhen?.input && a.visibleWhen?.equals === b.visibleWhen?.equals;
  return a[field] === b[field];
}

// Two lists hold the same blocks in the same order, none modified.
export function sameBlocks(a: readonly BodyBlock[], b: readonly BodyBlock[]): boolean {
  return a.length === b.length && a.every((block, index) => block.id === b[index].id && FIELDS.every((field) => sameField(block, b[index], field)));
}

function withField(block: BodyBlock, from: BodyBlock, field: Field): BodyBlock {
  const next = { ...block };
  if (field === "visibleWhen") {
    if (from.visibleWhen) next.visibleWhen = { ...from.visibleWhen };
    else delete next.visibleWhen;
  } else (next as Record<Field, unknown>)[field] = from[field];
  return next;
}

// Blocks a step of one entry removed, as they were then: a block brought back by a later
// step of that entry takes this value.
export type RemovedBlocks = Map<number, BodyBlock>;

export function removedBy(before: readonly BodyBlock[], after: readonly BodyBlock[]): RemovedBlocks {
  const kept = new Set(after.map((block) => block.id));
  return new Map(before.filter((block) => !kept.has(block.id)).map((block) => [block.id, block]));
}

// One step of an operation's entry: the blocks and order of `target`; a block present now
// keeps its current value in every field the operation did not change between `other`
// and `target`; a block brought back takes its value from `removed`. Blocks this step
// removes are kept in `removed` for the step back.
export function applyStep(current: readonly BodyBlock[], target: readonly BodyBlock[], other: readonly BodyBlock[], removed: RemovedBlocks): BodyBlock[] {
  const now = new Map(current.map((block) => [block.id, block]));
  const others = new Map(other.map((block) => [block.id, block]));
  const wanted = new Set(target.map((block) => block.id));
  for (const block of current) if (!wanted.has(block.id)) removed.set(block.id, block);
  const out = target.map((block) => {
    const present = now.get(block.id);
    if (!present) return removed.get(block.id) ?? block;
    const counterpart = others.get(block.id);
    if (!counterpart) return present;
    let merged = present;
    for (const field of FIELDS) if (!sameField(block, counterpart, field)) merged = withField(merged, block, field);
    return merged;
  });
  if (out.length > 0 && out[0].linkedToPrev) out[0] = { ...out[0], linkedToPrev: false };
  return out;
}

// Where a position of `from` lies in `to`, the text after typing: shifted by what was typed
// before it, kept when the typing came after `end`, null when the typing touched
// [position, end).
export function shiftedPosition(from: string, to: string, position: number, end: number): number | null {
  let prefix = 0;
  const shortest = Math.min(from.length, to.length);
  while (prefix < shortest && from[prefix] === to[prefix]) prefix++;
  let suffix = 0;
  while (suffix < shortest - prefix && from[from.length - 1 - suffix] === to[to.length - 1 - suffix]) suffix++;
  const changedEnd = from.length - suffix;
  if (prefix === from.length && prefix === to.length) return position;
  if (changedEnd <= position) return position + (to.length - from.length);
  if (prefix >= end) return position;
  return null;
}

// The token's step back: the placeholder removed where it stands now; the text left alone
// when the typing touched it. `text` is the block's text right after the previous step.
export function removeToken(content: string, text: string, insertion: Pick<TokenInsertion, "token">, pos: number): { content: string; pos: number } {
  const at = shiftedPosition(text, content, pos, pos + insertion.token.length);
  if (at === null || content.slice(at, at + insertion.token.length) !== insertion.token) return { content, pos: Math.min(pos, content.length) };
  return { content: content.slice(0, at) + content.slice(at + insertion.token.length), pos: at };
}

// The token's step again: inserted where it was, shifted by typing before it, clamped.
export function reinsertToken(content: string, text: string, insertion: Pick<TokenInsertion, "token">, pos: number): { content: string; pos: number } {
  const shifted = shiftedPosition(text, content, pos, pos) ?? pos;
  const at = Math.min(Math.max(shifted, 0), content.length);
  return { content: content.slice(0, at) + insertion.token + content.slice(at), pos: at };
}
