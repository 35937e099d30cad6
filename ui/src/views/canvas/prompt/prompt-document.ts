// A prompt as its editor holds it: the front matter as a YAML document and the body as
// blocks, written back in the exact marker form the core reads.
import type { BodyBlock } from "../../../blocks/body-block";
import { readPromptBody } from "../../../blocks/prompt-body";
import { writePromptFile } from "../../../blocks/prompt-file";
import { hasFences, openEditorDocument, type EditorDocument } from "../../../frontmatter/front-matter";
import { syncSlug } from "../../../frontmatter/fields";

export interface PromptDocument {
  editor: EditorDocument;
  blocks: BodyBlock[];
}

export function parsePrompt(text: string, nextId: () => number): PromptDocument {
  const editor = openEditorDocument(text);
  return { editor, blocks: readPromptBody(editor.body, nextId) };
}

// Every parse of the draft or the loaded text takes the artifact's own slug.
export function openPrompt(text: string, slug: string, nextId: () => number): PromptDocument {
  const document = parsePrompt(text, nextId);
  if (hasFences(document.editor) && document.editor.document.errors.length === 0) syncSlug(document.editor.document, slug);
  return document;
}

export function promptText(document: PromptDocument): string {
  return writePromptFile(document.editor, document.blocks);
}

// The text form of a text parsed afresh: the baseline, without the slug's alignment.
export function promptForm(text: string): string {
  let id = 0;
  return promptText(parsePrompt(text, () => ++id));
}

// The baseline of a loaded text (its `promptForm`) and the text it opens as (what opening
// the baseline writes) from one parse: the editor's session adopts the baseline on opening.
export function loadedPromptForms(text: string, slug: string): { form: string; opened: string } {
  let id = 0;
  const document = parsePrompt(text, () => ++id);
  const form = promptText(document);
  if (!hasFences(document.editor) || document.editor.document.errors.length > 0) return { form, opened: form };
  syncSlug(document.editor.document, slug);
  return { form, opened: promptText(document) };
}
