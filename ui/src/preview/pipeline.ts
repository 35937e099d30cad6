// The preview's tree steps after the shared parser, in this order: the XML tag paragraphs
// and elements (with the parse, shared with the fold state), the XML lines, the command
// decorations, the heading sections and the heading ids.
import type { ElementContent } from "hast";
import type { Heading, Nodes, Paragraph, Parent, PhrasingContent, Root, RootContent } from "mdast";
import GithubSlugger from "github-slugger";
import type { PluggableList, Processor } from "unified";
import { headingText, previewHeadingKeys, takeSectionedTree } from "../folding/fold-keys";
import { isTagLine } from "../folding/tag-lines";

export interface HeadingSection extends Parent {
  type: "headingSection";
  children: RootContent[];
  data: { hName: "section"; hProperties: { "data-fold-key": string; "data-level": string } };
}

// A node that renders as the hast it carries.
export interface PreviewElement {
  type: "previewElement";
  data: { hName: string; hProperties?: Record<string, string>; hChildren?: ElementContent[] };
}

declare module "mdast" {
  interface RootContentMap {
    headingSection: HeadingSection;
    previewElement: PreviewElement;
  }
  interface PhrasingContentMap {
    previewElement: PreviewElement;
  }
}

function element(hName: string, className: string, hChildren: ElementContent[]): PreviewElement {
  return { type: "previewElement", data: { hName, hProperties: { className }, hChildren } };
}

// The raw lines as text, one line each; with `tags`, tag lines are coloured.
function literalLines(value: string, tags: boolean): ElementContent[] {
  const children: ElementContent[] = [];
  value.split("\n").forEach((line, index) => {
    if (index > 0) children.push({ type: "element", tagName: "br", properties: {}, children: [] });
    children.push(
      tags && isTagLine(line)
        ? { type: "element", tagName: "span", properties: { className: ["text-preview-xml"] }, children: [{ type: "text", value: line }] }
        : { type: "text", value: line },
    );
  });
  return children;
}

const XML_LINE_PARENTS = new Set(["root", "blockquote", "listItem", "xmlSection"]);

// Raw lines that hold a tag line show as one monospace block; other block-level raw HTML
// is a paragraph of its literal lines, and inline raw HTML stays text.
function decorateXmlLines(parent: Parent): void {
  const takesLines = XML_LINE_PARENTS.has(parent.type);
  parent.children = parent.children.map((child) => {
    if (takesLines && child.type === "html") {
      const tagged = child.value.split("\n").some(isTagLine);
      return tagged ? element("div", "vlx-xml-line", literalLines(child.value, true)) : element("p", "vlx-raw-html", literalLines(child.value, false));
    }
    if ("children" in child && child.type !== "paragraph") decorateXmlLines(child as Parent);
    return child;
  }) as Parent["children"];
}

function badge(text: string): PreviewElement {
  return element("span", "vlx-runtime-badge", [{ type: "text", value: text }]);
}

const ARGUMENTS = "$ARGUMENTS";

function withArgumentChips(children: PhrasingContent[]): { children: PhrasingContent[]; found: boolean } {
  let found = false;
  const out = children.flatMap((child): PhrasingContent[] => {
    if (child.type !== "text") {
      if ("children" in child) {
        const inner = withArgumentChips(child.children as PhrasingContent[]);
        found ||= inner.found;
        return [{ ...child, children: inner.children } as PhrasingContent];
      }
      return [child];
    }
    if (!child.value.includes(ARGUMENTS)) return [child];
    found = true;
    return child.value.split(ARGUMENTS).flatMap((part, index): PhrasingContent[] => [
      ...(index > 0 ? [element("code", "vlx-arguments-chip", [{ type: "text", value: ARGUMENTS }])] : []),
      ...(part === "" ? [] : [{ type: "text" as const, value: part }]),
    ]);
  });
  return { children: out, found };
}

export interface CommandBadges {
  bash: string;
  userInput: string;
}

function decorateCommand(parent: Parent, badges: CommandBadges): void {
  for (const child of parent.children) {
    if (child.type === "paragraph") decorateParagraph(child, badges);
    else if ("children" in child) decorateCommand(child as Parent, badges);
  }
}

function decorateParagraph(paragraph: Paragraph, badges: CommandBadges): void {
  const first = paragraph.children[0];
  if (first?.type === "text" && first.value.trimStart().startsWith("!")) {
    paragraph.children.push({ type: "text", value: " " }, badge(badges.bash));
    return;
  }
  const { children, found } = withArgumentChips(paragraph.children);
  if (found) paragraph.children = [...children, { type: "text", value: " " }, badge(badges.userInput)];
}

// Each top-level heading closes the open sections of its level or deeper and opens its own.
function sectionHeadings(tree: Root): void {
  const keys = previewHeadingKeys(tree);
  const out: RootContent[] = [];
  const open: { level: number; section: HeadingSection }[] = [];
  let headingIndex = 0;
  const into = () => (open.length > 0 ? open[open.length - 1].section.children : out);
  for (const node of tree.children) {
    if (node.type !== "heading") {
      into().push(node);
      continue;
    }
    while (open.length > 0 && open[open.length - 1].level >= node.depth) open.pop();
    const section: HeadingSection = {
      type: "headingSection",
      children: [node],
      data: { hName: "section", hProperties: { "data-fold-key": keys[headingIndex], "data-level": String(node.depth) } },
    };
    headingIndex += 1;
    into().push(section);
    open.push({ level: node.depth, section });
  }
  tree.children = out;
}

function headingIds(parent: Nodes, slugger: GithubSlugger): void {
  if (parent.type === "heading") {
    const heading = parent as Heading;
    heading.data = { ...heading.data, hProperties: { ...heading.data?.hProperties, id: slugger.slug(headingText(heading)) } };
    return;
  }
  if ("children" in parent) for (const child of parent.children) headingIds(child as Nodes, slugger);
}

// Stands in for the pipeline's parser: the tree the fold keys parsed, or a parse whose
// keys they will find.
function sharedParse(this: Processor): void {
  this.parser = (document) => takeSectionedTree(document);
}

export interface PipelineOptions {
  // Off, the decorations of a command body are left out.
  commandBadges?: CommandBadges | null;
}

// A fresh list per render: the heading ids start over with each text.
export function previewPlugins({ commandBadges = null }: PipelineOptions = {}): PluggableList {
  const slugger = new GithubSlugger();
  return [
    sharedParse,
    () => (tree: Root) => decorateXmlLines(tree),
    ...(commandBadges ? [() => (tree: Root) => decorateCommand(tree, commandBadges)] : []),
    () => (tree: Root) => sectionHeadings(tree),
    () => (tree: Root) => headingIds(tree, slugger),
  ];
}
