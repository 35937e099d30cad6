// The page's front-matter reading and memory rule against the core's, through the
// commands: no page is opened. Files that differ only in YAML syntax are written into
// the clone; the page must find a front matter exactly where the core lists no parse
// error, its canonical text must save, and its memory rule must match the save's.
import { mkdirSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { ArtifactSummary, LoadedArtifact, SaveOutcome } from "../src/bindings";
import { canonicalText, canonicalTextRepaired, hasFences, parseFrontMatter, splitFrontMatter } from "../src/frontmatter/front-matter";
import { validateMemory } from "../src/validation/document-validators";
import { closeBrowser, startBridge, type Bridge } from "./bridge";
import { fixtureClone } from "./fixture-clone";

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
    const pageParses = hasFences(split) && parseFrontMatter(split.frontmatterText).errors.length === 0;
    const summary = summaryOf(await list(), "content", slug);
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
