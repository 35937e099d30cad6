// The pure operations on a body's blocks. Each returns a new list and leaves its input
// untouched; an index outside the list, or a block of the wrong kind, gives an unchanged
// copy. No operation leaves a first block that is linked.
//
// Gaps are the positions between blocks, 0..length: gap g lies before block g.
import { type BlockType, type BodyBlock, type ContextValues, type VisibleWhen, isReferenceBlock } from "./body-block";

export interface Chain {
  start: number;
  end: number;
}

const inRange = (blocks: readonly BodyBlock[], index: number) => Number.isInteger(index) && index >= 0 && index < blocks.length;

function unlinkFirst(blocks: BodyBlock[]): BodyBlock[] {
  if (blocks.length > 0 && blocks[0].linkedToPrev) blocks[0] = { ...blocks[0], linkedToPrev: false };
  return blocks;
}

function update(blocks: readonly BodyBlock[], index: number, change: (block: BodyBlock) => BodyBlock | null): BodyBlock[] {
  const copy = [...blocks];
  if (!inRange(blocks, index)) return copy;
  const next = change(blocks[index]);
  if (next !== null) copy[index] = next;
  return copy;
}

export function insert(blocks: readonly BodyBlock[], position: number, block: BodyBlock): BodyBlock[] {
  const at = Math.min(Math.max(Math.trunc(position) || 0, 0), blocks.length);
  const copy = [...blocks];
  copy.splice(at, 0, at === 0 ? { ...block, linkedToPrev: false } : block);
  return unlinkFirst(copy);
}

// `delete` is a reserved word.
export function deleteBlock(blocks: readonly BodyBlock[], index: number): BodyBlock[] {
  const copy = [...blocks];
  if (!inRange(blocks, index)) return copy;
  copy.splice(index, 1);
  return unlinkFirst(copy);
}

// The chain holding the index, or null for a single block or an index outside the list.
export function chainOf(blocks: readonly BodyBlock[], index: number): Chain | null {
  if (!inRange(blocks, index)) return null;
  let start = index;
  while (start > 0 && blocks[start].linkedToPrev) start--;
  let end = index;
  while (end + 1 < blocks.length && blocks[end + 1].linkedToPrev) end++;
  return end > start ? { start, end } : null;
}

// Every chain of the body, in order.
export function chainsOf(blocks: readonly BodyBlock[]): Chain[] {
  const chains: Chain[] = [];
  for (let index = 0; index < blocks.length; ) {
    const chain = chainOf(blocks, index);
    if (chain) {
      chains.push(chain);
      index = chain.end + 1;
    } else index++;
  }
  return chains;
}

// The gaps at which the block may be dropped: inside its own chain every gap of it,
// elsewhere every gap not strictly inside another chain.
export function allowedDrops(blocks: readonly BodyBlock[], index: number): Set<number> {
  const allowed = new Set<number>();
  if (!inRange(blocks, index)) return allowed;
  const own = chainOf(blocks, index);
  const others = chainsOf(blocks).filter((chain) => !own || chain.start !== own.start);
  for (let gap = 0; gap <= blocks.length; gap++) {
    if (own && gap >= own.start && gap <= own.end + 1) allowed.add(gap);
    else if (!others.some((chain) => chain.start < gap && gap <= chain.end)) allowed.add(gap);
  }
  return allowed;
}

export function drop(blocks: readonly BodyBlock[], from: number, gap: number): BodyBlock[] {
  const copy = [...blocks];
  if (!inRange(blocks, from) || !allowedDrops(blocks, from).has(gap)) return copy;
  const chain = chainOf(blocks, from);
  if (!chain) {
    const target = from < gap ? gap - 1 : gap;
    if (target === from) return copy;
    const [block] = copy.splice(from, 1);
    copy.splice(target, 0, block);
    return unlinkFirst(copy);
  }
  if (gap >= chain.start && gap <= chain.end + 1) {
    const members = copy.slice(chain.start, chain.end + 1);
    const i = from - chain.start;
    const a = gap - chain.start;
    const target = i < a ? a - 1 : a;
    if (target === i) return copy;
    const [member] = members.splice(i, 1);
    members.splice(target, 0, member);
    const relinked = members.map((block, position) => ({ ...block, linkedToPrev: position > 0 }));
    copy.splice(chain.start, relinked.length, ...relinked);
    return copy;
  }
  const n = chain.end - chain.start + 1;
  const moved = copy.splice(chain.start, n);
  copy.splice(gap <= chain.start ? gap : gap - n, 0, ...moved);
  return unlinkFirst(copy);
}

export function moveByOne(blocks: readonly BodyBlock[], index: number, direction: 1 | -1): BodyBlock[] {
  const copy = [...blocks];
  if (!inRange(blocks, index)) return copy;
  const target = Math.min(Math.max(index + direction, 0), blocks.length - 1);
  if (target === index) return copy;
  const [block] = copy.splice(index, 1);
  copy.splice(target, 0, block);
  return unlinkFirst(copy);
}

export function toggleLink(blocks: readonly BodyBlock[], index: number): BodyBlock[] {
  if (index < 1) return [...blocks];
  return update(blocks, index, (block) => ({ ...block, linkedToPrev: !block.linkedToPrev }));
}

export function toggleOptional(blocks: readonly BodyBlock[], index: number): BodyBlock[] {
  return update(blocks, index, (block) => ({ ...block, optional: !block.optional }));
}

export function setVisibleWhen(blocks: readonly BodyBlock[], index: number, rule: VisibleWhen | null): BodyBlock[] {
  return update(blocks, index, (block) => {
    const next = { ...block };
    if (rule) next.visibleWhen = { ...rule };
    else delete next.visibleWhen;
    return next;
  });
}

export function unchain(blocks: readonly BodyBlock[], index: number): BodyBlock[] {
  const copy = [...blocks];
  const chain = chainOf(blocks, index);
  if (!chain) return copy;
  for (let member = chain.start + 1; member <= chain.end; member++) copy[member] = { ...copy[member], linkedToPrev: false };
  return copy;
}

export function setTarget(blocks: readonly BodyBlock[], index: number, slug: string): BodyBlock[] {
  return update(blocks, index, (block) => (isReferenceBlock(block) ? { ...block, slug } : null));
}

export function setInput(blocks: readonly BodyBlock[], index: number, name: string): BodyBlock[] {
  return update(blocks, index, (block) => (block.type === "input_ref" ? { ...block, input: name } : null));
}

export function detach(blocks: readonly BodyBlock[], index: number, text: string): BodyBlock[] {
  return update(blocks, index, (block) =>
    isReferenceBlock(block) ? { ...block, type: "rich_text", content: text, slug: "", input: "" } : null,
  );
}

const LISTABLE: readonly BlockType[] = ["content_ref", "simple_content_ref"];

export function expandList(blocks: readonly BodyBlock[], index: number, slugs: readonly string[], newId: () => number): BodyBlock[] {
  const copy = [...blocks];
  if (!inRange(blocks, index) || slugs.length === 0 || !LISTABLE.includes(blocks[index].type)) return copy;
  const replaced = blocks[index];
  const expanded = slugs.map((slug, position) => {
    const block: BodyBlock = { ...replaced, id: newId(), slug, linkedToPrev: position === 0 && replaced.linkedToPrev };
    if (replaced.visibleWhen) block.visibleWhen = { ...replaced.visibleWhen };
    return block;
  });
  copy.splice(index, 1, ...expanded);
  return unlinkFirst(copy);
}

export interface Inlined {
  text: string;
  changed: boolean;
  // Some context placeholder could not be inlined.
  unresolved: boolean;
}

const CONTEXT_PLACEHOLDER = /\{\{\s*context\.([a-z][a-z0-9_]*)\s*\}\}/g;

// The value a context key inlines as: a single value, or a list's items joined.
export function inlineValue(values: ContextValues | undefined, key: string): string | null {
  const value = values?.get(key);
  if (!value) return null;
  switch (value.type) {
    case "scalar":
    case "slug-ref":
      return value.value;
    case "list":
      return value.value.join(", ");
    case "list-of-slug-ref":
      return null;
  }
}

export function inlineContext(text: string, values: ContextValues | undefined): Inlined {
  let changed = false;
  let unresolved = false;
  const out = text.replace(CONTEXT_PLACEHOLDER, (whole, key: string) => {
    const value = inlineValue(values, key);
    if (value === null) {
      unresolved = true;
      return whole;
    }
    changed = true;
    return value;
  });
  return { text: out, changed, unresolved };
}
