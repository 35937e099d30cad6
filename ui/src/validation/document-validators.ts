// The page-side rules of the agent, command, skill, content and memory editors: pure functions
// of the document, the translator and the sets the editor passes.
import type { Translator } from "../catalogue/translate";
import { type EditorDocument } from "../frontmatter/front-matter";
import { readContentType, readString, readTags } from "../frontmatter/fields";
import { isBlank, trimWhiteSpace } from "../text/white-space";
import type { Problem } from "./problems";
import { AGENT_COLORS, categoryProblem, slugProblem, tagsProblem } from "./rules";

export type FieldErrors = Record<string, string>;

export interface FieldValidation {
  fieldErrors: FieldErrors;
  errorCount: number;
  warningCount: number;
}

function sharedFieldErrors(editor: EditorDocument, slug: string, t: Translator, errors: FieldErrors): void {
  const { document } = editor;
  if (isBlank(readString(document, "description"))) errors.description = t("validation.descriptionRequired");
  if (slugProblem(slug)) errors.slug = t("validation.slugKebab");
  const tags = tagsProblem(readTags(document));
  if (tags) errors.tags = t(tags);
  const category = categoryProblem(readString(document, "category"));
  if (category) errors.category = t(category);
}

// The fields' own errors; the core's refusal of the text is the editor's to add, from the
// core's reading.
function counted(editor: EditorDocument, fieldErrors: FieldErrors): FieldValidation {
  return { fieldErrors, errorCount: Object.keys(fieldErrors).length, warningCount: isBlank(editor.body) ? 1 : 0 };
}

// `slug` is the artifact's own (its file name); agents and commands keep none in the file.
export function validateAgent(editor: EditorDocument, slug: string, t: Translator): FieldValidation {
  const errors: FieldErrors = {};
  if (isBlank(readString(editor.document, "name"))) errors.name = t("validation.nameRequired");
  sharedFieldErrors(editor, slug, t, errors);
  const color = readString(editor.document, "color");
  if (!isBlank(color) && !AGENT_COLORS.includes(color)) errors.color = t("validation.colorInvalid");
  return counted(editor, errors);
}

export function validateSkill(editor: EditorDocument, slug: string, t: Translator): FieldValidation {
  const errors: FieldErrors = {};
  if (isBlank(readString(editor.document, "name"))) errors.name = t("validation.nameRequired");
  sharedFieldErrors(editor, slug, t, errors);
  return counted(editor, errors);
}

export function validateCommand(editor: EditorDocument, slug: string, t: Translator): FieldValidation {
  const errors: FieldErrors = {};
  sharedFieldErrors(editor, slug, t, errors);
  return counted(editor, errors);
}

function lineAt(text: string, offset: number): number {
  let line = 1;
  for (let index = text.indexOf("\n"); index !== -1 && index < offset; index = text.indexOf("\n", index + 1)) line += 1;
  return line;
}

// The code spans of a text as [start, end) offset pairs, in order: each backtick pairs
// with the next one, line breaks between them included.
function codeSpans(text: string): number[] {
  const spans: number[] = [];
  for (let open = text.indexOf("`"); open !== -1; ) {
    const close = text.indexOf("`", open + 1);
    if (close === -1) break;
    spans.push(open, close + 1);
    open = text.indexOf("`", close + 1);
  }
  return spans;
}

// A tag name's characters: letters, digits, "_" and "-".
function isNameCode(code: number): boolean {
  return (code >= 48 && code <= 57) || (code >= 65 && code <= 90) || (code >= 97 && code <= 122) || code === 95 || code === 45;
}

// The 1-based line where the body's tags stop balancing: a closing tag never opened, or
// else the outermost tag left open; null when balanced. Closing a tag also drops every
// tag opened after it. A tag is `<`, an optional `/`, a name, anything up to the first
// `>`, and is self-closing when a `/` stands before that `>`; code spans count for
// nothing. One pass with no copy of the body: it runs on every keystroke.
export function malformedXmlLine(body: string): number | null {
  const spans = codeSpans(body);
  let span = 0;
  // Whether `at` lies in a code span; `at` never decreases from one call to the next.
  const inSpan = (at: number): boolean => {
    while (span < spans.length && spans[span + 1] <= at) span += 2;
    return span < spans.length && spans[span] <= at;
  };
  const open: { name: string; offset: number }[] = [];
  for (let from = 0; ; ) {
    const start = body.indexOf("<", from);
    if (start === -1) break;
    if (inSpan(start)) {
      from = spans[span + 1];
      continue;
    }
    const closing = body.charCodeAt(start + 1) === 47;
    const nameStart = start + (closing ? 2 : 1);
    let nameEnd = nameStart;
    while (nameEnd < body.length && isNameCode(body.charCodeAt(nameEnd))) nameEnd += 1;
    if (nameEnd === nameStart) {
      from = start + 1;
      continue;
    }
    let end = body.indexOf(">", nameEnd);
    while (end !== -1 && inSpan(end)) end = body.indexOf(">", spans[span + 1]);
    // With no `>` left, no later `<` starts a tag either.
    if (end === -1) break;
    from = end + 1;
    if (body.charCodeAt(end - 1) === 47) continue;
    const name = body.slice(nameStart, nameEnd);
    if (!closing) {
      open.push({ name, offset: start });
      continue;
    }
    let at = open.length - 1;
    while (at >= 0 && open[at].name !== name) at -= 1;
    if (at === -1) return lineAt(body, start);
    open.length = at;
  }
  return open.length > 0 ? lineAt(body, open[0].offset) : null;
}

export interface ProblemValidation {
  problems: Problem[];
  fieldErrors: FieldErrors;
}

export interface ContentContext {
  // "global" and every named context's slug.
  knownContexts: ReadonlySet<string>;
  t: Translator;
}

export function validateContent(editor: EditorDocument, { knownContexts, t }: ContentContext): ProblemValidation {
  const { document } = editor;
  const problems: Problem[] = [];
  const fieldErrors: FieldErrors = {};
  const meta = (code: string, field: string, key: Parameters<Translator>[0] | null, data?: Problem["data"]) => {
    problems.push({ key: `meta-${code}`, sev: "error", code, target: { kind: "meta", field }, ...(data && { data }) });
    if (key) fieldErrors[field] = t(key);
  };
  if (isBlank(readString(document, "title"))) meta("titleRequired", "title", "validation.titleRequired");
  if (isBlank(readString(document, "description"))) meta("descRequired", "description", "validation.descriptionRequired");
  if (slugProblem(readString(document, "slug"))) meta("slugInvalid", "slug", "validation.slugKebab");
  const tags = tagsProblem(readTags(document));
  if (tags) meta("tagsInvalid", "tags", tags, { detail: t(tags) });
  const category = categoryProblem(readString(document, "category"));
  if (category) meta("categoryInvalid", "category", category, { detail: t(category) });
  if (isBlank(editor.body)) {
    problems.push({ key: "body-emptyBody", sev: "warning", code: "emptyBody", target: { kind: "body" } });
  }
  if (readContentType(document) === "xml") {
    const line = malformedXmlLine(editor.body);
    if (line !== null) {
      problems.push({ key: "body-malformedXml", sev: "warning", code: "malformedXml", target: { kind: "body" }, data: { line } });
    }
  }
  const context = readString(document, "context");
  if (context !== "" && !knownContexts.has(context)) {
    problems.push({
      key: "meta-ctxTagBroken", sev: "warning", code: "ctxTagBroken", target: { kind: "meta", field: "context" }, data: { ref: context },
    });
  }
  return { problems, fieldErrors };
}

// The line that would make the agent tool load the memory into itself.
export function memoryImportLine(text: string): number | null {
  const lines = text.replace(/^\uFEFF/, "").replace(/\r\n?/g, "\n").split("\n");
  const index = lines.findIndex((line) => trimWhiteSpace(line) === "@AGENTS.md");
  return index === -1 ? null : index + 1;
}

export function validateMemory(text: string): Problem[] {
  const problems: Problem[] = [];
  const line = memoryImportLine(text);
  if (line !== null) {
    problems.push({ key: "body-memoryImportsItself", sev: "error", code: "memoryImportsItself", target: { kind: "body" }, data: { line } });
  }
  if (isBlank(text)) problems.push({ key: "body-emptyBody", sev: "warning", code: "emptyBody", target: { kind: "body" } });
  return problems;
}
