import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, afterEach, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { en } from "../src/catalogue/en";
import { closeBrowser, commandCalls, type CommandCalls, ENGLISH, inWorkspace, startBridge, type Bridge, type BridgeOptions } from "./bridge";
import { fixtureClone } from "./fixture-clone";

// The application update against the stand-in's signed feed: the start-up install with
// its progress screen, the checks that only light the button, a signature that fails,
// and the question before an install with unsaved edits. The build is 2.1.0.
let bridge: Bridge | null = null;
afterEach(async () => {
  await bridge?.stop();
  bridge = null;
});
afterAll(() => closeBrowser());

async function withFixture(options: BridgeOptions = {}): Promise<Bridge> {
  bridge = await startBridge({ uiPrefs: ENGLISH, ...options });
  await bridge.select(fixtureClone(bridge.home));
  return bridge;
}

// The marker script padded, so that its download takes several parts.
const bigPackage = (opened: Bridge) => `${opened.updates.markerScript}# ${"x".repeat(64 * 1024)}\n`;

async function markerHoldsPid(opened: Bridge, pid: number | undefined): Promise<void> {
  await expect.poll(() => (existsSync(opened.updates.marker) ? readFileSync(opened.updates.marker, "utf8").trim() : ""), { timeout: 30_000 }).toBe(String(pid));
}

// Every text the progress dialog's status line shows, as the page draws it.
async function recordStatus(page: Page): Promise<() => Promise<string[]>> {
  await page.evaluate(() => {
    const seen: string[] = [];
    (window as unknown as { seenStatus: string[] }).seenStatus = seen;
    new MutationObserver(() => {
      const text = document.querySelector(".vlx-update-status")?.textContent?.trim();
      if (text && seen.at(-1) !== text) seen.push(text);
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
  return () => page.evaluate(() => (window as unknown as { seenStatus: string[] }).seenStatus).catch(() => []);
}

const settings = (page: Page) => page.getByRole("button", { name: en["pr.settings"], exact: true });
const UPDATER_CHECK = "plugin:updater|check";
const installPill = (page: Page) => page.getByRole("button", { name: en["wizard.update.install"], exact: true });

describe("the application update", () => {
  it("installs a newer version found at start, with the download's progress, then restarts into it", async () => {
    const opened = await withFixture({ updates: true });
    await opened.updates.offer({ version: "2.2.0", package: bigPackage(opened), chunks: 8, pauseMs: 400 });
    const pid = opened.pid();
    const page = await opened.open("/");
    await page.getByText(en["wizard.update.updating"]).waitFor({ timeout: 30_000 });
    const seen = await recordStatus(page);
    await markerHoldsPid(opened, pid);
    const texts = await seen();
    const percents = texts.map((text) => /Downloading… (\d+)%/.exec(text)?.[1]).filter(Boolean).map(Number);
    expect(new Set(percents).size).toBeGreaterThan(1);
    expect(percents).toEqual([...percents].sort((a, b) => a - b));
    expect(texts).toContain(en["wizard.update.installing"]);
  });

  it("the check says the build is the latest; a newer one lights the button after five minutes; a bad signature fails and the workspace returns", async () => {
    const opened = await withFixture({ updates: true });
    await opened.updates.offer({ version: "2.1.0" });
    const page = await opened.open("/", (page) => page.clock.install());
    await inWorkspace(page);
    await settings(page).click();
    await page.getByText("v2.1.0", { exact: true }).waitFor();
    await page.getByRole("button", { name: en["wizard.update.checkForUpdates"] }).click();
    await page.getByText(en["wizard.update.latestVersion"].replace("{version}", "2.1.0")).waitFor();
    await page.keyboard.press("Escape");

    await opened.updates.offer({ version: "2.2.0", badSignature: true });
    // The start-up check ran once in this process: the reload's boot reads the process it
    // belongs to, and asks the updater nothing.
    const context = commandCalls(page, "repository_context");
    const asked = commandCalls(page, UPDATER_CHECK);
    await page.reload();
    await inWorkspace(page);
    await context.settled();
    expect(asked.made()).toBe(0);
    expect(await page.getByText(en["wizard.update.updating"]).count()).toBe(0);
    expect(await installPill(page).count()).toBe(0);
    await page.clock.runFor(300_000);
    await installPill(page).waitFor({ timeout: 15_000 });
    await installPill(page).click();
    await page.getByText(en["wizard.update.installFailed"]).waitFor({ timeout: 30_000 });
    await inWorkspace(page);
    expect(existsSync(opened.updates.marker)).toBe(false);
  });

  it("asks before installing over an unsaved edit: Cancel keeps it and the button; Save all writes the file, then installs", async () => {
    const opened = await withFixture({ updates: true });
    await opened.updates.offer({ version: "2.2.0", held: true });
    const memory = join(opened.home, "veldata", "contexts/global/memories/AGENTS.md");
    const page = await opened.open(`/editor/${encodeURIComponent(JSON.stringify({ kind: "memory", context: { kind: "global" }, subpath: "" }))}`);
    await inWorkspace(page);
    await page.locator(".monaco-editor .view-lines").first().click({ timeout: 30_000 });
    await page.keyboard.press("Control+End");
    await page.keyboard.type("Be brief.");
    await page.getByRole("img", { name: en["chrome.unsavedChanges"] }).waitFor();
    await opened.updates.release();

    const question = page.getByRole("alertdialog");
    await question.getByText(en["wizard.update.saveBeforeUpdate_one"].replace("{count}", "1")).waitFor({ timeout: 30_000 });
    await question.getByRole("button", { name: en["common.cancel"] }).click();
    await question.waitFor({ state: "detached" });
    await page.getByRole("img", { name: en["chrome.unsavedChanges"] }).waitFor();
    expect(readFileSync(memory, "utf8")).not.toContain("Be brief.");

    const pid = opened.pid();
    await installPill(page).click();
    await question.getByRole("button", { name: en["wizard.update.saveAll"] }).click();
    await markerHoldsPid(opened, pid);
    expect(readFileSync(memory, "utf8")).toContain("Be brief.");
  });

  it("a development build shows nothing at start, and its check says plainly that updates are not configured", async () => {
    const opened = await withFixture();
    let asked: CommandCalls | undefined;
    const page = await opened.open("/", async (page) => void (asked = commandCalls(page, UPDATER_CHECK)));
    await inWorkspace(page);
    // The start-up check has had its answer.
    await asked!.settled();
    expect(await installPill(page).count()).toBe(0);
    expect(await page.getByText(en["wizard.update.updating"]).count()).toBe(0);
    await settings(page).click();
    await page.getByRole("button", { name: en["wizard.update.checkForUpdates"] }).click();
    await page.getByText(en["wizard.update.notConfigured"]).waitFor();
    expect(await page.getByText(en["wizard.update.checkFailed"]).count()).toBe(0);
  });
});
