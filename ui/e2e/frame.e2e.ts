import { existsSync, mkdirSync, readFileSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { en } from "../src/catalogue/en";
import { es } from "../src/catalogue/es";
import { closeBrowser, corvaneShown, inWorkspace, setCorvane, startBridge, type Bridge } from "./bridge";
import { fixtureClone } from "./fixture-clone";

// One mounted fixture clone for the whole file: the journeys run in order, the language
// switch first (the rest reads English) and the clone's removal last.
let bridge: Bridge;
let clone: string;
let page: Page;

beforeAll(async () => {
  // An update feed that offers nothing yet, so a check of it fails.
  bridge = await startBridge({ updates: true });
  clone = fixtureClone(bridge.home);
  await bridge.select(clone);
  page = await bridge.open();
  await inWorkspace(page);
});
afterAll(async () => {
  await bridge?.stop();
  await closeBrowser();
});

async function eventually<T>(what: string, probe: () => Promise<T | undefined> | T | undefined, limitMs = 15_000): Promise<T> {
  const deadline = Date.now() + limitMs;
  for (;;) {
    const found = await probe();
    if (found !== undefined) return found;
    if (Date.now() > deadline) throw new Error(`${what} within ${limitMs} ms`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

const badge = (label: string) => page.getByRole("button", { name: label, exact: true }).locator(".vlx-rail-badge");
const badgeText = async (label: string) => ((await badge(label).count()) === 0 ? "" : await badge(label).textContent());

async function openSettings(label: string): Promise<void> {
  if ((await page.locator(".vlx-settings").count()) === 0) await page.getByRole("button", { name: label }).click();
  await page.locator(".vlx-settings").waitFor();
}

async function closeSettings(): Promise<void> {
  await page.keyboard.press("Escape");
  await page.locator(".vlx-settings").waitFor({ state: "detached" });
}

describe("the frame", () => {
  it("switches ES to EN in the settings: the rail at once, ui-prefs.json half a second later, a reload in English", async () => {
    expect(await page.getByRole("button", { name: "Flujos", exact: true }).count()).toBe(1);
    await openSettings(es["pr.settings"]);
    const switched = Date.now();
    await page.getByRole("button", { name: "EN", exact: true }).click();
    await page.getByRole("button", { name: "Flows", exact: true }).waitFor();
    const prefs = join(bridge.profileFolder, "ui-prefs.json");
    const written = await eventually("ui-prefs.json says English", () => {
      const text = existsSync(prefs) ? readFileSync(prefs, "utf8") : "";
      return text.includes('"language": "en"') ? Date.now() : undefined;
    });
    expect(written - switched).toBeGreaterThanOrEqual(450);
    await page.reload();
    await page.getByRole("button", { name: "Flows", exact: true }).waitFor();
    expect(await page.getByText(en["empty.tagline"]).count()).toBe(1);
  });

  it("shows the failed update check of the footer as a toast, which the clear-all pill clears", async () => {
    await openSettings(en["pr.settings"]);
    await page.getByRole("button", { name: en["wizard.update.checkForUpdates"] }).click();
    await page.getByText(en["wizard.update.checkFailed"]).waitFor();
    await closeSettings();
    const pill = page.getByRole("button", { name: en["chrome.clearAllNotifications"] });
    expect(await pill.textContent()).toBe("Clear all (1)");
    await pill.click();
    await page.getByText(en["wizard.update.checkFailed"]).waitFor({ state: "detached" });
    expect(await pill.count()).toBe(0);
  });

  it("counts the fixture in the rail without its draft, with it when drafts show, and follows a file written on disk", async () => {
    expect(await badgeText("Prompts")).toBe("1");
    await openSettings(en["pr.settings"]);
    await page.getByRole("switch", { name: en["settings.showDrafts"] }).click();
    await closeSettings();
    expect(await badgeText("Prompts")).toBe("2");
    expect(await badgeText("Contents")).toBe("1");
    writeFileSync(join(clone, "contents", "notes.md"), "---\nslug: notes\ntitle: Notes\ndescription: Jotted down\n---\n\nHi.\n");
    await eventually("the content count rose", async () => ((await badgeText("Contents")) === "2" ? true : undefined));
  });

  it("lists a bulk change of twelve files in one notice", async () => {
    // Twelve files landing at once, as a pull writes them: the watcher reports one burst.
    // Changes that reach the watcher more than 100 ms apart are sent as singles first
    // (three at most), so the twelve land in one move that the watcher sees as one
    // change: a new context folder with its values, five agents and six commands, written
    // beside the clone first. The watcher walks the new folder and finds all twelve in one
    // round, however late this process or the watcher runs.
    const staging = join(bridge.home, "pulled");
    mkdirSync(join(staging, "agents"), { recursive: true });
    mkdirSync(join(staging, "commands"));
    writeFileSync(join(staging, "values.yaml"), "slug: pulled\ntitle: Pulled\nvalues: []\n");
    for (let index = 0; index < 5; index += 1) writeFileSync(join(staging, "agents", `agent-${index}.md`), `---\nname: agent-${index}\ndescription: From a pull\n---\n\nHi.\n`);
    for (let index = 0; index < 6; index += 1) writeFileSync(join(staging, "commands", `command-${index}.md`), `---\ndescription: From a pull\n---\n\nHi.\n`);
    renameSync(staging, join(clone, "contexts", "pulled"));
    const notice = page.getByText(/files updated externally/);
    await notice.waitFor({ timeout: 30_000 });
    expect(await notice.textContent()).toBe(`12 files updated externally ${en["watcher.gitPullHint"]}`);
    await page.getByRole("button", { name: en["watcher.viewChanges"] }).click();
    expect(await page.locator(".vlx-bulk-change-list li").count()).toBe(12);
    await page.getByRole("button", { name: en["watcher.dismiss"] }).click();
    await notice.waitFor({ state: "detached" });
  });

  it("shows the window size while metrics are on, and follows a resize", async () => {
    await page.setViewportSize({ width: 1280, height: 800 });
    await openSettings(en["pr.settings"]);
    await page.getByRole("switch", { name: en["toolbar.showMetrics"] }).click();
    await closeSettings();
    const strip = page.locator(".vlx-statusbar");
    expect(await strip.textContent()).toBe("Window 1280 × 800");
    await page.setViewportSize({ width: 1100, height: 760 });
    await eventually("the strip followed", async () => ((await strip.textContent()) === "Window 1100 × 760" ? true : undefined));
  });

  it("rewrites integration-flags.json from the Corvane switch", async () => {
    await openSettings(en["pr.settings"]);
    const before = await corvaneShown(page);
    await setCorvane(page, !before);
    const flags = JSON.parse(readFileSync(join(bridge.profileFolder, "integration-flags.json"), "utf8"));
    expect(flags.corvane_integration).toBe(!before);
    await closeSettings();
  });

  it("goes back to the data-folder gate when the clone's contexts/ is gone and the window gains the focus", async () => {
    rmSync(join(clone, "contexts"), { recursive: true, force: true });
    await page.evaluate(() => window.dispatchEvent(new Event("focus")));
    const gate = page.locator(".vlx-data-folder-gate");
    await gate.waitFor();
    expect(await gate.getAttribute("data-recovery")).toBe("invalid_folder");
    expect(await page.locator(".vlx-titlebar-pills").count()).toBe(0);
  });
});
