import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { en } from "../src/catalogue/en";
import { type Bridge, closeBrowser, ENGLISH, inWorkspace, SCREENSHOTS, startBridge } from "./bridge";
import { fixtureClone } from "./fixture-clone";

// A fresh profile in English: the wizard takes the fixture clone from the picker, and
// the workspace it reloads into is browsed by the rail, the dashboards and the palette.

let bridge: Bridge;
let page: Page;

beforeAll(async () => {
  mkdirSync(SCREENSHOTS, { recursive: true });
  bridge = await startBridge({ uiPrefs: ENGLISH });
  page = await bridge.open();
});
afterAll(async () => {
  await bridge?.stop();
  await closeBrowser();
});

const railBadge = async (label: string) => {
  const badge = page.getByRole("button", { name: label, exact: true }).locator(".vlx-rail-badge");
  return (await badge.count()) === 0 ? "" : await badge.textContent();
};

async function openDashboard(label: string, kind: string): Promise<void> {
  await page.getByRole("button", { name: label, exact: true }).click();
  await page.locator(`.vlx-dashboard[data-kind="${kind}"]`).waitFor();
}

describe("from a fresh profile to a browsable workspace", () => {
  it("the wizard validates and activates the picked clone, then the page reloads into the workspace", async () => {
    const browse = page.getByRole("button", { name: en["wizard.folder.browseFolder"] });
    await browse.waitFor();
    expect(await page.getByText(en["wizard.folder.detectedPrefix"]).count()).toBe(0);
    await page.screenshot({ path: join(SCREENSHOTS, "first-run-wizard.png") });
    await bridge.queuePick(fixtureClone(bridge.home));
    await browse.click();
    await inWorkspace(page, bridge);
    const counts = [];
    for (const label of ["Flows", "Prompts", "Contents", "Contexts", "Skills", "Commands", "Agents", "AGENTS.md"]) {
      counts.push([label, await railBadge(label)]);
    }
    // The draft prompt is hidden.
    expect(counts).toEqual([
      ["Flows", "1"], ["Prompts", "1"], ["Contents", "1"], ["Contexts", "2"],
      ["Skills", "1"], ["Commands", "1"], ["Agents", "1"], ["AGENTS.md", "1"],
    ]);
  });

  it.each([
    ["Prompts", "prompt", ["quality"], ["Code review"]],
    ["Skills", "skill", ["quality"], ["code-review"]],
    ["Contexts", "context", ["teams", "__no_category__"], ["Shop"]],
    ["Flows", "flow", [], ["Onboarding"]],
    ["Contents", "content", [], ["Welcome"]],
    ["Commands", "command", [], ["deploy"]],
    ["Agents", "agent", [], ["researcher"]],
    ["AGENTS.md", "memory", [], ["global / AGENTS.md"]],
  ])("the %s dashboard lists its artifacts in their category sections", async (label, kind, sections, titles) => {
    await openDashboard(label, kind);
    const shown = await page.locator(".vlx-dashboard-section").evaluateAll((found) => found.map((section) => section.getAttribute("data-category")));
    expect(shown).toEqual(sections);
    if (sections.length > 0) await page.getByRole("button", { name: en["dashboard.expandAll"] }).click();
    for (const title of titles) await page.locator(".vlx-card-title", { hasText: title }).first().waitFor();
    if (kind === "prompt") await page.waitForTimeout(500);
    if (kind === "prompt") await page.screenshot({ path: join(SCREENSHOTS, "prompts-dashboard.png") });
  });

  it("Ctrl+. finds an artifact by a word only its body holds, >flow keeps flows, Enter opens its route", async () => {
    await page.keyboard.press("Control+Period");
    const input = page.getByRole("combobox");
    await input.waitFor();
    await input.fill("zyzzyva");
    await page.getByRole("option", { name: /Welcome/ }).waitFor();
    expect(await page.getByRole("option").count()).toBe(1);
    await input.fill(">flow on");
    await page.getByRole("option", { name: /Onboarding/ }).waitFor();
    const options = await page.getByRole("option").allTextContents();
    expect(options).toHaveLength(1);
    expect(options[0]).toMatch(/^Onboarding/);
    await input.press("Enter");
    await page.waitForFunction(() => decodeURIComponent(window.location.hash).includes('/editor/{"kind":"flow","slug":"onboarding"}'));
    expect(await page.getByRole("combobox").count()).toBe(0);
  });
});
