// The preview's two XML steps: a paragraph that is one tag line becomes a raw tag
// (`<my_tag>` is no HTML tag to markdown), then each XML-like element among the
// document's children becomes a section the preview can fold, keyed by its opening line.
import type { Html, Parent, Root, RootContent } from "mdast";
import { foldHash, withOccurrenceSuffixes } from "./fold-hash";
import { closingTagName, isTagLine, openingTagName } from "./tag-lines";

export interface XmlSection extends Parent {
  type: "xmlSection";
  openingLine: string;
  children: RootContent[];
  data: { hName: "section"; hProperties: { "data-fold-key": string; "data-level": "xml" } };
}

declare module "mdast" {
  interface RootContentMap {
    xmlSection: XmlSection;
  }
}

function raw(value: string): Html {
  return { type: "html", value };
}

function tagParagraphsToRaw(parent: Parent): void {
  parent.children = parent.children.map((child) => {
    if (child.type === "paragraph" && child.children.length === 1 && child.children[0].type === "text") {
      const value = child.children[0].value.trim();
      if (isTagLine(value)) return { type: "html", value, position: child.position };
    }
    if ("children" in child) tagParagraphsToRaw(child as Parent);
    return child;
  }) as Parent["children"];
}

function section(openingLine: string, children: RootContent[]): XmlSection {
  return {
    type: "xmlSection",
    openingLine: openingLine.trim(),
    children,
    data: { hName: "section", hProperties: { "data-fold-key": "", "data-level": "xml" } },
  };
}

// The index of the line or sibling that closes `name`, counting nested openings of it.
function closingIndex<T>(items: readonly T[], from: number, name: string, lineOf: (item: T) => string | null): number {
  let depth = 1;
  for (let index = from; index < items.length; index += 1) {
    const line = lineOf(items[index]);
    if (line === null) continue;
    if (openingTagName(line) === name) depth += 1;
    else if (closingTagName(line) === name && (depth -= 1) === 0) return index;
  }
  return -1;
}

function oneLineRaw(node: RootContent): string | null {
  return node.type === "html" && !node.value.includes("\n") ? node.value : null;
}

function sectionize(children: readonly RootContent[]): RootContent[] {
  const out: RootContent[] = [];
  for (let index = 0; index < children.length; index += 1) {
    const node = children[index];
    if (node.type === "html") {
      const lines = node.value.split("\n");
      const name = openingTagName(lines[0]);
      if (name !== null && lines.length > 1) {
        const close = closingIndex(lines, 1, name, (line) => line);
        if (close !== -1) {
          out.push(section(lines[0], [raw(lines[0]), raw(lines.slice(1, close + 1).join("\n"))]));
          const rest = lines.slice(close + 1);
          if (rest.some((line) => line.trim() !== "")) out.push(raw(rest.join("\n")));
          continue;
        }
      } else if (name !== null) {
        const close = closingIndex(children, index + 1, name, oneLineRaw);
        if (close !== -1) {
          out.push(section(lines[0], [node, ...sectionize(children.slice(index + 1, close)), children[close]]));
          index = close;
          continue;
        }
      }
    }
    out.push(node);
  }
  return out;
}

function sectionsInOrder(nodes: readonly RootContent[], found: XmlSection[] = []): XmlSection[] {
  for (const node of nodes) {
    if (node.type !== "xmlSection") continue;
    found.push(node);
    sectionsInOrder(node.children, found);
  }
  return found;
}

// Both steps on a parsed tree; answers the sections' keys in document order.
export function sectionizeXmlTree(tree: Root): string[] {
  tagParagraphsToRaw(tree);
  tree.children = sectionize(tree.children);
  const sections = sectionsInOrder(tree.children);
  const keys = withOccurrenceSuffixes(sections.map((found) => `xml:${foldHash(found.openingLine)}`));
  sections.forEach((found, index) => (found.data.hProperties["data-fold-key"] = keys[index]));
  return keys;
}
