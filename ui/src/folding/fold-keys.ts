// Fold keys name a foldable section of one body so that it stays folded while the text
// around it changes; the editor's ranges and the preview's sections use the same hash.
import type { Heading, Root, RootContent } from "mdast";
import { sectionedMarkdown } from "./sectioned-markdown";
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

export function headingFoldKeys(body: string): string[] {
  return previewHeadingKeys(sectionedMarkdown(body).tree);
}

export function xmlFoldKeys(body: string): string[] {
  return sectionedMarkdown(body).xmlKeys;
}

// Heading keys first, then XML keys, from the parse the preview of the same text uses.
export function previewFoldKeys(body: string): string[] {
  const { tree, xmlKeys } = sectionedMarkdown(body);
  return [...previewHeadingKeys(tree), ...xmlKeys];
}
