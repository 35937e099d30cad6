import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Locator, Page } from "playwright-core";
import { en } from "../src/catalogue/en";
import { type Bridge, closeBrowser, ENGLISH, inWorkspace, SCREENSHOTS, startBridge } from "./bridge";
import { FIXTURE_FILES, fixtureClone } from "./fixture-clone";

// A first run over a generated team corpus whose skills have long descriptions: the wizard
// takes the clone with no error in the console, the searches put the obvious hit first,
// and every text area draws as the field beside it.
const WORDS = "service interface review team design decision tradeoff deploy record risk data model audit secure test".split(" ");

// A description of about 600 characters: it holds nearly any query's letters in order.
function longDescription(seed: number, lead = ""): string {
  const words: string[] = [];
  for (let i = 0; words.join(" ").length < 600; i += 1) words.push(WORDS[(seed * 7 + i * 5) % WORDS.length]);
  return `${lead}${words.join(" ")}.`;
}

const skill = (name: string, description: string, category?: string) =>
  `---\nname: ${name}\ndescription: ${description}\n${category ? `category: ${category}\n` : ""}---\n\n# ${name}\n\nSteps.\n`;

function corpus(): Record<string, string> {
  const files: Record<string, string> = { ...FIXTURE_FILES };
  const add = (name: string, description: string, category?: string, context = "global") => {
    files[`contexts/${context}/skills/${name}/SKILL.md`] = skill(name, description, category);
  };
  // 64 team contexts beside the global one.
  for (let i = 0; i < 190; i += 1) {
    const name = `${WORDS[i % WORDS.length]}-${WORDS[(i * 3 + 1) % WORDS.length]}-${String(i).padStart(3, "0")}`;
    const team = `team-${String(i % 64).padStart(2, "0")}`;
    files[`contexts/${team}/values.yaml`] = `slug: ${team}\ntitle: Team ${i % 64}\nvalues: []\n`;
    add(name, longDescription(i), i % 3 === 0 ? "docs" : i % 3 === 1 ? "ops" : undefined, team);
  }
  add("stride-analysis-patterns", longDescription(1, "Applies the threat categories to a design. "), "security");
  add("threat-modeling", longDescription(2, "Models threats with STRIDE. "), "security");
  add("pptx", longDescription(3, "Builds slide decks. "));
  for (const partial of ["pptx-export", "pptx-templates", "pptx-to-pdf", "slides-pptx", "make-pptx-decks", "pptx-review"]) {
    add(partial, "Works on pptx files.");
  }
  return files;
}

let bridge: Bridge;
let page: Page;
const consoleErrors: string[] = [];

beforeAll(async () => {
  mkdirSync(SCREENSHOTS, { recursive: true });
  bridge = await startBridge({ uiPrefs: ENGLISH });
  page = await bridge.open("/", async (opened) => {
    opened.on("console", (message) => message.type() === "error" && consoleErrors.push(message.text()));
    opened.on("pageerror", (error) => consoleErrors.push(error.message));
  });
});
afterAll(async () => {
  await bridge?.stop();
  await closeBrowser();
});

const shot = (name: string) => page.screenshot({ path: join(SCREENSHOTS, name) });

async function openDashboard(label: string, kind: string): Promise<void> {
  await page.getByRole("button", { name: label, exact: true }).click();
  await page.locator(`.vlx-dashboard[data-kind="${kind}"]`).waitFor();
}

const FIELD_LOOK = ["paddingLeft", "paddingRight", "borderTopWidth", "borderTopStyle", "borderTopColor", "borderTopLeftRadius", "fontFamily", "fontSize", "backgroundColor", "color"] as const;

// The text area's look against the single-line field in the same place.
async function looks(within: Locator): Promise<{ field: Record<string, string>; area: Record<string, string> }> {
  const read = (element: Locator) =>
    element.evaluate((node, names) => {
      const style = getComputedStyle(node);
      return Object.fromEntries(names.map((name) => [name, style[name as keyof CSSStyleDeclaration] as string]));
    }, FIELD_LOOK as unknown as string[]);
  const field = within.locator('.vlx-counted[data-kind="input"] > input').first();
  const area = within.locator('.vlx-counted[data-kind="textarea"] > textarea').first();
  await area.waitFor();
  return { field: await read(field), area: await read(area) };
}

async function expectAlike(within: Locator): Promise<void> {
  const { field, area } = await looks(within);
  expect(area).toEqual(field);
  // Not the browser's grey monospace box.
  expect(area.fontFamily).not.toMatch(/^monospace/);
  expect(area.paddingLeft).not.toBe("0px");
}

describe("a first run over a team's corpus", () => {
  it("the wizard takes the clone and the page reaches the workspace with no error in the console", async () => {
    const browse = page.getByRole("button", { name: en["wizard.folder.browseFolder"] });
    await browse.waitFor();
    await bridge.queuePick(fixtureClone(bridge.home, corpus()));
    await browse.click();
    await inWorkspace(page, bridge);
    await openDashboard("Skills", "skill");
    await page.locator(".vlx-dashboard-section").first().waitFor();
    // The boot checks tell their expected states at info level once they have run, however
    // long a loaded machine makes them take.
    const told = [/\[info\].*update check: Updates are not configured in this build/, /\[info\].*no version drift to check: could not read .*app\/veltrix\.toml/];
    await expect.poll(() => told.filter((line) => !line.test(bridge.logText())), { timeout: 30_000 }).toEqual([]);
    expect(consoleErrors).toEqual([]);
    expect(bridge.logText()).not.toMatch(/\[(error|warning)\].*(sync state mirror|Updates are not configured|veltrix\.toml)/i);
  });

  it("the 65 context chips keep to two lines", async () => {
    const chips = page.getByRole("group", { name: "Contexts" });
    expect(await chips.getByRole("button").count()).toBe(65);
    const box = (await chips.boundingBox())!;
    expect(box.height).toBeLessThan(60);
    await shot("dashboard-context-chips.png");
  });

  it('"stride" on the Skills dashboard puts stride-analysis-patterns first, and keeps only the chips that find something', async () => {
    await page.locator(".vlx-dashboard-search").fill("stride");
    const first = page.locator(".vlx-dashboard .vlx-card-title").first();
    await expect.poll(() => first.textContent(), { timeout: 10_000 }).toContain("stride-analysis-patterns");
    expect(await page.locator(".vlx-dashboard-section").first().getAttribute("data-category")).toBe("security");
    const counts = await page.getByRole("group", { name: "Contexts" }).locator(".vlx-filter-chip-count").allTextContents();
    expect(counts.length).toBeGreaterThan(0);
    expect(counts).not.toContain("0");
    await page.waitForTimeout(400);
    await shot("search-dashboard-stride.png");
    await page.locator(".vlx-dashboard-search").fill("");
  });

  it("the palette puts the exact slug first", async () => {
    await page.keyboard.press("Control+Period");
    const input = page.getByRole("combobox");
    await input.fill("pptx");
    const options = page.getByRole("option");
    await options.nth(6).waitFor();
    expect(await options.first().textContent()).toMatch(/^pptx(?![-\w])/);
    await shot("search-palette-pptx.png");
    await page.keyboard.press("Escape");
  });
});

describe("the text areas", () => {
  it("of the new-document wizard draw as its name field; the wizard says New Skill", async () => {
    await page.locator(".vlx-dashboard-header").getByRole("button", { name: en["sidebar.newButton"] }).click();
    const dialog = page.getByRole("dialog");
    await dialog.getByText("New Skill").waitFor();
    await expectAlike(dialog);
    await dialog.locator('.vlx-counted[data-kind="input"] > input').first().fill("fresh-skill");
    await dialog.locator('.vlx-counted[data-kind="textarea"] > textarea').first().fill("A new skill to publish.");
    await shot("new-skill-wizard.png");
    await dialog.getByRole("button", { name: en["common.create"] }).click();
    await page.locator(".vlx-canvas, .vlx-skill-editor").first().waitFor({ timeout: 30_000 });
  });

  it("of the metadata dialog draw as its name field", async () => {
    await page.getByRole("button", { name: en["canvas.metadata"] }).click();
    const dialog = page.getByRole("dialog");
    await expectAlike(dialog);
    await shot("skill-metadata-dialog.png");
    await dialog.getByRole("button", { name: en["common.cancel"] }).click();
    await dialog.waitFor({ state: "detached" });
  });

  it("of the composer draw as its title field", async () => {
    const pill = page.getByRole("button", { name: new RegExp(`^${en["pr.createPr"]} \\d+ unpublished$`) });
    await pill.waitFor({ timeout: 30_000 });
    await pill.click();
    const composer = page.locator(".vlx-composer").first();
    await expectAlike(composer);
    await shot("composer.png");
  });
});
