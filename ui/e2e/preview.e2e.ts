import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import type { ArtifactIdDto } from "../src/bindings";
import { artifactKey } from "../src/artifacts/artifact-key";
import { en } from "../src/catalogue/en";
import { type Bridge, closeBrowser, ENGLISH, pastOwnWrites, SCREENSHOTS, startBridge } from "./bridge";
import { FIXTURE_FILES, fixtureClone } from "./fixture-clone";

// The preview, the metadata dialogs and their controls, as a new user meets them.
const GUIDE =
  "---\nslug: guide\ntitle: Guide\ndescription: How we work\n---\n\n[to details](#details) and [docs](https://docs.test/start)\n\n" +
  "# Overview\n\nIntro.\n\n## Details\n\nDeep text.\n\n<rules>\n\nBe brief.\n\n</rules>\n\n" +
  "```ts\nconst answer: number = 42;\n```\n\n```mermaid\ngraph TD; Draft-->Review-->Published\n```\n\n```mermaid\nnot a diagram at all\n```\n";
// Long enough to be parsed off the page's thread; its entities need the worker's decoder.
const LONG_GUIDE =
  "---\nslug: long-guide\ntitle: Long guide\ndescription: Many parts\n---\n\n" +
  Array.from({ length: 300 }, (_, part) => `## Part ${part}\n\nText of part ${part} &copy; us, with **bold** and a [link](https://docs.test/${part}).\n`).join("\n");
const FILES = {
  ...FIXTURE_FILES,
  "contents/guide.md": GUIDE,
  "contents/long-guide.md": LONG_GUIDE,
  "contents/house.md": "---\nslug: house\ntitle: House\ndescription: House rules\ncontext: nowhere\ntype: xml\n---\n\nOutside text.\n\n<rules>\nBe kind.\n</rules>\n",
  "prompts/uses-house.md": "---\nslug: uses-house\ntitle: Uses house\ndescription: Embeds it\n---\n\n<!-- block: content_ref slug=house -->\n",
  "contents/moved.md": "---\nslug: old-name\ntitle: Moved\ndescription: Its file was renamed\n---\n\nText.\n",
  "contexts/global/agents/crlf.md": "---\r\nname: crlf\r\ndescription: Line breaks\r\n---\r\n\r\nBody.\r\n",
};
const route = (id: object) => `/editor/${encodeURIComponent(JSON.stringify(id))}`;

let bridge: Bridge;
let page: Page;
let clone: string;

// Waits for the editor of `id` itself: the one of the page before stays until the route
// has changed, with buttons of the same names.
async function open(id: object): Promise<void> {
  await page.evaluate((target) => (window.location.hash = target), route(id));
  const key = artifactKey(id as ArtifactIdDto);
  await page.locator(`.vlx-canvas-layout[data-artifact-key='${key}'] .monaco-editor`).waitFor({ timeout: 30_000 });
}

const preview = () => page.locator(".vlx-markdown-preview").first();
const dialog = () => page.getByRole("dialog");

beforeAll(async () => {
  bridge = await startBridge({ uiPrefs: ENGLISH });
  clone = fixtureClone(bridge.home, FILES);
  await bridge.select(clone);
  page = await bridge.open("/");
  await page.locator(".vlx-rail").waitFor({ timeout: 30_000 });
});
afterAll(async () => {
  await bridge?.stop();
  await closeBrowser();
});

describe("the content preview", () => {
  it("folds headings and elements, colours code and draws a diagram", async () => {
    await open({ kind: "content", slug: "guide" });
    await preview().locator('section[data-level="1"]').waitFor();
    expect(await preview().locator("section[data-fold-key] > .vlx-fold-row .vlx-fold-chevron").count()).toBe(3);
    await preview().locator('[data-language="typescript"] span[style]').first().waitFor({ timeout: 20_000 });
    await preview().locator(".vlx-diagram svg").waitFor({ timeout: 20_000 });
    // Each label is measured in the font that draws it, so its node holds it whole.
    const labels = await preview().locator(".vlx-diagram svg .node").evaluateAll((nodes) =>
      nodes.map((node) => {
        // An HTML label is cut by its foreignObject, an SVG one overflows its shape.
        const box = node.querySelector("foreignObject") ?? node.querySelector("rect, path, polygon");
        const drawn = node.querySelector("foreignObject span, foreignObject div, text");
        const fits = box !== null && drawn !== null && drawn.getBoundingClientRect().width <= box.getBoundingClientRect().width + 0.5;
        return { label: node.textContent?.trim(), fits };
      }),
    );
    expect(labels).toEqual(["Draft", "Review", "Published"].map((label) => ({ label, fits: true })));
    mkdirSync(SCREENSHOTS, { recursive: true });
    await preview().locator(".vlx-diagram").first().screenshot({ path: join(SCREENSHOTS, "diagram-labels.png") });
    await preview().getByText("Mermaid: ", { exact: false }).waitFor({ timeout: 20_000 });
    expect(await preview().getByText("not a diagram at all").isVisible()).toBe(true);
  });

  it("collapses and expands all, and a '#' link opens its section", async () => {
    await page.getByRole("button", { name: en["canvas.collapseAllPreview"] }).click();
    expect(await page.locator("#details").isVisible()).toBe(false);
    await page.getByRole("button", { name: en["canvas.expandAllPreview"] }).click();
    expect(await page.locator("#details").isVisible()).toBe(true);
    await page.getByRole("button", { name: en["canvas.collapseAllPreview"] }).click();
    await preview().getByText("to details").click();
    await page.locator("#details").waitFor({ state: "visible" });
  });

  it("opens a web address through the core", async () => {
    await preview().getByText("docs", { exact: true }).click();
    await expect.poll(() => bridge.logText(), { timeout: 10_000 }).toMatch(/would start.*https:\/\/docs\.test\/start/);
  });

  it("draws a long body from the preview worker to its end, and folds all of it", async () => {
    await open({ kind: "content", slug: "long-guide" });
    await preview().locator("#part-299").waitFor({ state: "attached", timeout: 30_000 });
    expect(await preview().locator("p").first().innerText()).toBe("Text of part 0 © us, with bold and a link.");
    // A worker that failed is stopped and its work done here: it would not be listed.
    expect(page.workers().some((worker) => worker.url().includes("preview.worker"))).toBe(true);
    await page.getByRole("button", { name: en["canvas.collapseAllPreview"] }).click();
    await expect.poll(() => preview().locator("section[data-collapsed]").count()).toBe(300);
    await page.getByRole("button", { name: en["canvas.expandAllPreview"] }).click();
  });

  it("strikes the text outside the tags of an XML content in advanced mode", async () => {
    await open({ kind: "content", slug: "house" });
    await page.getByRole("button", { name: en["pr.settings"] }).click();
    await page.getByRole("switch", { name: en["settings.advancedMode"] }).click();
    await page.keyboard.press("Escape");
    const struck = page.locator(".vlx-struck-text").first();
    await struck.waitFor({ timeout: 20_000 });
    expect(await struck.innerText()).toContain("Outside text.");
    await page.locator(".vlx-strike-tip").first().hover();
    await page.getByRole("tooltip").getByText(en["canvas.strikeTip"]).first().waitFor();
    await page.getByRole("button", { name: en["pr.settings"] }).click();
    await page.getByRole("switch", { name: en["settings.advancedMode"] }).click();
    await page.keyboard.press("Escape");
  });
});

describe("the content dialog", () => {
  it("writes the type, lists who uses it, and saves with a warning", async () => {
    await open({ kind: "content", slug: "house" });
    await page.getByRole("button", { name: en["canvas.metadata"] }).click();
    await dialog().getByRole("button", { name: "Uses house" }).waitFor();
    await dialog().getByRole("tab", { name: en["canvas.typeSimple"] }).click();
    await dialog().getByRole("tab", { name: "XML" }).click();
    await dialog().getByPlaceholder(en["canvas.phHumanTitle"]).fill("House v2");
    await dialog().getByRole("button", { name: en["common.save"] }).click();
    await page.getByText(en["canvas.saved"]).first().waitFor();
    await page.getByText("1 warning").first().waitFor();
    const written = readFileSync(join(clone, "contents/house.md"), "utf8");
    expect(written).toContain("type: xml\n");
    expect(written).toContain("title: House v2\n");

    // Leaving for the referrer with unsaved edits asks first.
    await page.getByRole("button", { name: en["canvas.metadata"] }).click();
    await dialog().getByPlaceholder(en["canvas.phHumanTitle"]).fill("House v3");
    await dialog().getByRole("button", { name: "Uses house" }).click();
    const ask = page.getByRole("alertdialog");
    await ask.getByText(new RegExp(`^${en["chrome.navigateDirtyTitle"].replace("{name}?", "House")}`)).waitFor();
    await ask.getByRole("button", { name: en["common.discard"] }).click();
    await expect.poll(() => page.evaluate(() => decodeURIComponent(window.location.hash))).toContain('"slug":"uses-house"');
  });
});

describe("a content whose front matter names another slug", () => {
  it("opens dirty, its slug aligned with the file name", async () => {
    await open({ kind: "content", slug: "moved" });
    await page.getByRole("img", { name: en["chrome.unsavedChanges"] }).first().waitFor();
    await page.getByRole("button", { name: en["canvas.metadata"] }).click();
    expect(await dialog().locator(".vlx-slug-value").textContent()).toBe("moved");
    await page.keyboard.press("Escape");
  });
});

describe("the agent dialog", () => {
  it("opens a CRLF agent clean with the hint and saves LF after an edit", async () => {
    await open({ kind: "agent", context: { kind: "global" }, slug: "crlf" });
    await page.getByText(en["canvas.formatNormalizedHint"]).waitFor();
    await page.getByRole("button", { name: en["canvas.metadata"] }).click();
    await dialog().getByRole("button", { name: "blue" }).click();
    await dialog().getByText(en["canvas.modalStatusOk"]).waitFor();
    await dialog().getByRole("button", { name: en["common.save"] }).click();
    await expect.poll(() => readFileSync(join(clone, "contexts/global/agents/crlf.md"), "utf8"), { timeout: 10_000 }).toBe("---\nname: crlf\ndescription: Line breaks\ncolor: blue\n---\n\nBody.\n");
  });

  it("asks on Cancel with changes, and Discard restores the opening colour", async () => {
    await page.getByRole("button", { name: en["canvas.metadata"] }).click();
    await dialog().getByRole("button", { name: "red" }).click();
    await dialog().getByRole("button", { name: "red" }).click();
    await dialog().getByRole("button", { name: "green" }).click();
    await dialog().getByRole("button", { name: en["common.cancel"] }).click();
    await page.getByRole("alertdialog").getByRole("button", { name: en["common.discard"] }).click();
    await dialog().waitFor({ state: "detached" });
    await expect.poll(() => page.getByRole("img", { name: en["chrome.unsavedChanges"] }).count()).toBe(0);
    await page.getByRole("button", { name: en["canvas.metadata"] }).click();
    expect(await dialog().getByRole("button", { name: "blue" }).getAttribute("aria-pressed")).toBe("true");
    await page.keyboard.press("Escape");
    await dialog().waitFor({ state: "detached" });
  });

  it("creates a category, then meets a registry changed behind its back", async () => {
    await page.getByRole("button", { name: en["canvas.metadata"] }).click();
    await dialog().getByRole("button", { name: en["categories.pickerNone"] }).click();
    const filter = page.getByPlaceholder(en["categories.pickerFilter"]);
    await filter.fill("Reglas de estilo");
    await page.getByText('Create "Reglas de estilo"…').click();
    await page.getByText("Key: reglas-de-estilo").waitFor();
    await page.getByRole("button", { name: en["categories.formCreate"] }).click();
    await dialog().getByRole("button", { name: "Reglas de estilo" }).waitFor();
    expect(readFileSync(join(clone, "categories.yaml"), "utf8")).toContain("reglas-de-estilo");

    // A save of the page's own kind: no watcher event tells the page.
    const answer = JSON.parse((await bridge.command("categories_registry")).body);
    const registry = answer.data ?? answer;
    const external = { kind: "agent", key: "external", label: "External", description: "", draft: false };
    const saved = await bridge.command("save_categories_registry", { entries: [...registry.entries, external], expectedHash: registry.hash });
    expect(saved.body).toContain("saved");
    await dialog().getByRole("button", { name: "Reglas de estilo" }).click();
    await filter.fill("Otra");
    await page.getByText('Create "Otra"…').click();
    await page.getByRole("button", { name: en["categories.formCreate"] }).click();
    await page.getByText(en["categories.saveConflict"]).waitFor();
    expect(await page.locator(".vlx-category-form").isVisible()).toBe(true);
    await page.keyboard.press("Escape");
  });

  it("refuses a short tag and a third one", async () => {
    const tags = dialog().getByLabel(en["canvas.fieldTags"]);
    await tags.fill("ab");
    await tags.press("Enter");
    await dialog().getByText(en["canvas.tagTooShort"]).waitFor();
    await tags.fill("first-tag");
    await tags.press("Enter");
    await tags.fill("second-tag");
    await tags.press("Enter");
    expect(await tags.isDisabled()).toBe(true);
  });
});

describe("the memory dialog", () => {
  it("stores the flags in memory-meta.yaml and leaves the memory clean", async () => {
    await open({ kind: "memory", context: { kind: "global" }, subpath: "" });
    await page.getByRole("button", { name: en["categories.memoryMetaButton"] }).click();
    const featured = dialog().getByRole("switch", { name: en["canvas.fieldFeatured"] });
    await featured.click();
    await dialog().locator("[role=switch][aria-checked=true]").waitFor();
    await dialog().getByRole("button", { name: en["common.save"] }).click();
    await page.getByText(en["categories.memoryMetaSaved"]).first().waitFor();
    expect(readFileSync(join(clone, "memory-meta.yaml"), "utf8")).toContain("featured: true");
    expect(await page.getByRole("img", { name: en["chrome.unsavedChanges"] }).count()).toBe(0);
  });

  it("shows the parse message and disables its fields over conflict markers", async () => {
    await pastOwnWrites(page);
    writeFileSync(join(clone, "memory-meta.yaml"), "<<<<<<< ours\nmemories: []\n=======\n>>>>>>> theirs\n");
    // The application's watcher reports the change.
    for (let attempt = 0; attempt < 40; attempt += 1) {
      await page.getByRole("button", { name: en["categories.memoryMetaButton"] }).click();
      if (await dialog().getByText(en["categories.memoryMetaParseError"]).isVisible()) break;
      await page.keyboard.press("Escape");
      await page.waitForTimeout(250);
    }
    await dialog().getByText(en["categories.memoryMetaParseError"]).waitFor();
    expect(await dialog().getByRole("switch", { name: en["canvas.fieldFeatured"] }).isDisabled()).toBe(true);
  });
});

describe("a broken categories registry", () => {
  it("shows the parse message in the picker and offers no Create", async () => {
    writeFileSync(join(clone, "categories.yaml"), "<<<<<<< ours\ncategories: []\n=======\n>>>>>>> theirs\n");
    await open({ kind: "agent", context: { kind: "global" }, slug: "crlf" });
    const parseError = page.getByText(en["categories.registryParseError"]);
    for (let attempt = 0; attempt < 40; attempt += 1) {
      await page.getByRole("button", { name: en["canvas.metadata"] }).click();
      await dialog().locator(".vlx-picker-trigger").first().click();
      if (await parseError.isVisible()) break;
      await page.keyboard.press("Escape");
      await page.keyboard.press("Escape");
      await page.waitForTimeout(250);
    }
    await parseError.waitFor();
    await page.getByPlaceholder(en["categories.pickerFilter"]).fill("Nueva");
    expect(await page.getByText('Create "Nueva"…').count()).toBe(0);
  });
});
