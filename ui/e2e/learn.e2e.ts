import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { en } from "../src/catalogue/en";
import { es } from "../src/catalogue/es";
import { closeBrowser, startBridge, type Bridge } from "./bridge";
import { fixtureClone } from "./fixture-clone";

// The learn guide on a mounted fixture clone, read in English and then in Spanish. The
// guide calls no command, so nothing here waits on the core beyond the workspace.
const ENGLISH = JSON.stringify({
  prefs: { sidebar: { metricsOpen: false }, divider: {}, lastNavigated: null, openLog: [], language: "en", autoSyncNewTargetsVersion: 1 },
});
const SCREENSHOTS = process.env.VELTRIX_SCREENSHOTS ?? "../build/ui-screenshots";

let bridge: Bridge;
let page: Page;

beforeAll(async () => {
  mkdirSync(SCREENSHOTS, { recursive: true });
  bridge = await startBridge({ uiPrefs: ENGLISH });
  await bridge.select(fixtureClone(bridge.home));
  page = await bridge.open();
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.locator(".vlx-rail").waitFor();
});
afterAll(async () => {
  await bridge?.stop();
  await closeBrowser();
});

const texts = (selector: string) => page.locator(selector).allTextContents();
const path = () => page.evaluate(() => decodeURIComponent(window.location.hash.slice(1)));
const bodyText = () => page.locator(".vlx-learn-topic").innerText();

async function go(route: string): Promise<void> {
  await page.evaluate((hash) => (window.location.hash = hash), route);
}

async function step(caption: string, name: string): Promise<void> {
  await page.locator(".vlx-learn-step", { hasText: caption }).click();
  await page.locator(".vlx-learn-topic h1", { hasText: name }).waitFor();
}

describe("the learn guide", () => {
  it("the rail's Learn opens the hub: the four groups, the start topics first as the larger cards", async () => {
    await page.locator(".vlx-rail").getByRole("button", { name: en["sidebar.learn"], exact: true }).click();
    await page.getByRole("heading", { name: en["learn.hubTitle"] }).waitFor();
    expect(await path()).toBe("/learn");
    expect(await texts(".vlx-learn-group-title")).toEqual(["Start here", "Compose prompts", "Claude Code integration", "Workflows"]);
    const prominent = await page.locator(".vlx-learn-card").evaluateAll((cards) => cards.map((card) => card.hasAttribute("data-prominent")));
    expect(prominent).toEqual([true, true, true, true, true, ...Array(10).fill(false)]);
    expect(await texts(".vlx-learn-card[data-prominent] .vlx-learn-card-name")).toEqual(["Overview", "First steps", "Bring artifacts to your repos", "Contents", "Prompts"]);
    expect(await page.locator('.vlx-learn-card[data-topic="memory"] .vlx-learn-card-name').textContent()).toBe("AGENTS.md");
    await page.screenshot({ path: join(SCREENSHOTS, "learn-hub.png") });
  });

  it("a card opens its topic: the overview's diagram, related topics and steps within the group", async () => {
    await page.locator('.vlx-learn-card[data-topic="overview"]').click();
    await page.locator(".vlx-learn-topic h1", { hasText: "Overview" }).waitFor();
    expect(await path()).toBe("/learn/overview");
    expect(await page.locator('[data-diagram="type-map"] .vlx-diagram-box').count()).toBe(8);
    expect(await texts(".vlx-learn-section .vlx-learn-card-name")).toEqual(["First steps", "Bring artifacts to your repos", "References"]);
    expect(await texts(".vlx-learn-step-caption")).toEqual(["Next"]);
    await step("Next", "First steps");
    await step("Previous", "Overview");
    await step("Next", "First steps");
    await step("Next", "Bring artifacts to your repos");
    expect(await path()).toBe("/learn/integration");
  });

  it("integration speaks of the home folder's clones, the example origin, the backup and the scan's limits", async () => {
    const diagram = page.locator('[data-diagram="integration"]');
    expect(await diagram.locator(".vlx-diagram-box-label").allTextContents()).toEqual(["Brennick", "https://git.example.com/acme/handbook", "~/repos/handbook", "~/repos/handbook-hotfix"]);
    const text = await bodyText();
    expect(text).toContain("registers the origin https://git.example.com/acme/handbook. On your disk you have the clone ~/repos/handbook and the worktree ~/repos/handbook-hotfix.");
    expect(text).toContain("is first kept beside it as <name>.veltrix-backup.");
    expect(text).toContain("It only walks your home folder ~, up to 6 levels deep, within 30 seconds.");
    expect(text).not.toContain("C:\\");
  });

  it("from a scrolled integration body, Next shows content at the top", async () => {
    const body = page.locator(".vlx-learn-topic-body");
    await body.evaluate((element) => (element.scrollTop = element.scrollHeight));
    expect(await body.evaluate((element) => element.scrollTop)).toBeGreaterThan(200);
    await step("Next", "Content");
    expect(await body.evaluate((element) => element.scrollTop)).toBe(0);
    expect(await page.evaluate(() => document.scrollingElement?.scrollTop ?? 0)).toBe(0);
  });

  it("content's example highlights the part under the pointer, one at a time; the part of line 5 is one line", async () => {
    const part = (badge: number) => page.locator(`.vlx-learn-part[data-badge="${badge}"]`);
    const badgeFill = (badge: number) => part(badge).locator(".vlx-learn-badge").evaluate((element) => getComputedStyle(element).backgroundColor);
    expect(await part(2).locator(".vlx-learn-line-number").allTextContents()).toEqual(["5"]);
    const resting = await badgeFill(1);
    await part(1).locator(".vlx-learn-part-code").hover();
    await expect.poll(() => badgeFill(1)).toBe("rgb(167, 139, 250)");
    expect(await part(1).locator(".vlx-learn-part-note").evaluate((element) => getComputedStyle(element).backgroundColor)).not.toBe("rgba(0, 0, 0, 0)");
    await part(3).locator(".vlx-learn-part-note").hover();
    expect(await page.locator(".vlx-learn-part[data-highlighted]").evaluateAll((rows) => rows.map((row) => row.getAttribute("data-badge")))).toEqual(["3"]);
    await expect.poll(() => badgeFill(1)).toBe(resting);
    await page.screenshot({ path: join(SCREENSHOTS, "learn-topic.png") });
    await page.mouse.move(5, 790);
  });

  it("an unknown topic says so, with the root crumb only and no steps", async () => {
    await go("/learn/nope");
    await page.locator(".vlx-learn-topic h1", { hasText: en["learn.notFound"] }).waitFor();
    expect(await texts(".vlx-learn-breadcrumb > *")).toEqual([en["learn.breadcrumbRoot"]]);
    expect(await page.locator(".vlx-learn-step").count()).toBe(0);
    expect(await texts(".vlx-learn-topic-content > *")).toEqual([en["learn.notFound"]]);
  });

  it("the empty workspace's link opens the hub", async () => {
    await go("/");
    await page.getByRole("link", { name: en["empty.learnNudge"] }).click();
    await page.getByRole("heading", { name: en["learn.hubTitle"] }).waitFor();
    expect(await path()).toBe("/learn");
  });

  it("switching to Spanish redraws the page, its example and its diagram at once", async () => {
    await go("/learn/content");
    await page.locator(".vlx-learn-topic h1", { hasText: "Content" }).waitFor();
    await page.getByRole("button", { name: en["pr.settings"] }).click();
    await page.getByRole("button", { name: "ES", exact: true }).click();
    await page.keyboard.press("Escape");
    await page.locator(".vlx-learn-topic h1", { hasText: "Contenido" }).waitFor();
    expect(await page.locator('.vlx-learn-part[data-badge="5"] .vlx-learn-line-text').first().textContent()).toBe("<reglas>");
    expect(await texts(".vlx-learn-section h2")).toEqual([es["learn.itsParts"], es["learn.whenToUse"]]);
    await go("/learn/firststeps");
    await page.locator(".vlx-learn-topic h1", { hasText: "Primeros pasos" }).waitFor();
    expect(await texts('[data-diagram="first-steps"] .vlx-diagram-step-label')).toEqual(["Crear", "Editar", "Guardar", "Publicar"]);
    await go("/learn");
    await page.getByRole("heading", { name: es["learn.hubTitle"] }).waitFor();
    expect(await page.locator('.vlx-learn-card[data-topic="memory"] .vlx-learn-card-name').textContent()).toBe("AGENTS.md");
  });
});
