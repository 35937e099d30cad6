// Stand-ins of the core's front-matter writer and reader for component tests. The writer:
// each edited top-level key's lines replaced by `key: value` on one line (a list in
// brackets, a structured value in block style), a removed key's lines dropped, a new key
// put before the closing fence. Enough for forms whose fixtures hold simple keys; the
// core's own tests hold the layouts it keeps.
import { stringify } from "yaml";
import type { FrontMatterEditDto, FrontMatterReadingDto } from "../bindings";
import { frontMatterError, openEditorDocument } from "../frontmatter/front-matter";

const PLAIN = /^[A-Za-z<(][\w .,<>()/@-]*$/;

function scalar(text: string): string {
  return PLAIN.test(text) && !/^(true|false|null|yes|no|on|off)$/i.test(text) ? text : JSON.stringify(text);
}

function printed(edit: FrontMatterEditDto): string {
  if (edit.json !== null) {
    const value: unknown = JSON.parse(edit.json);
    if (typeof value === "string") return `${edit.key}: ${scalar(value)}\n`;
    return stringify({ [edit.key]: value });
  }
  if (edit.yaml !== null) return `${edit.key}: ${edit.yaml.trim()}\n`;
  if (edit.items !== null) return `${edit.key}: [${edit.items.map(scalar).join(", ")}]\n`;
  return `${edit.key}: ${scalar(edit.text ?? "")}\n`;
}

export function standInFrontMatterWrite(args: Record<string, unknown>): { text: string; rewrite: null } {
  const text = String(args.text).replace(/\r\n?/g, "\n");
  const kind = (args.id as { kind: string }).kind;
  const mark = text.startsWith("\uFEFF") ? "\uFEFF" : "";
  let lines: string[];
  let head = "";
  let tail = "";
  if (kind === "flow" || kind === "context") {
    lines = text.slice(mark.length).split(/(?<=\n)/);
    head = mark;
  } else {
    const all = text.slice(mark.length).split(/(?<=\n)/);
    const close = all[0]?.trimEnd() === "---" ? all.findIndex((line, index) => index > 0 && line.trimEnd() === "---") : -1;
    if (close === -1) {
      head = `${mark}---\n`;
      lines = [];
      tail = `---\n${text.slice(mark.length)}`;
    } else {
      head = mark + all[0];
      lines = all.slice(1, close);
      tail = all.slice(close).join("");
    }
  }
  for (const edit of args.edits as FrontMatterEditDto[]) {
    const start = lines.findIndex((line) => line.startsWith(`${edit.key}:`));
    const removes = edit.text === null && edit.items === null && edit.yaml === null && edit.json === null;
    if (start === -1) {
      if (!removes) lines.push(printed(edit));
      continue;
    }
    let end = start + 1;
    while (end < lines.length && /^([ \t]|- )/.test(lines[end])) end += 1;
    lines.splice(start, end - start, ...(removes ? [] : [printed(edit)]));
  }
  return { text: head + lines.join("") + tail, rewrite: null };
}

const READ_KINDS: readonly string[] = ["agent", "command", "skill", "prompt", "content"];

// A stand-in of the core's reading for component tests: a YAML error of the front matter
// as the refusal, no keys, no line. A test of a value the core refuses answers the reading
// itself.
export function standInFrontMatterReading(args: Record<string, unknown>): FrontMatterReadingDto {
  const editor = openEditorDocument(String(args.text));
  const kind = (args.id as { kind: string }).kind;
  const message = READ_KINDS.includes(kind) ? frontMatterError(editor.document) : null;
  return { found: editor.openFence !== "", keys: [], refusal: message === null ? null : { message, line: null, key: null }, rewrite: null };
}

// The core's reading of a text that holds `marker`: `key` written in brackets, which an
// edit of one of its entries prints anew in block style.
export function bracketedKeyReading(key: string, marker: string) {
  return (args: Record<string, unknown>): FrontMatterReadingDto => ({
    found: true,
    refusal: null,
    rewrite: null,
    keys: String(args.text).includes(marker) ? [{ key, type: "list", text: "", items: [], first_line: 1, last_line: 1, rewrite: "flow" }] : [],
  });
}
