import { mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { en } from "../src/catalogue/en";
import { type Bridge, clearNotices, closeBrowser, ENGLISH, SCREENSHOTS, startBridge, noticesClearOf, noticesGone } from "./bridge";
import { FIXTURE_FILES, fixtureClone } from "./fixture-clone";
import { pointerDrag } from "./pointer-drag";

// The context editor over a real clone: a context without its slug, with a two-item list
// and a broken reference, used by a bound flow that edits it in a dialog of its own; one
// the core cannot read; the global page.
const CREW = "# the crew's values\ntitle: Crew\ndescription: The crew\nowner: ops\nvalues:\n- key: zones\n  type: list\n  value: [north, south]\n- key: intro\n  type: slug-ref\n  value: missing-doc\n";
const BROKEN = "slug: odd\ntitle: Odd\ndescription: Odd one\nvalues:\n- key: a\n  type: scalar\n  value: x\n- key: b\n  type: lsit\n  value: [1]\n";
const FILES: Record<string, string> = {
  ...FIXTURE_FILES,
  "contexts/crew/values.yaml": CREW,
  "contexts/odd/values.yaml": BROKEN,
  "flows/crew-flow.yaml": "slug: crew-flow\ntitle: Crew flow\ndescription: Uses the crew\ncontext_ref: crew\nbody:\n- type: rich_text\n  content: 'Zones {{context.zones}}'\n",
};
const route = (slug: string) => `/editor/${encodeURIComponent(JSON.stringify({ kind: "context", slug }))}`;

let bridge: Bridge;
let page: Page;
let clone: string;

const button = (name: string) => page.getByRole("button", { name, exact: true });
const toast = (text: string) => page.locator("[data-sonner-toast]").getByText(text, { exact: true });
const row = (position: number) => page.locator("[data-value-row-id]").nth(position);

async function pressOutsideFields(keys: string): Promise<void> {
  await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
  await page.keyboard.press(keys);
}

async function openFlow(): Promise<void> {
  await page.evaluate((target) => (window.location.hash = target), `/editor/${encodeURIComponent(JSON.stringify({ kind: "flow", slug: "crew-flow" }))}`);
  await button(en["canvas.metadata"]).waitFor({ timeout: 30_000 });
}
const flowPreview = () => page.locator(".vlx-canvas-pane").nth(1);

async function openContext(slug: string): Promise<void> {
  await page.evaluate((target) => (window.location.hash = target), route(slug));
  await page.locator("[data-value-row-id]").first().waitFor({ timeout: 30_000 });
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

describe("the context editor", () => {
  it("edits values, converts a list with its confirmation, undoes it and saves keeping the rest of the file", async () => {
    await openContext("crew");
    await row(1).getByText(en["canvas.railBrokenNotFound"]).waitFor();
    await row(0).getByText("used by 1").waitFor();
    mkdirSync(SCREENSHOTS, { recursive: true });
    await page.screenshot({ path: join(SCREENSHOTS, "context-editor.png") });

    // The problems list clears the broken reference; the missing slug left it dirty.
    await page.locator(".vlx-problems-button").click();
    await page.screenshot({ path: join(SCREENSHOTS, "context-problems.png") });
    // The core refuses an empty reference on save: the picker asks for a content at once,
    // and while none is picked the empty reference is an error.
    await page.locator(".vlx-problems-list").getByRole("button", { name: en["problems.fixClearRef"] }).click();
    await page.getByRole("dialog").getByRole("option", { name: /Welcome/ }).waitFor();
    await page.keyboard.press("Escape");
    await row(1).getByRole("button", { name: en["canvas.ctxNoRef"] }).waitFor();
    await page.getByText('"intro" names no content. Pick one: an empty reference cannot be saved.').first().waitFor();
    expect(await button(en["common.save"]).isEnabled()).toBe(false);
    await row(1).getByRole("button", { name: en["canvas.ctxNoRef"] }).click();
    await page.getByRole("dialog").getByRole("option", { name: /Welcome/ }).click();
    await row(1).getByText('→ "Welcome"').waitFor();
    expect(await button(en["common.save"]).isEnabled()).toBe(true);

    // A new row comes with its key focused; a second "zones" is an error under both.
    await button(en["canvas.addValueEnd"]).click();
    await page.keyboard.type("zones");
    expect(await page.getByText('Duplicate key. "zones" is used by another value.').count()).toBe(2);
    await page.keyboard.press("Backspace");
    await page.keyboard.type("_b");

    await row(0).getByRole("button", { name: "list", exact: true }).click();
    await page.getByRole("dialog").getByRole("option", { name: new RegExp(`^${en["canvas.ctxTypeScalarName"]}`) }).click();
    const confirm = page.getByRole("alertdialog");
    await confirm.getByRole("heading", { name: en["canvas.kept"] }).waitFor();
    expect(await confirm.getByRole("listitem").allTextContents()).toEqual(["north", `south ${en["canvas.discardExcessItem"]}`]);
    await confirm.getByRole("button", { name: en["canvas.switchAndDiscard"] }).click();
    expect(await row(0).locator("input").nth(1).inputValue()).toBe("north");

    await pressOutsideFields("Control+z");
    await toast("Undone: value type change").waitFor();
    expect(await row(0).locator("input").evaluateAll((inputs) => inputs.map((input) => (input as HTMLInputElement).value))).toEqual(["zones", "north", "south"]);
    await noticesGone(page);

    await row(0).locator("input").nth(2).fill("west");

    await pressOutsideFields("Control+s");
    await toast(en["canvas.saved"]).waitFor();
    const file = readFileSync(join(clone, "contexts/crew/values.yaml"), "utf8");
    expect(file).toContain("# the crew's values\n");
    expect(file).toContain("owner: ops\n");
    expect(file).toContain("slug: crew\n");
    expect(file).toContain("key: zone_b");
    expect(file).toContain("value: welcome");
    await openFlow();
    await flowPreview().getByText(/Zones .*west/).first().waitFor({ timeout: 10_000 });
  });

  it("moves a row by its handle and undoes the move", async () => {
    await openContext("crew");
    const keys = () => page.locator("[data-value-row-id]").evaluateAll((rows) => rows.map((row) => (row.querySelector("input") as HTMLInputElement).value));
    const before = await keys();
    // Rows stay still under the drag: in a window tall enough for the zone to show every
    // row, the drag cannot scroll it (a scroll while the pointer rests would move the drop).
    const viewport = page.viewportSize()!;
    await page.setViewportSize({ width: viewport.width, height: 1200 });
    await page.evaluate(() => document.querySelector("[data-zone-scroll]")?.scrollTo({ top: 0 }));
    await expect
      .poll(() => page.evaluate(() => {
        const zone = document.querySelector<HTMLElement>("[data-zone-scroll]");
        return zone !== null && zone.scrollHeight <= zone.clientHeight;
      }))
      .toBe(true);
    await pointerDrag(page, row(0).getByRole("button", { name: `Reorder value ${before[0]}` }), row(1), row(1).and(page.locator("[data-drop-over]")));
    await page.setViewportSize(viewport);
    await expect.poll(keys).toEqual([before[1], before[0], ...before.slice(2)]);
    await button(en["common.undo"]).click();
    await toast("Undone: value moved").waitFor();
    await expect.poll(keys).toEqual(before);
  });

  it("opens a flow that uses a value from its used-by chip", async () => {
    await openContext("crew");
    await row(0).getByRole("button", { name: "used by 1" }).click();
    await page.getByRole("dialog").getByRole("option", { name: /Crew flow/ }).click();
    await page.waitForFunction(() => decodeURIComponent(window.location.hash).includes('"kind":"flow","slug":"crew-flow"'));
  });

  it("edits a flow's bound context in its dialog: a saved value reaches the flow's preview, unsaved ones ask before closing", async () => {
    await openFlow();
    const flowFile = readFileSync(join(clone, "flows/crew-flow.yaml"), "utf8");
    const openDialog = async () => {
      await button(en["canvas.metadata"]).click();
      const metadata = page.getByRole("dialog", { name: en["canvas.flowMetadataTitle"] });
      await metadata.getByRole("button", { name: en["canvas.ctxBindTitle"] }).click();
      await page.getByRole("button", { name: en["blocks.editCurrentContext"] }).click();
      const dialog = page.getByRole("dialog", { name: "Edit context · crew" });
      await dialog.locator("[data-value-row-id]").first().waitFor({ timeout: 30_000 });
      expect(await metadata.count()).toBe(0);
      return dialog;
    };
    const dialog = await openDialog();
    await dialog.locator("[data-value-row-id]").first().locator("input").nth(1).fill("east");
    await page.keyboard.press("Control+s");
    await toast(en["canvas.saved"]).waitFor();
    expect(readFileSync(join(clone, "contexts/crew/values.yaml"), "utf8")).toContain("- east\n");
    await flowPreview().getByText(/Zones .*east/).first().waitFor({ timeout: 10_000 });
    expect(readFileSync(join(clone, "flows/crew-flow.yaml"), "utf8")).toBe(flowFile);

    await dialog.locator("[data-value-row-id]").first().locator("input").nth(1).fill("up");
    await dialog.getByRole("button", { name: en["wizard.ctx.closeAria"] }).click();
    const ask = page.getByRole("alertdialog", { name: "Discard changes to crew?" });
    await ask.getByRole("button", { name: en["common.discard"] }).click();
    await dialog.waitFor({ state: "detached" });
    // The metadata comes back under it; the context file kept what was saved.
    await page.getByRole("dialog", { name: en["canvas.flowMetadataTitle"] }).waitFor();
    expect(readFileSync(join(clone, "contexts/crew/values.yaml"), "utf8")).toContain("- east\n");
    await page.keyboard.press("Escape");
  });

  it("notices shown over the context's dialog leave its buttons clear in a 1280 × 800 and a 1400 × 900 window", async () => {
    const viewport = page.viewportSize()!;
    const file = readFileSync(join(clone, "contexts/crew/values.yaml"), "utf8");
    const metadata = page.getByRole("dialog", { name: en["canvas.flowMetadataTitle"] });
    if ((await metadata.count()) > 0) await metadata.getByRole("button", { name: en["common.close"], exact: true }).click();
    await metadata.waitFor({ state: "detached" });
    await openFlow();
    for (const size of [{ width: 1280, height: 800 }, { width: 1400, height: 900 }]) {
      await page.setViewportSize(size);
      await button(en["canvas.metadata"]).click();
      await metadata.getByRole("button", { name: en["canvas.ctxBindTitle"] }).click();
      await page.getByRole("button", { name: en["blocks.editCurrentContext"] }).click();
      const dialog = page.getByRole("dialog", { name: "Edit context · crew" });
      const rows = dialog.locator("[data-value-row-id]");
      await rows.first().waitFor({ timeout: 30_000 });
      const count = await rows.count();
      await dialog.getByRole("button", { name: en["canvas.addValueEnd"], exact: true }).click();
      await rows.nth(count).waitFor();
      // Undo, redo and undo again: three notices, the first held under the pointer.
      const [undo, redo] = [dialog.getByRole("button", { name: en["common.undo"], exact: true }), dialog.getByRole("button", { name: en["common.redo"], exact: true })];
      await undo.click();
      await page.locator("[data-sonner-toast]", { hasText: "Undone" }).first().hover();
      await redo.and(page.locator(":enabled")).dispatchEvent("click");
      await undo.and(page.locator(":enabled")).dispatchEvent("click");
      await noticesClearOf(page, '[role="dialog"]', 3);
      await expect.poll(() => rows.count()).toBe(count);
      await clearNotices(page);
      // The added value's undone, but the editor may still hold the file's layout change.
      await dialog.getByRole("button", { name: en["wizard.ctx.closeAria"] }).click();
      const ask = page.getByRole("alertdialog", { name: "Discard changes to crew?" });
      await expect.poll(async () => (await ask.count()) > 0 || (await dialog.count()) === 0).toBe(true);
      if ((await ask.count()) > 0) await ask.getByRole("button", { name: en["common.discard"] }).click();
      await dialog.waitFor({ state: "detached" });
      await metadata.waitFor();
      await metadata.getByRole("button", { name: en["common.close"], exact: true }).click();
      await metadata.waitFor({ state: "detached" });
      await noticesGone(page);
    }
    await page.setViewportSize(viewport);
    expect(readFileSync(join(clone, "contexts/crew/values.yaml"), "utf8")).toBe(file);
  });

  it("opens a context the core cannot read as read-only and leaves its file alone", async () => {
    await openContext("odd");
    await page.locator(".vlx-problems-button").click();
    await page.getByText("Value 2 could not be read; the context stays read-only until the file is fixed.").waitFor();
    await page.keyboard.press("Escape");
    expect(await row(0).locator("input").first().isDisabled()).toBe(true);
    await pressOutsideFields("Control+s");
    expect(readFileSync(join(clone, "contexts/odd/values.yaml"), "utf8")).toBe(BROKEN);
  });

  it("shows the global context as its Targets zone only", async () => {
    await page.evaluate(() => (window.location.hash = "/context/global"));
    await page.getByRole("region", { name: en["canvas.zDestinos"] }).waitFor({ timeout: 30_000 });
    expect(await page.getByRole("region", { name: en["canvas.zValores"] }).count()).toBe(0);
    expect(await button(en["common.save"]).isEnabled()).toBe(false);
  });
});
