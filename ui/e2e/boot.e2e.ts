import { mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, afterEach, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { en } from "../src/catalogue/en";
import { es } from "../src/catalogue/es";
import { closeBrowser, inWorkspace, startBridge, type Bridge } from "./bridge";
import { fixtureClone } from "./fixture-clone";

let bridge: Bridge | null = null;
afterEach(async () => {
  await bridge?.stop();
  bridge = null;
});
afterAll(() => closeBrowser());

async function started(options: Parameters<typeof startBridge>[0] = {}): Promise<Bridge> {
  bridge = await startBridge(options);
  return bridge;
}

async function withFixture(options: Parameters<typeof startBridge>[0] = {}): Promise<Bridge> {
  const opened = await started(options);
  await opened.select(fixtureClone(opened.home));
  return opened;
}

async function gateReason(page: Page): Promise<string | null> {
  const gate = page.locator(".vlx-data-folder-gate");
  await gate.waitFor();
  return gate.getAttribute("data-recovery");
}

// Holds the interface's scripts back until `release`, so the page's own splash shows.
async function heldScripts(page: Page) {
  let release = () => {};
  const released = new Promise<void>((resolve) => (release = resolve));
  await page.route("**/assets/*.js", async (route) => {
    await released;
    await route.continue();
  });
  return release;
}

describe("the boot", () => {
  it("of a fresh profile shows the splash, without window buttons in a browser, then the data-folder gate", async () => {
    const opened = await started();
    let release = () => {};
    const page = await opened.open("/", async (page) => {
      release = await heldScripts(page);
    });
    await page.locator(".vlx-boot .vlx-splash-status").waitFor({ state: "attached" });
    expect(await page.locator(".vlx-splash-status").textContent()).toBe(es["chrome.bootStatus"]);
    for (const id of ["vlx-splash-minimize", "vlx-splash-maximize", "vlx-splash-close"]) {
      expect(await page.locator(`#${id}`).isHidden()).toBe(true);
    }
    release();
    expect(await gateReason(page)).toBe("unselected");
    // The brand and the diagnose button: no pills without a data folder, no window
    // buttons in a browser. The splash's own titlebar may still be leaving.
    await page.waitForFunction(() => document.querySelectorAll(".vlx-titlebar").length === 1);
    expect(await page.locator(".vlx-titlebar").textContent()).toBe("Veltrix");
    const buttons = page.locator(".vlx-titlebar").getByRole("button");
    expect(await buttons.count()).toBe(1);
    expect(await buttons.getAttribute("aria-label")).toBe(es["diagnose.button"]);
  });

  it("of a mounted clone shows the splash, then the empty workspace with its tagline", async () => {
    const opened = await withFixture();
    let release = () => {};
    const page = await opened.open("/", async (page) => {
      release = await heldScripts(page);
    });
    await page.locator(".vlx-boot").waitFor();
    release();
    await page.getByText(es["empty.tagline"]).waitFor();
    expect(await page.locator(".vlx-data-folder-gate").count()).toBe(0);
  });

  it("of a selected, valid clone that is not mounted asks for activation", async () => {
    const opened = await started();
    await opened.select(fixtureClone(opened.home), { mount: false });
    expect(await gateReason(await opened.open())).toBe("activation_required");
  });

  it("with a selection file that is a folder reads as unreadable", async () => {
    const opened = await started();
    mkdirSync(join(opened.profileFolder, "data-folder.json"));
    await opened.restart();
    expect(await gateReason(await opened.open())).toBe("unreadable");
  });
});

describe("the saved preferences", () => {
  const record = (extra: Record<string, unknown>) =>
    JSON.stringify({ prefs: { sidebar: { metricsOpen: false }, divider: {}, lastNavigated: null, openLog: [], ...extra } });

  it("in English boot in English", async () => {
    const opened = await withFixture({ uiPrefs: record({ language: "en", autoSyncNewTargetsVersion: 1 }) });
    await (await opened.open()).getByText(en["empty.tagline"]).waitFor();
  });

  it("without the migration marker are written back with version 1", async () => {
    const opened = await withFixture({ uiPrefs: record({ autoSyncNewTargets: false }) });
    await (await opened.open()).getByText(es["empty.tagline"]).waitFor();
    const saved = JSON.parse(readFileSync(join(opened.profileFolder, "ui-prefs.json"), "utf8"));
    expect(saved.prefs).toMatchObject({ autoSyncNewTargets: true, autoSyncNewTargetsVersion: 1 });
  });

  it("whose sidebar lacks metricsOpen show the load banner and stay byte-identical", async () => {
    const text = JSON.stringify({ prefs: { sidebar: {}, divider: {}, lastNavigated: null, openLog: [] } });
    const opened = await withFixture({ uiPrefs: text });
    const page = await opened.open();
    await page.getByText(es["preferences.load"]).waitFor();
    await inWorkspace(page);
    expect(await page.getByRole("button", { name: es["preferences.retry"] }).isVisible()).toBe(true);
    expect(readFileSync(join(opened.profileFolder, "ui-prefs.json"), "utf8")).toBe(text);
  });
});

describe("console forwarding", () => {
  it("puts a page warning into the bridge's log at warning level", async () => {
    const opened = await started();
    const page = await opened.open();
    await gateReason(page);
    await page.evaluate(() => console.warn("x", { a: 1 }));
    const deadline = Date.now() + 10_000;
    let line: string | undefined;
    while (!line && Date.now() < deadline) {
      line = opened.logText().split("\n").find((entry) => entry.includes('[webview] x {"a":1}'));
      if (!line) await new Promise((resolve) => setTimeout(resolve, 50));
    }
    expect(line).toMatch(/\[warning\].*\[webview\] x \{"a":1\}$/);
  });
});
