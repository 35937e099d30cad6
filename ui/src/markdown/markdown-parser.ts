// The one markdown parser set-up of the page (GitHub Flavored Markdown, no setext
// headings), shared by the preview renderer and the fold keys so both see one tree.
import type { Root } from "mdast";
import remarkGfm from "remark-gfm";
import remarkParse from "remark-parse";
import { unified, type PluggableList, type Processor } from "unified";

// A line underlined with "=" or "-" stays a paragraph (and a thematic break).
function noSetextHeadings(this: Processor): void {
  const data = this.data();
  (data.micromarkExtensions ??= []).push({ disable: { null: ["setextUnderline"] } });
}

// The parsing plugins, for a pipeline that adds its own steps after them.
export const markdownParsing: PluggableList = [remarkParse, remarkGfm, noSetextHeadings];

const parser = unified().use(markdownParsing).freeze();

export function parseMarkdown(text: string): Root {
  return parser.parse(text) as Root;
}
