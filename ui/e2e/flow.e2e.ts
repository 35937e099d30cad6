import { mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { en } from "../src/catalogue/en";
import { type Bridge, closeBrowser, ENGLISH, noticesGone, SCREENSHOTS, startBridge } from "./bridge";
import { fixtureClone, FLOW_FILES } from "./fixture-clone";
import { pointerDrag } from "./pointer-drag";

// The flow editor over a real clone: inputs and their undo history, renames through the
// body, type changes, the declare fix, test values in the preview, saving the file forms
// and a flow the core refuses.
const route = (slug: string) => `/editor/${encodeURIComponent(JSON.stringify({ kind: "flow", slug }))}`;

let bridge: Bridge;
let page: Page;
let clone: string;

const toast = (text: string) => page.locator("[data-sonner-toast]").getByText(text, { exact: true });
const button = (name: string) => page.getByRole("button", { name, exact: true });
const inputsZone = () => page.getByRole("region", { name: en["blocks.inputs"] });
const names = () => inputsZone().getByPlaceholder(en["blocks.inputNamePlaceholder"]).evaluateAll((fields) => fields.map((field) => (field as HTMLInputElement).value));
const texts = () => page.locator(".vlx-rich-text-area").evaluateAll((areas) => areas.map((area) => (area as HTMLTextAreaElement).value));
const preview = () => page.locator(".vlx-canvas-pane").nth(1);
const card = (name: string) => page.locator(`[data-input-row-id]:has(input[value="${name}"])`);

async function openFlow(slug: string): Promise<void> {
  await page.evaluate((target) => (window.location.hash = target), route(slug));
  await inputsZone().waitFor({ timeout: 30_000 });
  await page.locator("[data-input-row-id]").first().waitFor({ timeout: 30_000 });
}

async function pressOutsideFields(keys: string): Promise<void> {
  await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
  await page.keyboard.press(keys);
}

async function advancedMode(): Promise<void> {
  await page.getByRole("button", { name: en["pr.settings"] }).click();
  await page.getByRole("switch", { name: en["settings.advancedMode"] }).click();
  await page.keyboard.press("Escape");
}

beforeAll(async () => {
  bridge = await startBridge({ uiPrefs: ENGLISH });
  clone = fixtureClone(bridge.home, FLOW_FILES);
  await bridge.select(clone);
  page = await bridge.open("/");
  await page.locator(".vlx-rail").waitFor({ timeout: 30_000 });
});
beforeEach(async () => noticesGone(page));
afterAll(async () => {
  await bridge?.stop();
  await closeBrowser();
});

describe("the flow editor", () => {
  it("adds a flashed input with its name focused, and undoes it from the keyboard", async () => {
    await openFlow("adding");
    expect(await names()).toEqual(["topic", "level", "code", "guide", "more", "detail"]);
    await inputsZone().getByRole("button", { name: en["blocks.addAtEnd"] }).click();
    await page.locator("[data-input-row-id].usage-flash").waitFor();
    await expect.poll(() => page.evaluate(() => (document.activeElement as HTMLInputElement | null)?.placeholder)).toBe(en["blocks.inputNamePlaceholder"]);
    expect(await names()).toHaveLength(7);
    await pressOutsideFields("Control+z");
    await toast("Undone: input added").waitFor();
    expect(await names()).toHaveLength(6);
    // A row dragged by its handle onto another takes that row's place.
    // The body folded away, both rows lie inside the zone and nothing scrolls under the pointer.
    const bodyToggle = page.getByRole("region", { name: en["blocks.body"] }).locator(".vlx-zone-toggle");
    await bodyToggle.click();
    await inputsZone().locator("[data-zone-scroll]").evaluate((zone) => zone.scrollTo({ top: 0 }));
    const handle = card("topic").getByRole("button", { name: en["blocks.dragToReorder"] });
    await pointerDrag(page, handle, card("level"), card("level").and(page.locator("[data-drop-over]")));
    await expect.poll(names).toEqual(["level", "topic", "code", "guide", "more", "detail"]);
    await bodyToggle.click();
  });

  it("renames topic through the body, and switches a select to text with what it keeps", async () => {
    await openFlow("renaming");
    await card("topic").getByPlaceholder(en["blocks.inputNamePlaceholder"]).fill("subject");
    await expect.poll(texts).toEqual(["About {{input.subject}} at {{input.level}} {{input.code}}", "Detail: {{input.detail}}"]);
    await page.locator("[data-block-id]").filter({ hasText: "subject" }).first().waitFor();
    await card("code").getByRole("button", { name: en["blocks.typeLabelSelect"] }).click();
    await page.getByRole("dialog").getByRole("option").first().click();
    const dialog = page.getByRole("alertdialog");
    await dialog.getByText(en["blocks.keeps"]).waitFor();
    expect(await dialog.locator(".vlx-switch-panel").nth(0).textContent()).toBe(" Kept020");
    expect(await dialog.locator(".vlx-switch-panel").nth(1).textContent()).toBe("Dropped010");
    await dialog.getByRole("button", { name: en["blocks.switchConfirm"] }).click();
    await card("code").getByRole("button", { name: en["blocks.typeLabelText"] }).waitFor();
    await pressOutsideFields("Control+z");
    await toast('Undone: type change of "code"').waitFor();
    await card("code").getByRole("button", { name: en["blocks.typeLabelSelect"] }).waitFor();
    await button(en["common.undo"]).isEnabled();
  });

  it("declares an input a text block names, from the problems list", async () => {
    await openFlow("declaring");
    const area = page.locator(".vlx-rich-text-area").first();
    await area.click();
    await page.keyboard.press("End");
    await page.keyboard.type(" for {{input.audience}}");
    await page.keyboard.press("Escape");
    await page.locator(".vlx-canvas-footer").getByRole("button", { name: /error/ }).click();
    await page.getByText("{{input.audience}} is not declared.").waitFor();
    await page.getByRole("button", { name: 'Declare "audience"' }).click();
    await toast('Input "audience" declared (Text, required).').waitFor();
    expect((await names()).at(-1)).toBe("audience");
    expect(await page.getByText("{{input.audience}} is not declared.").count()).toBe(0);
  });

  it("renders with the test values: one undo entry for quick typing, the toggle and missing values", async () => {
    await openFlow("trying");
    const topic = preview().getByRole("textbox", { name: "topic" });
    await preview().getByText("1 input with no value").or(page.getByText("1 input with no value")).first().waitFor();
    await topic.fill("t");
    await topic.fill("ti");
    await topic.fill("tides");
    await preview().getByText(/About tides at low/).first().waitFor({ timeout: 5_000 });
    mkdirSync(SCREENSHOTS, { recursive: true });
    await page.screenshot({ path: join(SCREENSHOTS, "flow-editor.png") });
    expect(await page.getByText("1 input with no value").count()).toBe(0);
    const count = () => preview().getByRole("region", { name: en["canvas.pvInputs"] }).locator(".vlx-zone-count").textContent();
    expect(await count()).toBe("6");
    await preview().getByRole("switch", { name: "more" }).click();
    await expect.poll(count).toBe("5");
    await pressOutsideFields("Control+z");
    await toast('Undone: test value "more"').waitFor();
    await noticesGone(page);
    await pressOutsideFields("Control+z");
    await toast('Undone: test value "topic"').waitFor();
    expect(await topic.inputValue()).toBe("");
  });

  it("goes from the broken reference's output line to its block, and filters the guide by one tag", async () => {
    await openFlow("locating");
    await advancedMode();
    const line = preview().locator(".vlx-raw-locate").first();
    await line.waitFor({ timeout: 10_000 });
    expect(await line.getAttribute("title")).toMatch(/Go to block 4$/);
    await line.click();
    await page.locator("[data-block-id].usage-flash").waitFor();
    const tree = preview().locator('[data-xname="guide"]');
    await tree.getByRole("checkbox", { name: "<rules>" }).click();
    await preview().locator(".vlx-raw-output").getByText("No jargon.").waitFor();
    await expect.poll(() => preview().locator(".vlx-raw-output").getByText("Short.").count()).toBe(0);
    await advancedMode();
  });

  it("saves the changed input and the removed block alone, every other line as the file had it", async () => {
    const before = readFileSync(join(clone, "flows/saving.yaml"), "utf8");
    await openFlow("saving");
    await card("detail").getByRole("checkbox", { name: en["blocks.required"] }).check();
    // The broken reference would refuse the save.
    await button("Delete block 4").click();
    await pressOutsideFields("Control+s");
    await toast(en["canvas.saved"]).waitFor();
    const file = readFileSync(join(clone, "flows/saving.yaml"), "utf8");
    // The other entries keep their own form: the code's options in brackets, no `required`.
    expect(file).toBe(
      before.replace("- name: detail\n  type: text\n", "- name: detail\n  type: text\n  required: true\n").replace("- type: content_ref\n  slug: nowhere\n", ""),
    );
    const listed = JSON.parse((await bridge.command("list")).body) as { slug: string; parse_error: string | null }[];
    expect(listed.find((summary) => summary.slug === "saving")?.parse_error).toBeNull();
    await openFlow("typo");
    await openFlow("saving");
    expect(await names()).toEqual(["topic", "level", "code", "guide", "more", "detail"]);
    await card("code").locator(".vlx-input-chip").first().getByText("010", { exact: true }).waitFor();
  });

  it("opens a flow the core refuses read-only with its problem, and leaves its file alone", async () => {
    const before = readFileSync(join(clone, "flows/typo.yaml"), "utf8");
    await openFlow("typo");
    expect(await inputsZone().getByRole("button", { name: en["blocks.addAtEnd"] }).count()).toBe(0);
    expect(await inputsZone().getByPlaceholder(en["blocks.inputNamePlaceholder"]).isDisabled()).toBe(true);
    await page.locator(".vlx-canvas-footer").getByRole("button", { name: /error/ }).click();
    await page.getByText("Entry 1 of inputs could not be read; the flow stays read-only until the file is fixed.").waitFor();
    await page.keyboard.press("Escape");
    await pressOutsideFields("Control+s");
    expect(readFileSync(join(clone, "flows/typo.yaml"), "utf8")).toBe(before);
  });
});
