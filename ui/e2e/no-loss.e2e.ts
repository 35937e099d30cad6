import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { parse } from "yaml";
import { en } from "../src/catalogue/en";
import { splitFrontMatter } from "../src/frontmatter/front-matter";
import { type Bridge, closeBrowser, ENGLISH, noticesGone, startBridge } from "./bridge";
import { FIXTURE_FILES, fixtureClone } from "./fixture-clone";

// Editing files as the agent tools write them loses nothing: a description longer than
// its field's limit, a tools list written as a YAML sequence, a custom tag, a folded
// description under a body edit, prose typed in a body, a reference added to a context
// list, and a flow whose layout the save would change.
const LONG = `${"Install and operate the service from a clean machine, step by step. ".repeat(7)}Then check it.`.slice(0, 460);
const TOOLS = ["Read", "Write", "Edit", "Bash", "Grep", "Glob", "WebFetch", "TodoWrite"];
const FOLDED = "---\nname: folded\ndescription: >\n  Reviews code\n  for style.\nallowed-tools: Read,  Grep   # as written\n---\n";
const FLOW = "slug: layout\ntitle: Layout\ndescription: Column-0 lists\ninputs:\n- name: topic\n  type: text\nbody:\n- type: rich_text\n  content: 'About {{topic}}'\n";
const LONG_BODY = Array.from({ length: 3_000 }, (_, line) => `Line ${line} with [a link](https://x.test/${line}) and (brackets).`).join("\n");
const LONG_CONTENT = `---\nslug: long-body\ntitle: Long body\ndescription: Many lines\n---\n\n${LONG_BODY}\n`;
const FILES: Record<string, string> = {
  ...FIXTURE_FILES,
  "contents/long-body.md": LONG_CONTENT,
  "contexts/global/commands/long.md": `---\ndescription: ${LONG}\n---\n\nRun it.\n`,
  "contexts/global/commands/tools.md": `---\ndescription: Uses tools\nallowed-tools: [${TOOLS.join(", ")}]\n---\n\nUse them.\n`,
  "contexts/global/commands/tagged.md": "---\ndescription: Tagged\nowner: !me team\n---\n\nBody.\n",
  "contexts/global/skills/folded/SKILL.md": `${FOLDED}\nSteps.\n`,
  "contents/extra.md": "---\nslug: extra\ntitle: Extra\ndescription: One more\n---\n\nMore.\n",
  "contexts/refs/values.yaml": "slug: refs\ntitle: Refs\ndescription: R\nvalues:\n  - key: docs\n    type: list-of-slug-ref\n    value: [welcome]\n",
  "flows/layout.yaml": FLOW,
};

let bridge: Bridge;
let page: Page;
let clone: string;

const button = (name: string) => page.getByRole("button", { name, exact: true });
const toast = (text: string) => page.locator("[data-sonner-toast]").getByText(text, { exact: true });
const dialog = () => page.getByRole("dialog");
const file = (path: string) => readFileSync(join(clone, path), "utf8");
const editorLines = () => page.locator(".vlx-canvas-pane").first().locator(".monaco-editor .view-lines").first();

async function open(id: Record<string, unknown>, ready = button(en["canvas.metadata"])): Promise<void> {
  await page.evaluate((target) => (window.location.hash = target), `/editor/${encodeURIComponent(JSON.stringify(id))}`);
  await ready.waitFor({ timeout: 30_000 });
}
const command = (slug: string) => open({ kind: "command", context: { kind: "global" }, slug });

async function editorText(): Promise<string> {
  return (await editorLines().innerText()).replace(/\u00a0/g, " ");
}

beforeAll(async () => {
  bridge = await startBridge({ uiPrefs: ENGLISH });
  clone = fixtureClone(bridge.home, FILES);
  await bridge.select(clone);
  page = await bridge.open("/");
  await page.locator(".vlx-rail").waitFor({ timeout: 30_000 });
});
beforeEach(async () => noticesGone(page));
afterAll(async () => {
  await bridge?.stop();
  await closeBrowser();
});

describe("values the fields cannot hold as they are", () => {
  it("a 460-character description with a letter deleted and typed again, and its end retyped, saves the text the field shows", async () => {
    await command("long");
    await button(en["canvas.metadata"]).click();
    const field = dialog().getByRole("textbox", { name: en["canvas.fieldDescription"], exact: true });
    expect(await field.inputValue()).toBe(LONG);
    await dialog().getByText(`460 characters, over the limit of 300.`, { exact: false }).waitFor();
    await field.focus();
    await page.keyboard.press("Control+Home");
    await page.keyboard.press("Delete");
    await page.keyboard.type(LONG[0]);
    await page.keyboard.press("Control+End");
    for (let i = 0; i < 6; i += 1) await page.keyboard.press("Backspace");
    await page.keyboard.type(" more.");
    const shown = await field.inputValue();
    expect(shown).toBe(`${LONG.slice(0, -6)} more.`);
    await dialog().getByRole("button", { name: en["common.save"], exact: true }).click();
    await toast(en["canvas.saved"]).waitFor();
    expect(parse(splitFrontMatter(file("contexts/global/commands/long.md")).frontmatterText).description).toBe(shown);
  });

  it("an allowed-tools sequence of 8 shows all 8 with the core's message, saves nothing until mended, then keeps all 8", async () => {
    await command("tools");
    await button(en["canvas.metadata"]).click();
    const field = dialog().getByRole("textbox", { name: "allowed-tools", exact: true });
    expect(await field.inputValue()).toBe(`[${TOOLS.join(", ")}]`);
    await dialog().getByText("invalid type: sequence, expected a string at line 2 column 16", { exact: false }).waitFor();
    const save = dialog().getByRole("button", { name: en["common.save"], exact: true });
    expect(await save.isDisabled()).toBe(true);
    await field.fill(TOOLS.join(", "));
    await expect.poll(() => save.isDisabled()).toBe(false);
    await save.click();
    await toast(en["canvas.saved"]).waitFor();
    expect(file("contexts/global/commands/tools.md")).toContain(`allowed-tools: ${TOOLS.join(", ")}\n`);
  });

  it("a custom tag is reported before the save, which writes nothing, and is mended in the front matter's YAML", async () => {
    await command("tagged");
    await page.getByText("1 error", { exact: true }).waitFor();
    await editorLines().click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type("More.");
    await page.keyboard.press("Control+s");
    await button(en["canvas.metadata"]).click();
    await dialog().getByText("untagged and internally tagged enums do not support enum input", { exact: false }).waitFor();
    expect(file("contexts/global/commands/tagged.md")).toBe("---\ndescription: Tagged\nowner: !me team\n---\n\nBody.\n");
    const yaml = dialog().getByRole("textbox", { name: en["canvas.fieldFrontMatter"], exact: true });
    expect(await yaml.inputValue()).toBe("description: Tagged\nowner: !me team\n");
    await yaml.fill("description: Tagged\nowner: team\n");
    const save = dialog().getByRole("button", { name: en["common.save"], exact: true });
    await expect.poll(() => save.isDisabled()).toBe(false);
    await save.click();
    await toast(en["canvas.saved"]).waitFor();
    expect(file("contexts/global/commands/tagged.md")).toBe("---\ndescription: Tagged\nowner: team\n---\n\nBody.\nMore.");
  });
});

describe("a prose body", () => {
  it("Enter breaks the line with a completion asked for, brackets stay as typed, and a body edit keeps the folded front matter's bytes", async () => {
    await open({ kind: "skill", context: { kind: "global" }, slug: "folded" }, editorLines());
    await editorLines().click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type("\nReview the code (twice");
    await page.keyboard.press("Enter");
    await page.keyboard.type("Rev");
    await page.keyboard.press("Control+Space");
    // The completion has answered once its widget shows (a list, or "No suggestions.").
    await page.locator(".monaco-editor .suggest-widget.visible").waitFor();
    await page.keyboard.press("Enter");
    await page.keyboard.type("done");
    await expect.poll(() => editorText()).toContain("Review the code (twice\nRev\ndone");
    await page.keyboard.press("Control+s");
    await toast(en["canvas.saved"]).waitFor();
    expect(file("contexts/global/skills/folded/SKILL.md")).toBe(`${FOLDED}\nSteps.\n\nReview the code (twice\nRev\ndone`);
  });

  it("a long body typed into as soon as it shows saves the file with exactly the keys typed", async () => {
    await open({ kind: "content", slug: "long-body" }, editorLines().getByText("Line 0 with", { exact: false }));
    await editorLines().click();
    await page.keyboard.press("Control+End");
    const typed = "See [the guide](https://y.test/g) (twice) <rule>";
    await page.keyboard.type(typed);
    await expect.poll(() => editorText()).toContain(typed);
    await page.keyboard.press("Control+s");
    await toast(en["canvas.saved"]).waitFor();
    expect(file("contents/long-body.md")).toBe(`${LONG_CONTENT}${typed}`);
  });
});

describe("the structured editors", () => {
  it("Add item in a list of references saves the content picked, and no empty reference", async () => {
    await open({ kind: "context", slug: "refs" }, page.locator("[data-value-row-id]").first());
    await page.locator("[data-value-row-id]").first().getByRole("button", { name: en["canvas.addItem"], exact: true }).click();
    await page.getByRole("dialog").getByText("Extra", { exact: true }).click();
    await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    await page.keyboard.press("Control+s");
    await toast(en["canvas.saved"]).waitFor();
    expect(file("contexts/refs/values.yaml")).toMatch(/value:\s*\n?\s*-?\s*\[?\s*welcome,?\s*\n?\s*-?\s*extra/);
  });

  // The core writes a flow's edits at their keys: nothing is normalised, so nothing says so.
  it("a flow whose lists sit at column 0 opens without the normalised strip", async () => {
    await open({ kind: "flow", slug: "layout" });
    await page.locator("[data-input-row-id]").first().waitFor({ timeout: 30_000 });
    expect(await page.getByRole("status").getByText(en["canvas.formatNormalizedHint"], { exact: true }).count()).toBe(0);
  });
});
