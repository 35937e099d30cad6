// A prompt file as the page writes it: the front matter, a blank line, the body in its
// marker form and a final line break, with every line break an LF.
import { frontMatterOut, hasFences, normalizeLineBreaks, type EditorDocument } from "../frontmatter/front-matter";
import type { BodyBlock } from "./body-block";
import { writePromptBody } from "./prompt-body";

export function writePromptFile(editor: EditorDocument, blocks: readonly BodyBlock[]): string {
  const body = `${writePromptBody(blocks)}\n`;
  if (!hasFences(editor)) return normalizeLineBreaks(body);
  // A closing fence at the very end of the file has no line break of its own.
  const closeFence = editor.closeFence.endsWith("\n") ? editor.closeFence : `${editor.closeFence}\n`;
  return normalizeLineBreaks(`${editor.openFence}${frontMatterOut(editor.frontmatterText)}${closeFence}\n${body}`);
}
