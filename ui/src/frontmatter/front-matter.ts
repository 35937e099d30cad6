// The text of a markdown artifact: the fence split, the YAML parse with its repair
// retry, and the canonical forms that dirty tracking and the format hint compare.
import { isWhiteSpace } from "../text/white-space";
import { parseYaml, type YamlDocument } from "./yaml-setup";

export interface SplitFrontMatter {
  openFence: string;
  frontmatterText: string;
  closeFence: string;
  body: string;
}

export interface EditorDocument extends SplitFrontMatter {
  document: YamlDocument;
}

// A fence line is "---" and white space only (its line break included), as the core
// reads it; the line is kept as written.
function isFence(line: string): boolean {
  if (!line.startsWith("---")) return false;
  for (const char of line.slice(3)) if (!isWhiteSpace(char)) return false;
  return true;
}

export function hasFences(split: SplitFrontMatter): boolean {
  return split.openFence !== "";
}

// A byte-order mark some editors write before the first line: the file's encoding mark,
// which the core passes over before it looks for the fence. It stays in the text.
const BYTE_ORDER_MARK = "\uFEFF";

// The fences that a first field edit gives a text without a front matter, after its
// byte-order mark; the body keeps the rest as it was.
export function withFences(split: SplitFrontMatter): void {
  if (hasFences(split)) return;
  const mark = split.body.startsWith(BYTE_ORDER_MARK) ? BYTE_ORDER_MARK : "";
  split.openFence = `${mark}---\n`;
  split.closeFence = "---\n";
  split.body = split.body.slice(mark.length);
}

export function splitFrontMatter(text: string): SplitFrontMatter {
  const none = { openFence: "", frontmatterText: "", closeFence: "", body: text };
  let start = text.startsWith(BYTE_ORDER_MARK) ? BYTE_ORDER_MARK.length : 0;
  let yamlStart = -1;
  while (start < text.length) {
    const newline = text.indexOf("\n", start);
    const next = newline === -1 ? text.length : newline + 1;
    const line = text.slice(start, next);
    if (yamlStart === -1) {
      // The opening fence needs its line break.
      if (newline === -1 || !isFence(line)) return none;
      yamlStart = next;
    } else if (isFence(line)) {
      return {
        openFence: text.slice(0, yamlStart),
        frontmatterText: text.slice(yamlStart, start),
        closeFence: line,
        body: text.slice(next),
      };
    }
    start = next;
  }
  return none;
}

// A line of a key, a colon, blanks and a value: the value is what the repair may quote.
const REPAIRABLE_LINE = /^([ \t]*)([A-Za-z0-9_-]+):[ \t]+([^]*)$/;
const NO_REPAIR_START = `"'|>[{&*!#`;

function trimBlanks(text: string): string {
  return text.replace(/^[ \t]+|[ \t]+$/g, "");
}

function repairLine(content: string): string | null {
  const match = REPAIRABLE_LINE.exec(content);
  if (!match) return null;
  const [, indent, key, rest] = match;
  const value = trimBlanks(rest);
  if (value === "" || NO_REPAIR_START.includes(value[0])) return null;
  if (!(/:[ \t]/.test(value) || value.endsWith(":"))) return null;
  return `${indent}${key}: "${value.replace(/[\\"]/g, (char) => `\\${char}`)}"`;
}

// Quotes hand-written values such as `description: Use when: asked` that YAML refuses;
// null when no line changed. Each line is matched without its final CR, which it keeps.
export function repairFrontMatter(text: string): string | null {
  let changed = false;
  const lines = text.split("\n").map((line) => {
    const cr = line.endsWith("\r") ? "\r" : "";
    const repaired = repairLine(cr ? line.slice(0, -1) : line);
    if (repaired === null) return line;
    changed = true;
    return repaired + cr;
  });
  return changed ? lines.join("\n") : null;
}

export function parseFrontMatter(text: string): YamlDocument {
  const first = parseYaml(text);
  if (first.errors.length === 0) return first;
  const repaired = repairFrontMatter(text);
  if (repaired === null) return first;
  const second = parseYaml(repaired);
  return second.errors.length === 0 ? second : first;
}

// The first parse error on one line: the library adds a code frame on further lines.
export function frontMatterError(document: YamlDocument): string | null {
  const error = document.errors[0];
  if (!error) return null;
  return error.message.split("\n")[0].trim().replace(/:$/, "");
}

export function normalizeLineBreaks(text: string): string {
  return text.includes("\r") ? text.replace(/\r\n?/g, "\n") : text;
}

export function openEditorDocument(text: string): EditorDocument {
  const split = splitFrontMatter(text);
  return { ...split, document: parseFrontMatter(split.frontmatterText) };
}

// The front matter as it is written: as read, or as repaired when only the repair makes
// it parse (it is written repaired, so that the agent tools can read it). Field edits
// reach the text through the core's writer, never here. Every keystroke in a body asks
// again for the same text.
let lastWritten: { text: string; written: string } | null = null;

export function frontMatterOut(frontmatterText: string): string {
  if (lastWritten?.text !== frontmatterText) {
    let written = frontmatterText;
    if (parseYaml(frontmatterText).errors.length > 0) {
      const repaired = repairFrontMatter(frontmatterText);
      if (repaired !== null && parseYaml(repaired).errors.length === 0) written = repaired;
    }
    lastWritten = { text: frontmatterText, written };
  }
  return lastWritten.written;
}

// The text with its body as the editor holds it; the front matter's bytes stay.
export function serializeArtifactText(editor: SplitFrontMatter): string {
  if (!hasFences(editor)) return normalizeLineBreaks(editor.body);
  return normalizeLineBreaks(editor.openFence + frontMatterOut(editor.frontmatterText) + editor.closeFence + editor.body);
}

export function canonicalText(text: string): string {
  return normalizeLineBreaks(text);
}

export function canonicalTextRepaired(text: string): string {
  const split = splitFrontMatter(text);
  return hasFences(split) ? serializeArtifactText(split) : normalizeLineBreaks(text);
}

export function normalizeForCompare(text: string): string {
  return normalizeLineBreaks(text.replace(/^\uFEFF/, "")).replace(/\n+$/, "");
}

// The file differs from what the editor would write only by the re-serialisation: YAML
// layout, line breaks, a byte-order mark, trailing newlines. The texts are compared as
// they are, so a file that differs by its line breaks alone shows the hint.
export function isFormatNormalizedOnly(current: string, loaded: string, loadedForm = comparedForm(loaded)): boolean {
  return current !== loaded && comparedForm(current) === loadedForm;
}

// What the format hint compares: a caller that asks often keeps the loaded file's.
export function comparedForm(text: string): string {
  return normalizeForCompare(canonicalTextRepaired(text));
}
