import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { en } from "../src/catalogue/en";
import { type Bridge, closeBrowser, ENGLISH, SCREENSHOTS, startBridge, noticesGone } from "./bridge";
import { fixtureClone, PROMPT_FILES } from "./fixture-clone";
import { pointerDrag } from "./pointer-drag";

// The prompt editor over a real clone: blocks, their undo history with its notices, the
// render preview, saving in the marker form, render cycles and changes made on disk.
const route = (slug: string) => `/editor/${encodeURIComponent(JSON.stringify({ kind: "prompt", slug }))}`;

let bridge: Bridge;
let page: Page;
let clone: string;

const texts = () => page.locator(".vlx-rich-text-area").evaluateAll((areas) => areas.map((area) => (area as HTMLTextAreaElement).value));
const frame = (position: number) => page.locator(`[data-block-position="${position}"]`);
const toast = (text: string) => page.locator("[data-sonner-toast]").getByText(text, { exact: true });
const button = (name: string) => page.getByRole("button", { name, exact: true });
const preview = () => page.locator(".vlx-canvas-pane").nth(1);

async function openPrompt(slug: string): Promise<void> {
  await page.evaluate((target) => (window.location.hash = target), route(slug));
  await page.locator("[data-block-position]").first().waitFor({ timeout: 30_000 });
}

// Keys for the page, not for a text field.
async function pressOutsideFields(keys: string): Promise<void> {
  await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
  await page.keyboard.press(keys);
}

const drag = (position: number, gap: number) =>
  pointerDrag(page, page.getByRole("button", { name: `Reorder block ${position}` }), page.locator(`[data-gap="${gap}"]`), page.locator(`[data-gap="${gap}"][data-over]`));

// A body long enough to be drawn in slices, each block several lines.
const LONG_BLOCKS = 40;
const longText = (block: number) => Array.from({ length: 8 }, (_, line) => `Block ${block} line ${line} of the long body.`).join("\n");
const LONG_BODY = `---\nslug: long-body\ntitle: Long body\ndescription: Many blocks\n---\n\n${Array.from({ length: LONG_BLOCKS }, (_, block) => `<!-- block: rich_text -->\n${longText(block)}\n<!-- /block -->`).join("\n\n")}\n`;

beforeAll(async () => {
  bridge = await startBridge({ uiPrefs: ENGLISH });
  clone = fixtureClone(bridge.home, { ...PROMPT_FILES, "prompts/long-body.md": LONG_BODY });
  await bridge.select(clone);
  page = await bridge.open("/");
  await page.locator(".vlx-rail").waitFor({ timeout: 30_000 });
});
beforeEach(async () => noticesGone(page));
afterAll(async () => {
  await bridge?.stop();
  await closeBrowser();
});

describe("the prompt editor", () => {
  it("chains a content block inserted inside a chain, and undoes its Detach from the keyboard", async () => {
    await openPrompt("chained");
    await page.locator('[data-gap="2"]').getByRole("button", { name: en["blocks.insertBlockHere"] }).click();
    await page.getByRole("option").nth(1).click();
    const added = frame(3);
    expect(await added.evaluate((element) => element.closest(".vlx-chain-group") !== null)).toBe(true);
    await added.getByRole("button", { name: en["blocks.noSlug"] }).click();
    await page.getByRole("dialog").getByPlaceholder("Search…").fill("House");
    await page.getByRole("dialog").getByRole("option", { name: /House rules/ }).click();
    await added.getByText("Rules every review follows").waitFor();
    await added.getByText("3 lines").waitFor();
    mkdirSync(SCREENSHOTS, { recursive: true });
    await page.screenshot({ path: join(SCREENSHOTS, "prompt-editor.png") });
    await added.getByRole("button", { name: en["blocks.detach"] }).click();
    await toast("Reference converted to text.").waitFor();
    await added.locator(".vlx-rich-text-area").waitFor();
    await pressOutsideFields("Control+z");
    await toast("Undone: reference converted to text").waitFor();
    await added.getByRole("button", { name: "rules", exact: true }).waitFor();
  });

  it("undoes and redoes a drag, and brings a deleted block back keeping typing done since", async () => {
    await openPrompt("ordered");
    expect(await texts()).toEqual(["Alpha", "Beta", "Gamma"]);
    await drag(1, 3);
    await expect.poll(texts).toEqual(["Beta", "Gamma", "Alpha"]);
    await pressOutsideFields("Control+z");
    await toast("Undone: block moved").waitFor();
    expect(await texts()).toEqual(["Alpha", "Beta", "Gamma"]);
    await pressOutsideFields("Control+y");
    await toast("Redone: block moved").waitFor();
    expect(await texts()).toEqual(["Beta", "Gamma", "Alpha"]);

    await noticesGone(page);
    await button("Delete block 1").click();
    await expect.poll(texts).toEqual(["Gamma", "Alpha"]);
    await frame(1).locator(".vlx-rich-text-area").click();
    await page.keyboard.press("End");
    await page.keyboard.type(" typed");
    await button(en["common.undo"]).click();
    await expect.poll(texts).toEqual(["Beta", "Gamma typed", "Alpha"]);
  });

  it("inserts a context placeholder, undoes it in its block, then leaves later typing to the text area", async () => {
    await openPrompt("chained");
    const first = frame(1);
    const area = first.locator(".vlx-rich-text-area");
    await area.click();
    await page.keyboard.press("End");
    await first.getByRole("button", { name: "context" }).click();
    await page.getByRole("dialog").getByRole("option", { name: /audience/ }).click();
    await expect.poll(() => area.inputValue()).toBe("Intro for {{context.company}}{{context.audience}}");
    await area.focus();
    await page.keyboard.press("Control+z");
    await toast("Undone: insertion of {{context.audience}}").waitFor();
    expect(await area.inputValue()).toBe("Intro for {{context.company}}");
    await page.keyboard.press("End");
    await page.keyboard.type(" and more");
    await page.keyboard.press("Control+z");
    // The history kept its step: the text area took the key.
    expect(await button(en["common.redo"]).isEnabled()).toBe(true);
    await page.keyboard.press("End");
    await page.keyboard.type(" {{");
    await page.locator(".vlx-suggestions").getByRole("option", { name: /company/ }).waitFor();
    await page.locator(".vlx-suggestions").getByRole("option", { name: /audience/ }).waitFor();
    await page.keyboard.press("Escape");
  });

  it("renders each pause in typing, and shows the raw output in advanced mode", async () => {
    await openPrompt("ordered");
    await frame(1).locator(".vlx-rich-text-area").click();
    await page.keyboard.press("End");
    await page.keyboard.type(" zebra");
    const started = Date.now();
    await preview().getByText(/zebra/).first().waitFor({ timeout: 5_000 });
    expect(Date.now() - started).toBeGreaterThanOrEqual(150);
    await page.getByRole("button", { name: en["pr.settings"] }).click();
    await page.getByRole("switch", { name: en["settings.advancedMode"] }).click();
    await page.keyboard.press("Escape");
    await preview().locator(".vlx-raw-output").getByText(/zebra/).waitFor();
    await page.getByRole("button", { name: en["pr.settings"] }).click();
    await page.getByRole("switch", { name: en["settings.advancedMode"] }).click();
    await page.keyboard.press("Escape");
  });

  it("saves the exact marker form, keeps text outside markers and reopens the same blocks", async () => {
    await openPrompt("outside");
    // Loose text keeps all but one line break at each end.
    expect(await texts()).toEqual(["Words outside any marker\n", "Inside words"]);
    await page.locator('[data-gap="1"]').getByRole("button", { name: en["blocks.insertBlockHere"] }).click();
    await page.getByRole("option").nth(0).click();
    await frame(2).locator(".vlx-rich-text-area").fill("Linked one");
    await page.locator('[data-gap="2"]').getByRole("button", { name: en["blocks.linkPrev"] }).click();
    await pressOutsideFields("Control+s");
    await toast(en["canvas.saved"]).waitFor();
    const file = readFileSync(join(clone, "prompts/outside.md"), "utf8");
    expect(file).toContain("<!-- block: rich_text -->\nWords outside any marker\n\n<!-- /block -->\n\n<!-- block: rich_text -->\nLinked one\n<!-- /block -->\n<!-- block: rich_text linked_to_prev=true -->\nInside words\n<!-- /block -->\n");
    expect(await button(en["common.undo"]).isDisabled()).toBe(true);
    const listed = JSON.parse((await bridge.command("list")).body) as { slug: string; parse_error: string | null }[];
    expect(listed.find((summary) => summary.slug === "outside")?.parse_error).toBeNull();
    await openPrompt("ordered");
    await openPrompt("outside");
    expect(await texts()).toEqual(["Words outside any marker\n", "Linked one", "Inside words"]);
  });

  it("opens a long body whole, each text area as tall as its text, keeps the caret in view while typing and saves what was typed", async () => {
    await openPrompt("long-body");
    await expect.poll(async () => (await texts()).length, { timeout: 30_000 }).toBe(LONG_BLOCKS);
    expect(await texts()).toEqual(Array.from({ length: LONG_BLOCKS }, (_, block) => longText(block)));
    const clipped = () => page.locator(".vlx-rich-text-area").evaluateAll((areas) => areas.filter((area) => area.scrollHeight > area.clientHeight + 1).length);
    expect(await clipped()).toBe(0);

    // The caret at the end of a block on the zone's bottom edge: each new line stays in view.
    const area = frame(31).locator(".vlx-rich-text-area");
    await area.evaluate((element) => {
      const zone = element.closest("[data-zone-scroll]")!;
      zone.scrollTop += element.getBoundingClientRect().bottom - zone.getBoundingClientRect().bottom;
    });
    await area.focus();
    await page.keyboard.press("Control+End");
    for (let line = 0; line < 6; line += 1) {
      await page.keyboard.press("Enter");
      await page.keyboard.type(`Added ${line}`);
      const caret = await area.evaluate((element) => {
        const zone = element.closest("[data-zone-scroll]")!.getBoundingClientRect();
        const box = element.getBoundingClientRect();
        const style = getComputedStyle(element);
        // The last line's bottom: the area's bottom less its padding and border.
        const bottom = box.bottom - parseFloat(style.paddingBottom) - parseFloat(style.borderBottomWidth);
        return { bottom, top: bottom - parseFloat(style.lineHeight), zoneTop: zone.top, zoneBottom: zone.bottom };
      });
      // The engine brings the caret's glyph into view, a little inside its line's box.
      expect(caret.bottom).toBeLessThanOrEqual(caret.zoneBottom + 4);
      expect(caret.top).toBeGreaterThanOrEqual(caret.zoneTop - 1);
    }
    expect(await clipped()).toBe(0);

    // Typing inside a line of another block.
    const middle = frame(11).locator(".vlx-rich-text-area");
    await middle.evaluate((element) => {
      const textarea = element as HTMLTextAreaElement;
      textarea.focus();
      const at = textarea.value.indexOf("line 3");
      textarea.setSelectionRange(at, at);
    });
    await page.keyboard.type("typed ");
    const typed = Array.from({ length: LONG_BLOCKS }, (_, block) => longText(block));
    typed[30] += Array.from({ length: 6 }, (_, line) => `\nAdded ${line}`).join("");
    typed[10] = typed[10].replace("line 3", "typed line 3");
    expect(await texts()).toEqual(typed);
    await pressOutsideFields("Control+s");
    await toast(en["canvas.saved"]).waitFor();
    const file = readFileSync(join(clone, "prompts/long-body.md"), "utf8");
    expect(file).toBe(`---\nslug: long-body\ntitle: Long body\ndescription: Many blocks\n---\n\n${typed.map((text) => `<!-- block: rich_text -->\n${text}\n<!-- /block -->`).join("\n\n")}\n`);
  });

  it("refuses to save a prompt in an embedding cycle and goes from its output line to the block", async () => {
    await openPrompt("ping");
    await page.getByRole("button", { name: en["pr.settings"] }).click();
    await page.getByRole("switch", { name: en["settings.advancedMode"] }).click();
    await page.keyboard.press("Escape");
    const line = preview().locator(".vlx-raw-locate").first();
    await line.waitFor({ timeout: 10_000 });
    expect(await line.getAttribute("title")).toMatch(/Go to block 2$/);
    await pressOutsideFields("Control+s");
    await toast("Resolve 1 validation error before saving.").waitFor();
    await line.click();
    await page.locator('[data-block-id].usage-flash').waitFor();
    await page.getByRole("button", { name: en["pr.settings"] }).click();
    await page.getByRole("switch", { name: en["settings.advancedMode"] }).click();
    await page.keyboard.press("Escape");
  });

  it("opens a differing slug dirty and corrected; the metadata's Discard restores an edited title", async () => {
    await openPrompt("misnamed");
    await page.getByRole("img", { name: en["chrome.unsavedChanges"] }).first().waitFor();
    await page.getByRole("button", { name: en["canvas.metadata"] }).click();
    const dialog = page.getByRole("dialog", { name: en["canvas.promptMetadataTitle"] });
    await dialog.getByText(en["canvas.promptCtxBroken"]).waitFor();
    await dialog.getByText("misnamed", { exact: true }).first().waitFor();
    const title = dialog.getByRole("textbox", { name: en["canvas.fieldTitle"] });
    await title.fill("Another title");
    await dialog.getByRole("button", { name: en["common.cancel"] }).click();
    await page.getByRole("alertdialog").getByRole("button", { name: en["common.discard"] }).click();
    await page.getByRole("button", { name: en["canvas.metadata"] }).click();
    expect(await page.getByRole("dialog").getByRole("textbox", { name: en["canvas.fieldTitle"] }).inputValue()).toBe("Misnamed");
    await page.keyboard.press("Escape");
    // Still dirty by its slug alone: the save writes the corrected one.
    await pressOutsideFields("Control+s");
    await toast(en["canvas.saved"]).waitFor();
    const file = readFileSync(join(clone, "prompts/misnamed.md"), "utf8");
    expect(file).toContain("slug: misnamed\ntitle: Misnamed\n");
  });

  it("adopts a disk edit after an undo back to clean, and the history goes", async () => {
    await openPrompt("steady");
    await button("Delete block 3").click();
    await pressOutsideFields("Control+z");
    await toast("Undone: block deletion").waitFor();
    expect(await button(en["common.redo"]).isEnabled()).toBe(true);
    const path = join(clone, "prompts/steady.md");
    writeFileSync(path, readFileSync(path, "utf8").replace("One", "One from disk"));
    // The application's watcher reports the change.
    await expect.poll(texts, { timeout: 20_000 }).toEqual(["One from disk", "Two", "Three"]);
    expect(await button(en["common.undo"]).isDisabled()).toBe(true);
    expect(await button(en["common.redo"]).isDisabled()).toBe(true);
  });
});
