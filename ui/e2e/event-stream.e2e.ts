import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { editorText } from "./text-editor";
import { type Bridge, closeBrowser, ENGLISH, startBridge } from "./bridge";
import { CANVAS_FILES, fixtureClone } from "./fixture-clone";

// A page whose event stream was dropped (as the bridge drops a listener that fell
// behind) while a file changed outside: the page connects again and its view follows.
const ROOT = { kind: "memory", context: { kind: "global" }, subpath: "" };
const route = (id: object) => `/editor/${encodeURIComponent(JSON.stringify(id))}`;

let bridge: Bridge;
let page: Page;
let memoryFile: string;

beforeAll(async () => {
  bridge = await startBridge({ uiPrefs: ENGLISH });
  const clone = fixtureClone(bridge.home, CANVAS_FILES);
  memoryFile = join(clone, "contexts/global/memories/AGENTS.md");
  await bridge.select(clone);
  page = await bridge.open("/");
  await page.locator(".vlx-rail").waitFor({ timeout: 30_000 });
});
afterAll(async () => {
  await bridge?.stop();
  await closeBrowser();
});

describe("a dropped event stream", () => {
  it("is opened again, and the open view follows a change made while it was down", async () => {
    await page.evaluate((target) => (window.location.hash = target), route(ROOT));
    await page.locator(".monaco-editor").first().waitFor({ timeout: 30_000 });
    await expect.poll(() => editorText(page)).toContain("Be kind.");

    await bridge.dropEvents(3_000);
    writeFileSync(memoryFile, "# Team memory\n\nChanged while the stream was down.\n");
    const started = Date.now();
    await expect.poll(() => editorText(page), { timeout: 15_000, interval: 250 }).toContain("Changed while the stream was down.");
    // The hold, the browser's retry and the reload: a few seconds.
    expect(Date.now() - started).toBeLessThan(12_000);
  });
});
