// The one markdown parser set-up of the page (GitHub Flavored Markdown, no setext
// headings); the preview renderer and the fold keys share its trees.
import type { Root } from "mdast";
import remarkGfm from "remark-gfm";
import remarkParse from "remark-parse";
import { unified, type PluggableList, type Processor } from "unified";

// A line underlined with "=" or "-" stays a paragraph (and a thematic break).
function noSetextHeadings(this: Processor): void {
  const data = this.data();
  (data.micromarkExtensions ??= []).push({ disable: { null: ["setextUnderline"] } });
}

const parser = unified().use([remarkParse, remarkGfm, noSetextHeadings] satisfies PluggableList).freeze();

export function parseMarkdown(text: string): Root {
  return parser.parse(text) as Root;
}
