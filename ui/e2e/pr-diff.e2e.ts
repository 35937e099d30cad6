import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import type { Locator, Page } from "playwright-core";
import { en } from "../src/catalogue/en";
import { type Bridge, clearNotices, closeBrowser, ENGLISH, inWorkspace, noticesGone, startBridge } from "./bridge";
import { FIXTURE_FILES, fixtureClone, giveIdentity } from "./fixture-clone";

// The diffs shown before and after publishing, against the real core and the hosting
// stand-in's acme/veldata: a content whose edit lies below the diff's first screen, in
// the composer's review row, on the pull request's detail page and maximized. The pages
// read English.

const LONG = "contents/long.md";
const LINES = Array.from({ length: 30 }, (_, index) => `Line ${index + 1} of the long content.`);
const FILES: Record<string, string> = {
  ...FIXTURE_FILES,
  [LONG]: `---\nslug: long\ntitle: Long read\ndescription: Thirty lines\n---\n\n${LINES.join("\n")}\n`,
};
// Line 21 of 36 in the file.
const CHANGED = "Line 15 now says something else.";

let bridge: Bridge;
let page: Page;

afterEach(async () => {
  await bridge.stop();
  await closeBrowser();
});

const routeReached = (hash: string) => page.waitForFunction((wanted) => window.location.hash === wanted, hash, { timeout: 30_000 });

// The changed line is drawn by the diff view inside its box, marked as inserted, and the
// removed one beside it as deleted.
async function showsTheChange(view: Locator): Promise<void> {
  await view.waitFor({ timeout: 30_000 });
  const line = view.locator(".view-line", { hasText: CHANGED });
  await line.waitFor({ timeout: 30_000 });
  await expect.poll(async () => view.locator(".line-insert, .char-insert").count(), { timeout: 15_000 }).toBeGreaterThan(0);
  expect(await view.locator(".line-delete, .char-delete").count()).toBeGreaterThan(0);
  const box = (await view.boundingBox())!;
  await expect
    .poll(async () => {
      const shown = (await line.boundingBox())!;
      return shown.y >= box.y && shown.y + shown.height <= box.y + box.height;
    }, { timeout: 15_000 })
    .toBe(true);
}

// The composer's review of the one change `change` makes to a clone of `files`, in a
// 1280 × 720 window: its diff view.
async function reviewOfOneChange(files: Record<string, string>, change: (clone: string) => void): Promise<Locator> {
  bridge = await startBridge({ uiPrefs: ENGLISH });
  const clone = fixtureClone(bridge.home, files);
  giveIdentity(clone);
  change(clone);
  await bridge.select(clone);
  page = await bridge.open();
  await page.setViewportSize({ width: 1280, height: 720 });
  await inWorkspace(page, bridge);
  await bridge.attributionReconciled();

  const pill = page.getByRole("button", { name: `${en["pr.createPr"]} ${en["pr.dirtyBadge"].replace("{count}", "1")}` });
  await pill.waitFor({ timeout: 30_000 });
  await pill.click();
  await routeReached("#/pr/new");
  await page.getByRole("button", { name: en["pr.nextReview"] }).click();
  return page.locator(".vlx-composer-review .vlx-diff-view");
}

describe("the diffs of a publication", () => {
  it("show the edited line of a long file in the review, on the detail page and maximized wider", async () => {
    const review = await reviewOfOneChange(FILES, (clone) => {
      const path = join(clone, LONG);
      writeFileSync(path, readFileSync(path, "utf8").replace("Line 15 of the long content.", CHANGED));
    });
    await showsTheChange(review);
    // As high as the longer side, up to half the window.
    expect((await review.boundingBox())!.height).toBeLessThanOrEqual(360 + 1);
    expect((await review.boundingBox())!.height).toBeGreaterThan(140);

    await page.getByRole("button", { name: "Create 1 PR" }).click();
    await page.getByText("Created 1 PR.").waitFor({ timeout: 30_000 });
    await routeReached("#/pr");
    await page.evaluate(() => void (window.location.hash = "#/pr/1"));
    await page.getByRole("heading", { level: 1, name: /^PR #1 · / }).waitFor({ timeout: 30_000 });
    const inline = page.locator(".vlx-diff-view").first();
    await showsTheChange(inline);
    const inlineWidth = (await inline.boundingBox())!.width;

    // A dialog gives way to the notices shown above it: its full height shows without them.
    await clearNotices(page);
    await noticesGone(page);
    await page.getByRole("button", { name: en["common.maximize"] }).first().click();
    const dialog = page.locator(".vlx-maximized-diff");
    const maximized = dialog.locator(".vlx-diff-view");
    await showsTheChange(maximized);
    expect((await maximized.boundingBox())!.width).toBeGreaterThan(inlineWidth);
    expect((await dialog.boundingBox())!.height).toBeGreaterThan(720 * 0.8);
  });

  // Nothing stands on the left of a new file: no line of it reads as removed.
  it("show a new file as added lines only", async () => {
    const review = await reviewOfOneChange(FIXTURE_FILES, (clone) =>
      writeFileSync(join(clone, "contents/fresh.md"), "---\nslug: fresh\ntitle: Fresh\ndescription: New\n---\n\nA new line.\n"),
    );
    await review.locator(".view-line", { hasText: "A new line." }).waitFor({ timeout: 30_000 });
    await expect.poll(async () => review.locator(".line-insert, .char-insert").count(), { timeout: 15_000 }).toBeGreaterThan(0);
    expect(await review.locator(".line-delete, .char-delete").count()).toBe(0);
  });
});
