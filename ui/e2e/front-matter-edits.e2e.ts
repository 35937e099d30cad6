import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { en } from "../src/catalogue/en";
import { type Bridge, closeBrowser, ENGLISH, noticesGone, SCREENSHOTS, setCorvane, startBridge } from "./bridge";
import { FIXTURE_FILES, fixtureClone } from "./fixture-clone";

// Edits through the page change what was edited and nothing else: a file that starts
// with a byte-order mark keeps it and gets no second front matter, typed body text lands
// where it was typed, and a field edit changes only the edited key's lines.
const MARKED_FRONT = "\uFEFF---\ndescription: Marked\nallowed-tools: Read, Grep\n---\n";
const HINT = "argument-hint: <file>\n";
// Front matters as people and the agent tools write them, each with the hint a field edit
// changes.
const LAYOUTS: [string, string][] = [
  ["folded", `description: >\n  Reviews code\n  for style.\n${HINT}allowed-tools: Read,  Grep   # as written\n`],
  ["literal", `description: |\n  First line.\n\n  Third line.\n${HINT}model: sonnet\n`],
  ["continued", `description: Reviews code\n  for style\n    and more.\n${HINT}`],
  ["comments", `# The review command\n\ndescription: D   # short\n\n\n# the hint\n${HINT}# end\n`],
  ["flow-maps", `description: D\nhooks: { pre: lint,  post: [a,  b] }\n${HINT}tags: [ 2024, python ]\n`],
  ["marked", `description: >-\n  Marked and\n  folded\n${HINT}`],
  ["crlf", `description: >\n  Windows\n  lines\n${HINT}x-note: kept   # here\n`],
];
const layoutText = (name: string, yaml: string) => {
  const text = `${name === "marked" ? "\uFEFF" : ""}---\n${yaml}---\n\nBody.\n`;
  return name === "crlf" ? text.replace(/\n/g, "\r\n") : text;
};
const LISTED_BLOCK_BODY = "\n<!-- block: rich_text -->\nText.\n<!-- /block -->\n";
const LISTED_BLOCK_HEAD = "---\n# the prompt's own\nslug: listed-block\ntitle: Listed\ndescription: >\n  Has a block\n  list\n";
const LISTED_BLOCK_TAIL = "\n# classification\ntags: [review]\n---\n";
const LISTED_BLOCK = `${LISTED_BLOCK_HEAD}context:\n  - shop   # first\n  - team\n${LISTED_BLOCK_TAIL}${LISTED_BLOCK_BODY}`;
// A flow and a context with comments, a folded text and flow lists around the key edited.
const COMMENTED_HEAD = "# The file's own\ntitle: Commented   # shown\ndescription: >\n  A folded\n  description\n\n";
const COMMENTED_FLOW = (inputs: string) =>
  `${COMMENTED_HEAD}slug: commented\n# the inputs\n${inputs}# the body\nbody:\n- type: rich_text\n  content: 'On {{input.topic}}'   # typed\n# after the body\ntags: [ ops,  team ]\n`;
const COMMENTED_CONTEXT = (values: string) => `${COMMENTED_HEAD}slug: commented\n# the values\n${values}# after the values\nowner: ops   # kept\n`;
// Lists with comments, a blank line, a one-line entry and quoting between their entries.
const ENTRIES_FLOW = (tone: string) =>
  "slug: entries\ntitle: Entries\ndescription: Inputs with comments between them\ninputs:\n  - name: topic   # the subject\n    type: text\n  # the level comes next\n\n" +
  `  - {name: level, type: select, options: [low, high]}\n  - name: 'tone'\n${tone}` +
  "body:\n- type: rich_text\n  content: 'On {{input.topic}} at {{input.level}} in {{input.tone}}'\n";
const ENTRIES_CONTEXT = (owner: string) =>
  "slug: entries\ntitle: Entries\ndescription: Values with comments between them\nvalues:\n  # the region first\n" +
  "  - key: region\n    type: scalar\n    value: 'eu'   # quoted\n\n  # then the zones\n  - key: zones\n    type: list\n    value: [a, b]\n" +
  `  - key: owner\n    type: scalar\n${owner}`;
const LONG_TYPE_NAME = "Storefront releases, hotfixes and the weekly catalogue sync";
const FILES: Record<string, string> = {
  ...FIXTURE_FILES,
  "contexts/global/commands/marked-body.md": `${MARKED_FRONT}\nFirst line.\nSecond line.\n`,
  "contexts/global/commands/marked-field.md": `${MARKED_FRONT}\nBody.\n`,
  "flows/commented.yaml": COMMENTED_FLOW("inputs:\n  - name: topic\n    type: text\n"),
  "contexts/commented/values.yaml": COMMENTED_CONTEXT("values:\n  - key: region\n    type: scalar\n    value: eu\n"),
  "flows/entries.yaml": ENTRIES_FLOW("    type: text\n"),
  "contexts/entries/values.yaml": ENTRIES_CONTEXT("    value: ops\n"),
  "contexts/shop/workflow-type.json": JSON.stringify({ id: "shop", name: LONG_TYPE_NAME }),
  "prompts/listed-context.md": "---\nslug: listed-context\ntitle: Listed\ndescription: Has a list\ncontext: [shop, team]\n---\n\n<!-- block: rich_text -->\nText.\n<!-- /block -->\n",
  "prompts/listed-block.md": LISTED_BLOCK,
  "contexts/global/commands/one-map.md": "---\n{description: D,  argument-hint: <file>}\n---\n\nBody.\n",
  ...Object.fromEntries(LAYOUTS.map(([name, yaml]) => [`contexts/global/commands/layout-${name}.md`, layoutText(name, yaml)])),
};

let bridge: Bridge;
let page: Page;
let clone: string;

const button = (name: string) => page.getByRole("button", { name, exact: true });
const toast = (text: string) => page.locator("[data-sonner-toast]").getByText(text, { exact: true });
const dialog = () => page.getByRole("dialog");
const file = (path: string) => readFileSync(join(clone, path), "utf8");
const editorLines = () => page.locator(".vlx-canvas-pane").first().locator(".monaco-editor .view-lines").first();
const editorText = async () => (await editorLines().innerText()).replace(/\u00a0/g, " ");

async function open(id: Record<string, unknown>, ready = button(en["canvas.metadata"])): Promise<void> {
  await page.evaluate((target) => (window.location.hash = target), `/editor/${encodeURIComponent(JSON.stringify(id))}`);
  await ready.waitFor({ timeout: 30_000 });
}
// Leaves the field typed into, saves, and answers the file as saved.
async function savedFile(path: string): Promise<string> {
  await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
  await page.keyboard.press("Control+s");
  await toast(en["canvas.saved"]).waitFor();
  return file(path);
}
const command = (slug: string, ready?: ReturnType<Page["locator"]>) => open({ kind: "command", context: { kind: "global" }, slug }, ready);

beforeAll(async () => {
  bridge = await startBridge({ uiPrefs: ENGLISH });
  clone = fixtureClone(bridge.home, FILES);
  await bridge.select(clone);
  page = await bridge.open("/");
  await page.locator(".vlx-rail").waitFor({ timeout: 30_000 });
});
beforeEach(async () => noticesGone(page));
afterEach(async (context) => {
  if (context.task.result?.state === "fail") await page.screenshot({ path: join(SCREENSHOTS, `front-matter-edits-failed-${context.task.name.slice(0, 24).replace(/\W/g, "_")}.png`) });
});
afterAll(async () => {
  await bridge?.stop();
  await closeBrowser();
});

describe("a file that starts with a byte-order mark", () => {
  it("text typed into its body lands where typed, and the mark and front matter stay", async () => {
    await command("marked-body", editorLines().getByText("First line.", { exact: true }));
    await editorLines().getByText("First line.", { exact: true }).click();
    await page.keyboard.press("End");
    await page.keyboard.type(" Typed words here.");
    await expect.poll(() => editorText()).toContain("First line. Typed words here.\nSecond line.");
    await page.keyboard.press("Control+s");
    await toast(en["canvas.saved"]).waitFor();
    expect(file("contexts/global/commands/marked-body.md")).toBe(`${MARKED_FRONT}\nFirst line. Typed words here.\nSecond line.\n`);
  });

  it("shows its fields as the core reads them, and a field edit keeps the mark and the one front matter", async () => {
    await command("marked-field");
    await button(en["canvas.metadata"]).click();
    const field = dialog().getByRole("textbox", { name: en["canvas.fieldDescription"], exact: true });
    expect(await field.inputValue()).toBe("Marked");
    await field.fill("Typed");
    await dialog().getByRole("button", { name: en["common.save"], exact: true }).click();
    await toast(en["canvas.saved"]).waitFor();
    expect(file("contexts/global/commands/marked-field.md")).toBe("\uFEFF---\ndescription: Typed\nallowed-tools: Read, Grep\n---\n\nBody.\n");
  });
});

describe("a field edit", () => {
  it.each(LAYOUTS)("of a %s front matter changes only the edited key's lines", async (name, yaml) => {
    const path = `contexts/global/commands/layout-${name}.md`;
    const before = file(path);
    await command(`layout-${name}`);
    await button(en["canvas.metadata"]).click();
    const hint = dialog().getByRole("textbox", { name: en["canvas.fieldArgumentHint"], exact: true });
    expect(await hint.inputValue()).toBe("<file>");
    await hint.fill("<path>");
    await dialog().getByRole("button", { name: en["common.save"], exact: true }).click();
    await toast(en["canvas.saved"]).waitFor();
    // A CRLF file is written with LF line ends; nothing else but the hint changes.
    expect(file(path)).toBe(before.replace(/\r\n/g, "\n").replace(HINT, "argument-hint: <path>\n"));
    expect(before).toBe(layoutText(name, yaml));
  });

  it("of a front matter written as one map says before the edit that it writes it anew", async () => {
    await command("one-map");
    await button(en["canvas.metadata"]).click();
    await dialog().getByText(en["canvas.frontMatterRewrite_flowMap"], { exact: true }).waitFor();
    await dialog().getByRole("textbox", { name: en["canvas.fieldArgumentHint"], exact: true }).fill("<path>");
    await dialog().getByRole("button", { name: en["common.save"], exact: true }).click();
    await toast(en["canvas.saved"]).waitFor();
    expect(file("contexts/global/commands/one-map.md")).toBe("---\n{description: D, argument-hint: <path>}\n---\n\nBody.\n");
  });
});

describe("a workflow type", () => {
  it("a 59-character name over the limit of 50 is shown whole, takes a letter deleted and typed again, and saves whole", async () => {
    expect(LONG_TYPE_NAME).toHaveLength(59);
    await open({ kind: "context", slug: "shop" }, page.locator(".vlx-route"));
    await page.getByRole("button", { name: en["pr.settings"], exact: true }).click();
    await setCorvane(page, true);
    await page.keyboard.press("Escape");
    await page.locator("[data-workflow-type-section]").getByRole("button", { name: en["canvas.wfTypeEdit"] }).click();
    const editor = page.getByRole("dialog", { name: en["canvas.wfTypeEditTitle"] });
    const name = editor.getByLabel(en["canvas.wfTypeEditNameLabel"]);
    expect(await name.inputValue()).toBe(LONG_TYPE_NAME);
    await editor.getByText("59 characters, over the limit of 50.", { exact: false }).waitFor();
    await name.focus();
    await page.keyboard.press("End");
    await page.keyboard.press("Backspace");
    await page.keyboard.type(LONG_TYPE_NAME.slice(-1));
    expect(await name.inputValue()).toBe(LONG_TYPE_NAME);
    // The name as it was is nothing to save: a description typed beside it is.
    await editor.getByLabel(en["canvas.wfTypeEditDescriptionLabel"]).fill("Every week.");
    await editor.getByRole("button", { name: en["canvas.wfTypeEditSave"], exact: true }).click();
    await toast(en["canvas.wfTypeEditSaved"]).waitFor();
    expect(JSON.parse(file("contexts/shop/workflow-type.json"))).toMatchObject({ name: LONG_TYPE_NAME, description: "Every week." });
  });
});

// The core writes a whole-YAML file's edit: the edited key's lines change, every other
// line stays byte for byte.
describe("one value edited in a whole-YAML file with comments", () => {
  it("of a flow changes the inputs' lines alone", async () => {
    await open({ kind: "flow", slug: "commented" }, page.locator("[data-input-row-id]").first());
    await page.locator("[data-input-row-id]").first().getByRole("checkbox", { name: en["blocks.required"] }).check();
    expect(await savedFile("flows/commented.yaml")).toBe(COMMENTED_FLOW("inputs:\n  - name: topic\n    type: text\n    required: true\n"));
  });

  it("of a context changes the values' lines alone", async () => {
    await open({ kind: "context", slug: "commented" }, page.locator("[data-value-row-id]").first());
    await page.locator("[data-value-row-id]").first().locator("input").nth(1).fill("west");
    expect(await savedFile("contexts/commented/values.yaml")).toBe(COMMENTED_CONTEXT("values:\n  - key: region\n    type: scalar\n    value: west\n"));
  });

  it("of a flow whose inputs hold comments between entries changes that entry's lines alone", async () => {
    await open({ kind: "flow", slug: "entries" }, page.locator("[data-input-row-id]").nth(2));
    await page.locator("[data-input-row-id]").nth(2).getByRole("checkbox", { name: en["blocks.required"] }).check();
    expect(await savedFile("flows/entries.yaml")).toBe(ENTRIES_FLOW("    type: text\n    required: true\n"));
  });

  it("of a context whose values hold comments between them changes that value's lines alone", async () => {
    await open({ kind: "context", slug: "entries" }, page.locator("[data-value-row-id]").nth(2));
    await page.locator("[data-value-row-id]").nth(2).locator("input").nth(1).fill("team");
    expect(await savedFile("contexts/entries/values.yaml")).toBe(ENTRIES_CONTEXT("    value: team\n"));
  });
});

describe("a front matter the core refuses", () => {
  it("in a prompt shows the list as written with the core's reason, and is mended in its YAML", async () => {
    await open({ kind: "prompt", slug: "listed-context" });
    await button(en["canvas.metadata"]).click();
    await dialog().getByText("invalid type: sequence, expected a string", { exact: false }).waitFor();
    expect(await dialog().getByRole("textbox", { name: en["canvas.fieldTitle"], exact: true }).inputValue()).toBe("Listed");
    expect(await dialog().getByRole("group", { name: "context", exact: true }).locator(".vlx-chip").allTextContents()).toEqual(["shop", "team"]);
    const yaml = dialog().getByRole("textbox", { name: en["canvas.fieldFrontMatter"], exact: true });
    await yaml.fill("slug: listed-context\ntitle: Listed\ndescription: Has a list\ncontext: shop\n");
    const save = dialog().getByRole("button", { name: en["common.save"], exact: true });
    await expect.poll(() => save.isDisabled()).toBe(false);
    await save.click();
    await toast(en["canvas.saved"]).waitFor();
    expect(file("prompts/listed-context.md")).toBe("---\nslug: listed-context\ntitle: Listed\ndescription: Has a list\ncontext: shop\n---\n\n<!-- block: rich_text -->\nText.\n<!-- /block -->\n");
  });

  it("in a prompt is mended through its list: the one context left is written over the list's lines alone", async () => {
    await open({ kind: "prompt", slug: "listed-block" });
    await button(en["canvas.metadata"]).click();
    const refused = dialog().getByText("invalid type: sequence, expected a string", { exact: false });
    await refused.waitFor();
    const list = dialog().getByRole("group", { name: "context", exact: true });
    expect(await list.locator(".vlx-chip").allTextContents()).toEqual(["shop", "team"]);
    await list.getByRole("button", { name: en["blocks.remove"].replace("{item}", "team"), exact: true }).click();
    await refused.waitFor({ state: "detached" });
    const save = dialog().getByRole("button", { name: en["common.save"], exact: true });
    await expect.poll(() => save.isDisabled()).toBe(false);
    await save.click();
    await toast(en["canvas.saved"]).waitFor();
    expect(file("prompts/listed-block.md")).toBe(`${LISTED_BLOCK_HEAD}context: shop\n${LISTED_BLOCK_TAIL}${LISTED_BLOCK_BODY}`);
  });
});
