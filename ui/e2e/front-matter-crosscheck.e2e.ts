// The page's front-matter reading and memory rule against the core's, through the
// commands: no page is opened. Files that differ only in YAML syntax, and the shapes the
// agent tools' own files take, are written into the clone; the page must find a front
// matter exactly where the core lists no parse error (the core's reading, which the page
// shows, refusing a value in the save's words where it lists one), read the same values, its canonical text must save, and its
// memory rule must match the save's.
import { mkdirSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { isAlias, isMap, isScalar, isSeq, type Document } from "yaml";
import type { ArtifactSummary, FrontMatterReadingDto, LoadedArtifact, SaveOutcome } from "../src/bindings";
import { readString, readTags } from "../src/frontmatter/fields";
import { canonicalText, canonicalTextRepaired, hasFences, parseFrontMatter, splitFrontMatter } from "../src/frontmatter/front-matter";
import { validateMemory } from "../src/validation/document-validators";
import { closeBrowser, startBridge, type Bridge } from "./bridge";
import { fixtureClone } from "./fixture-clone";

type RecordKind = "agent" | "command" | "skill" | "prompt" | "content" | "context";

const REST = "title: Checked\ndescription: A file of the cross-check\n";

const CONTENTS: [string, string][] = [
  ["valid", `---\nslug: valid\n${REST}---\n\nBody.\n`],
  ["colon-space", `---\nslug: colon-space\ntitle: Checked\ndescription: Use: this\n---\n\nBody.\n`],
  ["colon-tab", `---\nslug: colon-tab\ntitle: Checked\ndescription: Use:\tthis\n---\n\nBody.\n`],
  ["final-colon", `---\nslug: final-colon\ntitle: Note:\ndescription: Ends so\n---\n\nBody.\n`],
  ["unrepairable", `---\nslug: unrepairable\ntitle: [Checked\ndescription: D\n---\n\nBody.\n`],
  ["duplicate-key", `---\nslug: duplicate-key\n${REST}title: Again\n---\n\nBody.\n`],
  ["crlf", `---\r\nslug: crlf\r\n${REST.replace(/\n/g, "\r\n")}---\r\n\r\nBody.\r\n`],
  ["byte-order-mark", `\uFEFF---\nslug: byte-order-mark\n${REST}---\n\nBody.\n`],
  ["spaced-fence", `--- \nslug: spaced-fence\n${REST}---\t\n\nBody.\n`],
  ["no-break-space-fence", `---\u00A0\nslug: no-break-space-fence\n${REST}---\n\nBody.\n`],
  ["four-dashes", `----\nslug: four-dashes\n${REST}----\n\nBody.\n`],
  ["crlf-colon-space", `---\r\nslug: crlf-colon-space\r\ntitle: Checked\r\ndescription: Use: this\r\n---\r\n\r\nBody.\r\n`],
  ["leading-zero", `---\nslug: leading-zero\n${REST}version: 012\n---\n\nBody.\n`],
  ["at-sign", `---\nslug: at-sign\n${REST}owner: @team\n---\n\nBody.\n`],
  ["backtick", `---\nslug: backtick\n${REST}owner: \`team\`\n---\n\nBody.\n`],
  ["percent", `---\nslug: percent\n${REST}owner: %team\n---\n\nBody.\n`],
  ["tab-indent", `---\nslug: tab-indent\n${REST}meta:\n\tkey: v\n---\n\nBody.\n`],
  ["anchor-alias", `---\nslug: anchor-alias\ntitle: &t Checked\ndescription: *t\n---\n\nBody.\n`],
  ["hash-in-value", `---\nslug: hash-in-value\n${REST}owner: a#b\n---\n\nBody.\n`],
  ["document-end", `---\nslug: document-end\n${REST}...\n---\n\nBody.\n`],
  ["quoted-key-repair", `---\nslug: quoted-key-repair\n${REST}"owner": a: b\n---\n\nBody.\n`],
  ["multiline-plain", `---\nslug: multiline-plain\n${REST}owner: one\n  two\n---\n\nBody.\n`],
  ["flow-padding", `---\nslug: flow-padding\n${REST}tags: [ one, two ]\n---\n\nBody.\n`],
];

const LONG = "Install and operate the service from a clean machine: ".repeat(9).trim();
const TOOLS = "[Read, Write, Edit, Bash, Grep, Glob, WebFetch, TodoWrite]";

// Shapes of the agent tools' own files: [kind, name, the front matter's lines]. A kind's
// required keys come first in each, so that a row tests only what it names.
const SHAPES: [RecordKind, string, string][] = [
  ["command", "tools-flow-sequence", `description: D\nallowed-tools: ${TOOLS}\n`],
  ["command", "tools-block-sequence", "description: D\nallowed-tools:\n  - Read\n  - Bash(git:*)\n"],
  ["command", "tools-empty-list", "description: D\nallowed-tools: []\n"],
  ["command", "tools-text", "description: D\nallowed-tools: Read, Bash(git status:*)\nargument-hint: [file]\n"],
  ["command", "tools-empty", "description: D\nallowed-tools:\nmodel: ~\n"],
  ["command", "description-map", "description:\n  short: D\n"],
  ["command", "tags-map-item", "description: D\ntags: [a: b]\n"],
  ["command", "tags-text", "description: D\ntags: one\n"],
  ["command", "tags-empty", "description: D\ntags: []\n"],
  ["command", "custom-tag-kept-key", "description: D\nowner: !me team\n"],
  ["command", "custom-tag-nested", "description: D\nhooks:\n  pre: [!me run]\n"],
  ["command", "custom-tag-declared", "description: D\nmodel: !me opus\n"],
  ["command", "nested-map", "description: D\nhooks:\n  pre:\n    run: lint\n    when: [save, push]\n"],
  ["command", "over-long", `description: ${LONG}\n`],
  ["command", "unknown-keys", "description: D\nx-note: kept\ndisable-model-invocation: true\nversion: 1.2\n"],
  ["command", "missing-description", "model: opus\n"],
  ["skill", "folded", "name: folded\ndescription: >\n  Reviews code\n  for style.\nallowed-tools: Read\n"],
  ["skill", "literal", "name: literal\ndescription: |\n  First line.\n  Second line.\n"],
  ["skill", "tools-sequence", "name: tools-sequence\ndescription: D\nallowed-tools: [Read, Grep]\n"],
  ["skill", "duplicate-name", "name: a\ndescription: D\nname: b\n"],
  ["skill", "root-sequence", "- name\n- description\n"],
  ["agent", "tools-text", "name: tools-text\ndescription: D\ntools: Read, Grep, Glob\ncolor: cyan\n"],
  ["agent", "tools-sequence", "name: tools-sequence\ndescription: D\ntools:\n  - Read\n  - Grep\n"],
  ["agent", "name-number", "name: 12\ndescription: D\n"],
  ["agent", "description-sequence", "name: a\ndescription: [one, two]\n"],
  ["content", "content-type-sequence", "slug: content-type-sequence\ntitle: T\ndescription: D\ntype: [xml]\n"],
  ["content", "content-type-unknown", "slug: content-type-unknown\ntitle: T\ndescription: D\ntype: html\n"],
  ["content", "content-title-map", "slug: content-title-map\ntitle: {a: b}\ndescription: D\n"],
  ["context", "ctx-custom-tag", "slug: ctx-custom-tag\ntitle: T\ndescription: D\nowner: !me team\nvalues: []\n"],
  ["context", "ctx-tags-map-item", "slug: ctx-tags-map-item\ntitle: T\ndescription: D\ntags: [a: b]\nvalues: []\n"],
  ["context", "ctx-values-text", "slug: ctx-values-text\ntitle: T\ndescription: D\nvalues: none\n"],
  ["context", "ctx-nested", "slug: ctx-nested\ntitle: T\ndescription: >\n  Folded\n  text\nmeta:\n  owners: [a, b]\nvalues:\n  - key: tone\n    type: scalar\n    value: calm\n"],
];

const SHAPE_PATHS: Record<RecordKind, (name: string) => string> = {
  command: (name) => `contexts/global/commands/${name}.md`,
  skill: (name) => `contexts/global/skills/${name}/SKILL.md`,
  agent: (name) => `contexts/global/agents/${name}.md`,
  content: (name) => `contents/${name}.md`,
  prompt: (name) => `prompts/${name}.md`,
  context: (name) => `contexts/${name}/values.yaml`,
};

// Each shape in a file of its own, and as the agent tools also write it: CRLF line breaks,
// a byte-order mark, no fences.
function shapeFiles(): { kind: RecordKind; name: string; text: string }[] {
  return SHAPES.flatMap(([kind, name, lines]) => {
    const text = kind === "context" ? lines : `---\n${lines}---\n\nBody.\n`;
    const variants = [{ kind, name, text }];
    if (kind !== "content" && name.startsWith("tools")) {
      variants.push({ kind, name: `${name}-crlf`, text: text.replace(/\n/g, "\r\n") });
      variants.push({ kind, name: `${name}-bom`, text: `\uFEFF${text}` });
      variants.push({ kind, name: `${name}-no-fences`, text: `${lines}\nBody.\n` });
    }
    return variants;
  });
}

// Every key of these front matters goes through the core's reading and the page's: the
// text a field shows, the type and the verdict must agree.
const READINGS: [string, string][] = [
  ["marked", "\uFEFF---\ndescription: D\ntags: [2024, python, true]\n---\n"],
  ["numbers", "---\ndescription: D\na: +12\nb: 0x1F\nc: 1e3\nd: 1.10\ne: null\nf: ~\ng: 0o17\nh: .inf\ni: 012\nj: 1_000\n---\n"],
  ["line-separator", "---\ndescription: a\u2028b\n---\n"],
  ["next-line", "---\ndescription: a\u0085b\n---\n"],
  ["control", "---\ndescription: a\u0001b\n---\n"],
  ["core-int-tag", "---\ndescription: D\ncount: !!int abc\n---\n"],
  ["core-bool-tag", "---\ndescription: D\nflag: !!bool yes\n---\n"],
  ["core-binary-tag", "---\ndescription: D\nblob: !!binary aGVsbG8=\n---\n"],
  ["core-timestamp-tag", "---\ndescription: D\nwhen: !!timestamp 2024-01-02\n---\n"],
  ["core-str-tag", "---\ndescription: !!str 12\n---\n"],
  ["number-and-text-key", "---\ndescription: D\n1: a\n\"1\": b\n---\n"],
  ["duplicate-key", "---\ndescription: D\nmodel: a\nmodel: b\n---\n"],
  ["folded-and-list", "---\ndescription: >\n  one\n  two\nallowed-tools:\n  - Read\n---\n"],
];

function pageType(node: unknown): string {
  if (isSeq(node)) return "list";
  if (isMap(node)) return "map";
  if (!isScalar(node)) return "null";
  const value = node.value;
  if (value === null) return "null";
  if (typeof value === "boolean") return "boolean";
  if (typeof value === "number") return /^[-+]?(0x[0-9a-fA-F]+|0o[0-7]+|[0-9]+)$/.test(String(node.source)) ? "integer" : "float";
  return "text";
}

const MEMORIES: [string, string][] = [
  ["spaces", "# Memory\n  @AGENTS.md  \n"],
  ["next-line", "# Memory\n\u0085@AGENTS.md\u0085\n"],
  ["byte-order-mark", "\uFEFF@AGENTS.md\n"],
  ["inner-bom", "# Memory\n\uFEFF@AGENTS.md\n"],
  ["ideographic", "# Memory\r\n\t\u3000@AGENTS.md\r\n"],
  ["longer-line", "# Memory\nsee @AGENTS.md\n"],
  ["clean", "# Memory\n\nBe kind.\n"],
];

let bridge: Bridge;

async function call<T>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  const answer = await bridge.command(name, args);
  if (answer.status !== 200) throw new Error(`${name} answered ${answer.status}: ${answer.body}`);
  return JSON.parse(answer.body) as T;
}

const list = () => call<ArtifactSummary[]>("list");

function summaryOf(summaries: ArtifactSummary[], kind: string, slug: string): ArtifactSummary {
  const found = summaries.find((summary) => summary.kind === kind && summary.slug === slug);
  if (!found) throw new Error(`no ${kind} ${slug} in the list`);
  return found;
}

beforeAll(async () => {
  bridge = await startBridge();
  const clone = fixtureClone(bridge.home);
  await bridge.select(clone);
  const files = [
    ...CONTENTS.map(([slug, text]) => [`contents/${slug}.md`, text]),
    ...shapeFiles().map(({ kind, name, text }) => [SHAPE_PATHS[kind](name), text]),
    ...READINGS.map(([name, text]) => [`contexts/global/commands/reading-${name}.md`, `${text}\nBody.\n`]),
    ...MEMORIES.map(([subpath, text]) => [`contexts/global/memories/${subpath}/AGENTS.md`, text]),
  ];
  for (const [path, text] of files) {
    mkdirSync(dirname(join(clone, path)), { recursive: true });
    writeFileSync(join(clone, path), text);
  }
  await call("reload_workspace");
}, 120_000);

afterAll(async () => {
  await bridge?.stop();
  await closeBrowser();
});

describe("the page's front matter against the core's", () => {
  it.each(CONTENTS)("%s", async (slug, text) => {
    const split = splitFrontMatter(text);
    const summary = summaryOf(await list(), "content", slug);
    // The page takes the core's reading of the text for its verdict.
    const reading = await call<FrontMatterReadingDto>("read_front_matter", { id: summary.id, text });
    const pageParses = hasFences(split) && parseFrontMatter(split.frontmatterText).errors.length === 0 && reading.refusal === null;
    expect({ slug, pageParses }).toEqual({ slug, pageParses: summary.parse_error === null });
    if (!pageParses) return;

    const loaded = await call<LoadedArtifact>("load", { id: summary.id });
    expect(loaded.text).toBe(text);
    const outcome = await call<SaveOutcome>("save", {
      id: summary.id,
      text: canonicalTextRepaired(loaded.text),
      expectedMtimeMs: loaded.mtimeMs,
      expectedDiskText: canonicalText(loaded.text),
    });
    expect(outcome.status).toBe("saved");
    expect(summaryOf(await list(), "content", slug).parse_error).toBeNull();
  });
});

describe("the shapes of agent-tool files through the page's reader and the core's", () => {
  it.each(shapeFiles().map((file) => [`${file.kind} ${file.name}`, file] as const))("%s", async (_label, { kind, name, text }) => {
    // A context's values file is YAML whole; the other kinds' is their front matter.
    const split = splitFrontMatter(text);
    const yamlText = kind === "context" ? text : split.frontmatterText;
    const document = parseFrontMatter(yamlText);
    const parses = (kind === "context" || hasFences(split)) && document.errors.length === 0;
    const summary = summaryOf(await list(), kind, name);
    const reading = await call<FrontMatterReadingDto>("read_front_matter", { id: summary.id, text });
    const refusal = parses ? (reading.refusal?.message ?? null) : null;
    expect({ name, accepted: parses && refusal === null }).toEqual({ name, accepted: summary.parse_error === null });
    // A value the core refuses is shown in the words the save reports it in.
    if (refusal !== null) expect(summary.parse_error).toBe(refusal);
    if (summary.parse_error !== null) return;

    expect({ description: readString(document, "description"), tags: readTags(document) }).toEqual({ description: summary.description, tags: summary.tags });
    const loaded = await call<LoadedArtifact>("load", { id: summary.id });
    const outcome = await call<SaveOutcome>("save", {
      id: summary.id,
      text: canonicalTextRepaired(loaded.text),
      expectedMtimeMs: loaded.mtimeMs,
      expectedDiskText: canonicalText(loaded.text),
    });
    expect(["saved", "validation_failed"]).toContain(outcome.status);
  });
});

// Every key as the page shows it (the text of a field, the items of a list, nothing for a
// null or a map, which shows as YAML) and types it, against the core's reading of the text.
async function compareKeys(id: ArtifactSummary["id"], kind: RecordKind, text: string): Promise<FrontMatterReadingDto> {
  const core = await call<FrontMatterReadingDto>("read_front_matter", { id, text });
  const split = splitFrontMatter(text);
  if (kind !== "context") expect(hasFences(split)).toBe(core.found);
  // A text the core refuses is mended as YAML: only its verdict is compared.
  if (core.refusal !== null) return core;
  const document = parseFrontMatter(kind === "context" ? text : split.frontmatterText);
  expect(document.errors).toEqual([]);
  const root = document.contents;
  const pageKeys = isMap(root) ? root.items.map((pair) => String(isScalar(pair.key) ? pair.key.value : pair.key)) : [];
  expect(pageKeys).toEqual(core.keys.map((key) => key.key));
  for (const key of core.keys) {
    const held: unknown = isMap(root) ? root.get(key.key, true) : undefined;
    const node = isAlias(held) ? held.resolve(document as Document) : held;
    const shown = key.type === "list" ? readTags(document, key.key) : key.type === "map" ? "" : readString(document, key.key);
    const coreShown = key.type === "list" ? key.items : key.type === "null" || key.type === "map" ? "" : key.text;
    expect({ key: key.key, type: pageType(node), value: shown }).toEqual({ key: key.key, type: key.type, value: coreShown });
  }
  return core;
}

describe("every key through the core's reading and the page's", () => {
  it.each(READINGS)("%s", async (name, front) => {
    const summary = summaryOf(await list(), "command", `reading-${name}`);
    const loaded = await call<LoadedArtifact>("load", { id: summary.id });
    expect(loaded.text).toBe(`${front}\nBody.\n`);
    // The verdict the page shows is the save's.
    const outcome = await call<SaveOutcome>("save", { id: summary.id, text: loaded.text, expectedMtimeMs: loaded.mtimeMs, expectedDiskText: loaded.text });
    const core = await compareKeys(summary.id, "command", loaded.text);
    expect({ name, refused: core.refusal !== null }).toEqual({ name, refused: outcome.status === "parse_error" });
    if (outcome.status === "parse_error") expect(outcome.message).toBe(core.refusal?.message);
  });

  it.each([
    ...shapeFiles().map((file) => [`${file.kind} ${file.name}`, file.kind, file.name, file.text] as const),
    ...CONTENTS.map(([slug, text]) => [`content ${slug}`, "content" as RecordKind, slug, text] as const),
  ])("%s", async (_label, kind, name, text) => {
    const summary = summaryOf(await list(), kind, name);
    const core = await compareKeys(summary.id, kind, text);
    // The core's verdict on the text is the list's.
    expect({ name, refused: core.refusal !== null }).toEqual({ name, refused: summary.parse_error !== null });
  });
});

describe("the page's memory rule against the core's", () => {
  it.each(MEMORIES)("%s", async (subpath, text) => {
    const summary = (await list()).find((found) => found.id.kind === "memory" && found.id.subpath === subpath);
    if (!summary) throw new Error(`no memory ${subpath} in the list`);
    const loaded = await call<LoadedArtifact>("load", { id: summary.id });
    const pageFinds = validateMemory(loaded.text).some((problem) => problem.code === "memoryImportsItself");
    const outcome = await call<SaveOutcome>("save", { id: summary.id, text: loaded.text, expectedMtimeMs: loaded.mtimeMs, expectedDiskText: loaded.text });
    const coreFinds = outcome.status === "validation_failed" && outcome.findings.some((finding) => finding.code === "MemoryImportsItself");
    expect({ subpath, pageFinds }).toEqual({ subpath, pageFinds: coreFinds });
    expect(outcome.status).toBe(coreFinds ? "validation_failed" : "saved");
  });
});
