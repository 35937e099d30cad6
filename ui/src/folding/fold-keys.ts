// Fold keys name a foldable section of one body so that it stays folded while the text
// around it changes; the editor's ranges and the preview's sections use the same hash.
import type { Heading, Root, RootContent } from "mdast";
import { parseMarkdown } from "../markdown/markdown-parser";
import { sectionizeXmlTree } from "./sectionize-xml";
import { foldHash, withOccurrenceSuffixes } from "./fold-hash";
import { closingTagName, openingTagName } from "./tag-lines";

export interface FoldRange {
  // Line numbers from 0.
  start: number;
  end: number;
  kind: "xml" | "heading";
}

function xmlRanges(lines: readonly string[]): FoldRange[] {
  const ranges: FoldRange[] = [];
  const open: { tag: string; line: number }[] = [];
  lines.forEach((line, index) => {
    const closing = closingTagName(line);
    if (closing !== null) {
      const at = open.map((entry) => entry.tag).lastIndexOf(closing);
      if (at === -1) return;
      if (index > open[at].line) ranges.push({ start: open[at].line, end: index, kind: "xml" });
      open.length = at;
      return;
    }
    const opening = openingTagName(line);
    if (opening !== null) open.push({ tag: opening, line: index });
  });
  return ranges;
}

const HEADING_LINE = /^(#{1,6})\s+\S/;

function headingLevel(line: string): number {
  return HEADING_LINE.exec(line)?.[1].length ?? 0;
}

function headingRanges(lines: readonly string[]): FoldRange[] {
  const ranges: FoldRange[] = [];
  lines.forEach((line, start) => {
    const level = headingLevel(line);
    if (level === 0) return;
    let end = lines.length - 1;
    for (let next = start + 1; next < lines.length; next += 1) {
      const nextLevel = headingLevel(lines[next]);
      if (nextLevel !== 0 && nextLevel <= level) {
        end = next - 1;
        break;
      }
    }
    while (end > start && lines[end].trim() === "") end -= 1;
    if (end > start) ranges.push({ start, end, kind: "heading" });
  });
  return ranges;
}

// The editor's foldable ranges: the XML-like elements first, then the headings.
export function foldRanges(lines: readonly string[]): FoldRange[] {
  return [...xmlRanges(lines), ...headingRanges(lines)];
}

// The editor key of a heading is its own line, so moving the section keeps it.
export function foldRangeKeys(ranges: readonly FoldRange[], lines: readonly string[]): string[] {
  return withOccurrenceSuffixes(
    ranges.map(({ start, kind }) => {
      const line = lines[start].trim();
      return kind === "xml" ? `xml:${foldHash(line)}` : `h${headingLevel(lines[start])}:${foldHash(line)}`;
    }),
  );
}

// Links keep their text; the emphasis and code marks go; white space runs become one space.
export function cleanHeadingText(text: string): string {
  return text
    .replace(/\[([^\]]*)\]\([^)]*\)/g, "$1")
    .replace(/[`*_~]/g, "")
    .replace(/\s+/g, " ")
    .trim();
}

// The text and inline-code parts at any depth ("**Setup**" is "Setup").
export function headingText(node: Heading | RootContent): string {
  if (node.type === "text" || node.type === "inlineCode") return node.value;
  return "children" in node ? node.children.map((child) => headingText(child as RootContent)).join("") : "";
}

// The headings the preview sections: direct children of the document once the XML
// steps have wrapped elements, so a heading inside an element shifts no later path.
export function previewHeadingKeys(tree: Root): string[] {
  const stack: { level: number; text: string }[] = [];
  const keys: string[] = [];
  for (const node of tree.children) {
    if (node.type !== "heading") continue;
    const level = node.depth ?? 1;
    const text = cleanHeadingText(headingText(node));
    while (stack.length > 0 && stack[stack.length - 1].level >= level) stack.pop();
    // A top-level heading's path starts with the space.
    const path = `${stack.map((entry) => entry.text).join(" ")} ${text}`;
    keys.push(`h${level}:${foldHash(path)}`);
    stack.push({ level, text });
  }
  return withOccurrenceSuffixes(keys);
}

// One parse per text for the preview and its fold keys. A long body costs hundreds of
// milliseconds to parse, and the preview and the fold state ask for the same text
// moments apart, in either order: the keys of the last few texts are kept, and the
// parsed tree until the preview takes it (it changes the tree as it renders).
export interface SectionKeys {
  heading: string[];
  xml: string[];
}

interface Entry {
  keys: SectionKeys;
  // The tree after the XML steps, until the preview takes it.
  tree: Root | null;
}

// Enough for the segments of one preview; the text bound keeps long bodies from piling up.
const MAX_ENTRIES = 32;
const MAX_TEXT = 2_000_000;

const kept = new Map<string, Entry>();
let keptText = 0;

function parsed(text: string): { tree: Root; keys: SectionKeys } {
  const tree = parseMarkdown(text);
  const xml = sectionizeXmlTree(tree);
  return { tree, keys: { heading: previewHeadingKeys(tree), xml } };
}

function keep(text: string, entry: Entry): void {
  kept.delete(text);
  kept.set(text, entry);
  keptText += text.length;
  for (const [oldest] of kept) {
    if (kept.size <= 1 || (kept.size <= MAX_ENTRIES && keptText <= MAX_TEXT)) break;
    kept.delete(oldest);
    keptText -= oldest.length;
  }
}

// The keys of the text's foldable sections, parsing it only if no keys are kept.
export function sectionKeys(text: string): SectionKeys {
  const hit = kept.get(text);
  if (hit !== undefined) {
    // Most recently used last.
    kept.delete(text);
    kept.set(text, hit);
    return hit.keys;
  }
  const { tree, keys } = parsed(text);
  keep(text, { keys, tree });
  return keys;
}

// The keys of the text or null, without a parse.
export function keptSectionKeys(text: string): SectionKeys | null {
  return kept.get(text)?.keys ?? null;
}

// Keeps keys found elsewhere (the preview worker's parse), so that no parse here repeats it.
export function keepSectionKeys(text: string, keys: SectionKeys): void {
  if (!kept.has(text)) keep(text, { keys, tree: null });
}

// Whether a parsed tree of the text waits here for the preview.
export function hasKeptTree(text: string): boolean {
  return Boolean(kept.get(text)?.tree);
}

// The text's tree after the XML steps, the caller's to change: the kept one if the fold
// keys parsed it, else a new parse whose keys are kept.
export function takeSectionedTree(text: string): Root {
  const hit = kept.get(text);
  if (hit?.tree) {
    const tree = hit.tree;
    hit.tree = null;
    return tree;
  }
  const { tree, keys } = parsed(text);
  if (hit === undefined) keep(text, { keys, tree: null });
  return tree;
}

export function headingFoldKeys(body: string): string[] {
  return sectionKeys(body).heading;
}

export function xmlFoldKeys(body: string): string[] {
  return sectionKeys(body).xml;
}

// Heading keys first, then XML keys, from the parse the preview of the same text uses.
export function previewFoldKeys(body: string): string[] {
  const { heading, xml } = sectionKeys(body);
  return [...heading, ...xml];
}
