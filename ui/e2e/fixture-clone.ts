// The data clone the journeys open: a clone of a bare repository whose origin then names
// acme/veldata on GitHub (never reached: the hosting stand-in answers for its account),
// holding artifacts of every kind, some with a category and one a draft.
import { execFileSync } from "node:child_process";
import { mkdirSync, rmSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";

export const FIXTURE_ORIGIN = "https://github.com/acme/veldata.git";

export const FIXTURE_FILES: Record<string, string> = {
  "contexts/global/values.yaml": "slug: global\nvalues: []\n",
  "contents/welcome.md": "---\nslug: welcome\ntitle: Welcome\ndescription: The greeting we open with\n---\n\nHello, zyzzyva.\n",
  "prompts/review.md":
    "---\nslug: review\ntitle: Code review\ndescription: Reviews a change before it merges\ncategory: quality\n---\n\n" +
    "<!-- block: rich_text -->\nReview {{input.topic}} with care.\n<!-- /block -->\n",
  "prompts/idea.md": "---\nslug: idea\ntitle: Half an idea\ndescription: Not ready yet\ndraft: true\n---\n\nLater.\n",
  "flows/onboarding.yaml":
    "slug: onboarding\ntitle: Onboarding\ndescription: Welcomes a new team member\ncontext_ref: shop\ninputs:\n" +
    "- name: person\n  type: text\n  required: true\nbody: []\n",
  "contexts/shop/values.yaml":
    "slug: shop\ntitle: Shop\ndescription: The shop team\nvalues:\n- key: company\n  type: scalar\n  value: Acme\ncategory: teams\n",
  "contexts/global/skills/code-review/SKILL.md":
    "---\nname: code-review\ndescription: Reviews a change set\ncategory: quality\n---\n\n# Code review\n\nSteps.\n",
  "contexts/global/skills/code-review/scripts/check.sh": "#!/bin/sh\necho ok\n",
  "contexts/shop/commands/deploy.md": "---\ndescription: Deploys the shop\n---\n\nDeploy it.\n",
  "contexts/global/agents/researcher.md": "---\nname: researcher\ndescription: Finds facts\n---\n\nYou research.\n",
  "contexts/global/memories/AGENTS.md": "# Team memory\n\nBe kind.\n",
};

// The canvas's journeys also open a memory below a sub-path and one that is no UTF-8.
export const CANVAS_FILES: Record<string, string | Uint8Array> = {
  ...FIXTURE_FILES,
  "contexts/global/memories/team/notes/AGENTS.md": "# Team notes\n",
  "contexts/shop/memories/AGENTS.md": new Uint8Array([0x23, 0x20, 0xff, 0xfe, 0x0a]),
};

// The prompt editor's journey adds prompts: one tagged with a context that has values,
// with a chain and a content reference; a pair embedding each other; one with text
// outside its markers; one whose front matter names another slug and no context there is.
const textBlock = (text: string, linked = false) => `<!-- block: rich_text${linked ? " linked_to_prev=true" : ""} -->\n${text}\n<!-- /block -->`;
const promptFile = (slug: string, front: string, body: string) => `---\nslug: ${slug}\ntitle: ${slug}\ndescription: For the prompt journey\n${front}---\n\n${body}\n`;

export const PROMPT_FILES: Record<string, string> = {
  ...FIXTURE_FILES,
  "contexts/team/values.yaml":
    "slug: team\ntitle: Team\ndescription: The team\nvalues:\n- key: company\n  type: scalar\n  value: Acme\n- key: audience\n  type: scalar\n  value: devs\n",
  "contents/rules.md": "---\nslug: rules\ntitle: House rules\ndescription: Rules every review follows\ncontext: team\n---\n\n<style>\nBe brief.\n</style>\n",
  "prompts/chained.md": promptFile(
    "chained",
    "context: team\n",
    `${textBlock("Intro for {{context.company}}")}\n<!-- block: content_ref slug=rules linked_to_prev=true -->\n${textBlock("Tail of the chain", true)}\n\n${textBlock("Last words")}`,
  ),
  "prompts/ordered.md": promptFile("ordered", "", `${textBlock("Alpha")}\n\n${textBlock("Beta")}\n\n${textBlock("Gamma")}`),
  "prompts/steady.md": promptFile("steady", "", `${textBlock("One")}\n\n${textBlock("Two")}\n\n${textBlock("Three")}`),
  "prompts/ping.md": promptFile("ping", "", `${textBlock("Ping text")}\n\n<!-- block: prompt_ref slug=pong -->`),
  "prompts/pong.md": promptFile("pong", "", `${textBlock("Pong text")}\n\n<!-- block: prompt_ref slug=ping -->`),
  "prompts/outside.md": promptFile("outside", "", `Words outside any marker\n\n${textBlock("Inside words")}`),
  "prompts/misnamed.md": promptFile("wrong-name", "context: ghost\n", textBlock("Body")).replace("title: wrong-name", "title: Misnamed"),
};

// The flow editor's journey adds a context with values, a content of three top-level
// tags, a flow bound to the context using all of them, and a flow the core refuses.
export const FLOW_FILES: Record<string, string> = {
  ...FIXTURE_FILES,
  "contexts/team/values.yaml":
    "slug: team\ntitle: Team\ndescription: The team\nvalues:\n- key: level\n  type: scalar\n  value: high\n- key: levels\n  type: list\n  value: [low, high]\n",
  "contents/guide.md": "---\nslug: guide\ntitle: Guide\ndescription: Three parts\n---\n\n<style>\nShort.\n</style>\n<rules>\nNo jargon.\n</rules>\n<scope>\nThe docs.\n</scope>\n",
  ...Object.fromEntries(["adding", "renaming", "declaring", "trying", "locating", "saving"].map((slug) => [`flows/${slug}.yaml`, briefFlow(slug)])),
  "flows/typo.yaml": "slug: typo\ntitle: Typo\ndescription: A misspelt type\ninputs:\n- name: pick\n  type: selct\n  options: [a, b]\nbody:\n- type: rich_text\n  content: '{{input.pick}}'\n",
};

// One bound flow per journey step, so that no step sees another's edits.
function briefFlow(slug: string): string {
  return [
    "# The team's brief",
    `slug: ${slug}`,
    "title: Brief",
    "description: Writes a brief # kept",
    "context_ref: team",
    "inputs:",
    "- name: topic",
    "  type: text",
    "  required: true",
    "- name: level",
    "  type: select",
    "  options: '{{context.levels}}'",
    "- name: code",
    "  type: select",
    "  options: ['010', '020']",
    "  default: '020'",
    "- name: guide",
    "  type: xml_filter",
    "  from: guide",
    "- name: more",
    "  type: boolean",
    "  default: true",
    "- name: detail",
    "  type: text",
    "body:",
    "- type: rich_text",
    "  content: 'About {{input.topic}} at {{input.level}} {{input.code}}'",
    "- type: input_ref",
    "  input: topic",
    "- type: input_ref",
    "  input: guide",
    "- type: content_ref",
    "  slug: nowhere",
    "- type: rich_text",
    "  content: 'Detail: {{input.detail}}'",
    "  visible_when:",
    "    input: more",
    "    equals: true",
    "tags: [team] # after the body",
    "",
  ].join("\n");
}

// `count` artifacts spread over four kinds, beside the fixture's own files (the benchmarks').
export function generatedFiles(count: number): Record<string, string> {
  const files = { ...FIXTURE_FILES };
  for (let i = 0; i < count; i += 1) {
    const slug = `item-${i}`;
    const front = `---\nslug: ${slug}\ntitle: Item ${i}\ndescription: Generated artifact ${i}\n---\n\nBody ${i}.\n`;
    switch (i % 4) {
      case 0:
        files[`contents/${slug}.md`] = front;
        break;
      case 1:
        files[`prompts/${slug}.md`] = front;
        break;
      case 2:
        files[`contexts/global/commands/${slug}.md`] = `---\ndescription: Command ${i}\n---\n\nRun ${i}.\n`;
        break;
      default:
        files[`contexts/global/agents/${slug}.md`] = `---\nname: ${slug}\ndescription: Agent ${i}\n---\n\nAct ${i}.\n`;
    }
  }
  return files;
}

// No automatic gc: one that a large commit starts in the background would still be
// packing the seed while it is removed.
function git(folder: string, args: string[]): void {
  execFileSync("git", ["-C", folder, "-c", "user.name=Fixture", "-c", "user.email=fixture@example.test", "-c", "gc.auto=0", "-c", "maintenance.auto=false", ...args], {
    stdio: "ignore",
  });
}

export interface CloneOptions {
  // The folder's name inside the parent, "veldata" by default.
  name?: string;
  // The origin remote, FIXTURE_ORIGIN by default; null for none.
  origin?: string | null;
}

// Writes the clone into `parent`/`name` (its bare repository beside it) and answers its
// path. Without an origin the folder is a repository of its own.
export function fixtureClone(parent: string, files: Record<string, string | Uint8Array> = FIXTURE_FILES, options: CloneOptions = {}): string {
  const name = options.name ?? "veldata";
  const origin = options.origin === undefined ? FIXTURE_ORIGIN : options.origin;
  const folder = join(parent, name);
  const seed = origin === null ? folder : join(parent, `${name}.seed`);
  mkdirSync(seed, { recursive: true });
  git(seed, ["init", "--quiet", "--initial-branch=main"]);
  for (const [path, text] of Object.entries(files)) {
    mkdirSync(dirname(join(seed, path)), { recursive: true });
    writeFileSync(join(seed, path), text);
  }
  git(seed, ["add", "--all"]);
  git(seed, ["commit", "--quiet", "-m", "The fixture's artifacts"]);
  if (origin === null) return folder;
  const bare = join(parent, `${name}.git`);
  git(parent, ["clone", "--quiet", "--bare", seed, bare]);
  git(parent, ["clone", "--quiet", bare, folder]);
  git(folder, ["remote", "set-url", "origin", origin]);
  rmSync(seed, { recursive: true, force: true });
  return folder;
}

// Gives the clone the git identity of the journeys' account.
export function giveIdentity(clone: string): void {
  execFileSync("git", ["-C", clone, "config", "user.name", "Ann"]);
  execFileSync("git", ["-C", clone, "config", "user.email", "ann@example.test"]);
}
