import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { en } from "../src/catalogue/en";
import { editorText, typeAtEnd } from "./text-editor";
import { type Bridge, closeBrowser, ENGLISH, inWorkspace, SCREENSHOTS, startBridge } from "./bridge";
import { FIXTURE_FILES, fixtureClone, giveIdentity } from "./fixture-clone";
import { shownAfterFocus } from "./teammate";

// The strips above the canvas while a content (a prompt for the merge) goes through its pull requests on
// the hosting stand-in's acme/veldata: pending changes and Review & push, the review lock
// and its countdown, a pull request closed unmerged with Keep, Create PR and Revert to
// main, and a merge that waits for the pull. The bridge opens the pull requests; the pages
// read English.

// A file the clone holds ahead of main: how it is named in the strips, its edit, and what
// shows once its editor is open.
interface Ahead {
  id: object;
  file: string;
  label: string;
  edit: [string, string];
  ready: string;
}
const WELCOME = { kind: "content", slug: "welcome" };
const WELCOME_FILE = "contents/welcome.md";
const LABEL = "content: welcome";
const WELCOME_AHEAD: Ahead = { id: WELCOME, file: WELCOME_FILE, label: LABEL, edit: ["Hello, zyzzyva.", "Hello there, zyzzyva."], ready: ".monaco-editor" };
const REVIEW_AHEAD: Ahead = {
  id: { kind: "prompt", slug: "review" },
  file: "prompts/review.md",
  label: "prompt: review",
  edit: ["with care.", "with great care."],
  ready: ".vlx-rich-text-area",
};

let bridge: Bridge;
let clone: string;
let page: Page;

afterEach(async () => {
  await bridge.stop();
  await closeBrowser();
});

// A clone whose welcome text (or `ahead`) is ahead of main, mounted and open at the workspace.
async function mounted(ahead = WELCOME_AHEAD): Promise<void> {
  bridge = await startBridge({ uiPrefs: ENGLISH });
  clone = fixtureClone(bridge.home);
  giveIdentity(clone);
  writeFileSync(join(clone, ahead.file), FIXTURE_FILES[ahead.file].replace(...ahead.edit));
  await bridge.select(clone);
  page = await bridge.open();
  await inWorkspace(page);
}

// Opens a pull request of the welcome text (or `ahead`) after a poll, so that attribution
// is known.
async function createPull(number: number, ahead = WELCOME_AHEAD): Promise<void> {
  expect((await bridge.command("pr_refresh_now")).status).toBe(200);
  await bridge.attributionReconciled();
  const created = await bridge.command("pr_create", {
    spec: {
      buckets: [{ title: "Publish it", description: "Why", file_changes: [{ artifact_id: ahead.id, operation: "update" }] }],
      hold_for_review: false,
    },
  });
  expect(created.body).toMatch(new RegExp(`^\\{"kind":"created","prs":\\[\\{"number":${number},`));
}

const ago = (ms: number) => new Date(Date.now() - ms).toISOString();

// A window focus wakes the poller, as the user coming back to the window does.
async function focusWindow(): Promise<void> {
  await page.evaluate(() => window.dispatchEvent(new Event("focus")));
}

async function openAhead(ahead = WELCOME_AHEAD): Promise<void> {
  await page.evaluate((target) => (window.location.hash = target), `/editor/${encodeURIComponent(JSON.stringify(ahead.id))}`);
  await page.locator(ahead.ready).first().waitFor({ timeout: 30_000 });
}


const strip = (text: string | RegExp) => page.locator(".vlx-pr-banner", { hasText: text });
const routeReached = (hash: string) => page.waitForFunction((wanted) => window.location.hash === wanted, hash, { timeout: 30_000 });

describe("the pull-request strips of an open file", () => {
  it("an edit to a file in an open pull request offers Review & push, which saves and opens the pull request", async () => {
    await mounted();
    await createPull(1);
    await bridge.standIn.changePull(1, { created_at: ago(10 * 60_000) });
    await openAhead();
    await focusWindow();
    await typeAtEnd(page, " More.");
    await strip(`${LABEL} ${en["pr.hasPendingChangesFor"]} PR #1.`).waitFor({ timeout: 30_000 });
    await page.getByRole("button", { name: en["pr.reviewAndPush"] }).click();
    await page.getByRole("alertdialog").getByRole("button", { name: en["common.save"] }).click();
    await routeReached("#/pr/1");
    expect(readFileSync(join(clone, WELCOME_FILE), "utf8")).toContain("More.");
  });

  it("a pull request starting its review locks the file with a countdown, and the file takes typing once it ends", async () => {
    await mounted();
    await createPull(1);
    await openAhead();
    const before = await editorText(page);
    await bridge.standIn.changePull(1, { created_at: ago(295_000) });
    await focusWindow();
    const lock = strip(en["pr.reviewLockBody"].split(" It unlocks")[0].replace("{number}", "1"));
    await lock.filter({ hasText: /It unlocks in [0-5]s\./ }).waitFor({ timeout: 30_000 });
    const seconds = async () => Number(/unlocks in (\d+)s/.exec((await lock.textContent()) ?? "")?.[1] ?? -1);
    const first = await seconds();
    expect(first).toBeLessThanOrEqual(5);
    await typeAtEnd(page, " Locked.");
    expect(await editorText(page)).toBe(before);
    expect(await strip(en["pr.hasPendingChangesFor"]).count()).toBe(0);
    await page.waitForFunction((shown) => {
      const text = document.querySelector(".vlx-pr-banner")?.textContent ?? "";
      const match = /unlocks in (\d+)s/.exec(text);
      return match === null || Number(match[1]) < shown;
    }, first);
    await lock.waitFor({ state: "detached", timeout: 15_000 });
    await typeAtEnd(page, " Open.");
    await expect.poll(() => editorText(page)).toContain("Open.");
  });

  it("a pull request closed unmerged offers Keep, then Create PR; a second one closed unmerged reverts the file to main", async () => {
    await mounted();
    await createPull(1);
    await openAhead();
    await bridge.standIn.changePull(1, { state: "closed" });
    const closed = (number: number) => strip(`PR #${number} ${en["pr.wasClosedWithoutMerging"]}`);
    await shownAfterFocus(page, closed(1));
    await page.getByRole("button", { name: en["pr.keep"] }).click();
    const ahead = strip(`${LABEL} ${en["pr.aheadOfMain"]}`);
    await ahead.waitFor();
    expect(await closed(1).count()).toBe(0);
    await ahead.getByRole("button", { name: en["pr.createPr"] }).click();
    await routeReached("#/pr/new");

    await createPull(2);
    await openAhead();
    await bridge.standIn.changePull(2, { state: "closed" });
    await shownAfterFocus(page, closed(2));
    await page.getByRole("button", { name: en["pr.revertToMain"] }).click();
    const question = page.getByText(en["pr.revertLocalFromPr"].replace("{number}", "2"));
    await question.waitFor();
    mkdirSync(SCREENSHOTS, { recursive: true });
    await page.screenshot({ path: join(SCREENSHOTS, "pr-banners-revert.png") });
    await page.getByRole("button", { name: en["common.cancel"] }).click();
    await closed(2).waitFor();
    await page.getByRole("button", { name: en["pr.revertToMain"] }).click();
    await page.getByRole("button", { name: en["pr.imSureVerb"].replace("{verb}", en["pr.revertIt"]) }).click();
    await page.locator("[data-sonner-toast]", { hasText: en["pr.revertedToMain"].replace("{kind}", "content").replace("{slug}", "welcome") }).waitFor();
    expect(readFileSync(join(clone, WELCOME_FILE), "utf8")).toBe(FIXTURE_FILES[WELCOME_FILE]);
    await expect.poll(() => editorText(page)).toContain("Hello, zyzzyva.");
    expect(await closed(2).count()).toBe(0);
    expect(await page.locator(".vlx-pr-banner").count()).toBe(0);
  });

  it("a merge that waits for the pull locks a prompt, whose Pull main now opens the pull preview", async () => {
    await mounted(REVIEW_AHEAD);
    await createPull(1, REVIEW_AHEAD);
    await openAhead(REVIEW_AHEAD);
    await bridge.standIn.changePull(1, { merged_at: ago(60_000) });
    const merged = strip(`${REVIEW_AHEAD.label} ${en["pr.mergedLockBody"].replace("{number}", "1")}`);
    await shownAfterFocus(page, merged);
    mkdirSync(SCREENSHOTS, { recursive: true });
    await page.screenshot({ path: join(SCREENSHOTS, "pr-banners-merged.png") });
    await page.getByRole("button", { name: en["pr.pullMainNow"] }).click();
    await page.getByRole("dialog", { name: en["pr.catchUpWithMain"] }).waitFor({ timeout: 30_000 });
    // The lock holds until the pull has run.
    expect(await merged.count()).toBe(1);
  });
});
