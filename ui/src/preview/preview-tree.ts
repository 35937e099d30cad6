// A text's preview as plain data: the shared parse, the preview's tree steps, the HTML
// tree and the renderer's own step (raw HTML as text, unsafe links emptied), cut into the
// blocks the page draws a few at a time. No page objects: it runs in the preview worker,
// or inline where there is none.
import type { Element, ElementContent, Nodes, Root as HastRoot, RootContent } from "hast";
import { urlAttributes } from "html-url-attributes";
import { defaultUrlTransform } from "react-markdown";
import remarkParse from "remark-parse";
import remarkRehype from "remark-rehype";
import { unified } from "unified";
import { sectionKeys, type SectionKeys } from "../folding/fold-keys";
import { previewPlugins, type CommandBadges } from "./pipeline";

// A block is its HTML node as JSON: it crosses from the worker as one string, is parsed
// only when drawn, and an unchanged block is known by its text alone.
export type PreviewItem = string | PreviewSection;

// A foldable section: its element without children, then its items.
export interface PreviewSection {
  section: string;
  items: PreviewItem[];
}

export interface PreviewLayout {
  keys: SectionKeys;
  items: PreviewItem[];
}

// What the renderer does to the tree before drawing it: raw HTML shows as its text, and
// each address goes through the same check as a link's. Positions go too: nothing draws
// them and they would double what crosses from the worker.
function prepare(node: Nodes): Nodes {
  if (node.type === "raw") return { type: "text", value: node.value };
  delete node.position;
  if (node.type === "element") {
    for (const key in urlAttributes) {
      const tags = urlAttributes[key];
      if (Object.hasOwn(node.properties, key) && (tags === null || tags.includes(node.tagName))) {
        node.properties[key] = defaultUrlTransform(String(node.properties[key] || ""));
      }
    }
  }
  if ("children" in node) node.children = node.children.map((child) => prepare(child) as ElementContent);
  return node;
}

function items(children: readonly (RootContent | ElementContent)[]): PreviewItem[] {
  return children.map((child): PreviewItem => {
    if (child.type === "element" && child.tagName === "section") {
      const shell: Element = { ...child, children: [] };
      return { section: JSON.stringify(shell), items: items(child.children) };
    }
    return JSON.stringify(child);
  });
}

// The fold keys are read first: the parse they keep is the one the tree steps take.
export function previewLayout(text: string, commandBadges: CommandBadges | null): PreviewLayout {
  const keys = sectionKeys(text);
  const processor = unified()
    .use(remarkParse)
    .use(previewPlugins({ commandBadges }))
    .use(remarkRehype, { allowDangerousHtml: true });
  const tree = prepare(processor.runSync(processor.parse(text)) as HastRoot) as HastRoot;
  return { keys, items: items(tree.children) };
}
