// A teammate working on the journeys' bare repository, and the focus that wakes the
// pull-request poller to notice them.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { expect } from "vitest";
import type { Locator, Page } from "playwright-core";
import { en } from "../src/catalogue/en";
import type { Bridge } from "./bridge";

export const replaceIn = (text: string, from: string, to: string) => {
  expect(text).toContain(from);
  return text.replace(from, to);
};

// A teammate's commit on main of the bare repository; answers its sha.
export function teammatePushes(bridge: Bridge, change: (folder: string) => void, summary: string): string {
  const work = mkdtempSync(join(tmpdir(), "teammate-"));
  const git = (...args: string[]) =>
    execFileSync("git", ["-C", work, "-c", "user.name=Bo", "-c", "user.email=bo@example.test", ...args], { encoding: "utf8" });
  try {
    execFileSync("git", ["clone", "--quiet", join(bridge.home, "veldata.git"), work]);
    change(work);
    git("commit", "--quiet", "-am", summary);
    git("push", "--quiet", "origin", "main");
    return git("rev-parse", "HEAD").trim();
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
}

export function teammateEdits(bridge: Bridge, path: string, from: string, to: string, summary = `Teammate edits ${path}`): string {
  return teammatePushes(bridge, (folder) => writeFileSync(join(folder, path), replaceIn(readFileSync(join(folder, path), "utf8"), from, to)), summary);
}

export const focus = (page: Page) => page.evaluate(() => window.dispatchEvent(new Event("focus")));

// Waits for what the poller brings from the server after a focus. A tick skips while
// another background read holds the repository and takes the wake-up with it, so the
// user comes back to the window again, as they would.
export async function shownAfterFocus(page: Page, shown: Locator, limitMs = 30_000): Promise<void> {
  const deadline = Date.now() + limitMs;
  for (;;) {
    await focus(page);
    try {
      return await shown.waitFor({ timeout: 3_000 });
    } catch (error) {
      if (Date.now() > deadline) throw error;
    }
  }
}
export const previewDialog = (page: Page) => page.getByRole("dialog", { name: en["pr.catchUpWithMain"] });
