import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { en } from "../src/catalogue/en";
import { type Bridge, closeBrowser, commandCalls, ENGLISH, inWorkspace, passingNoticeLived, SCREENSHOTS, startBridge } from "./bridge";
import { FIXTURE_FILES, fixtureClone, giveIdentity } from "./fixture-clone";
import { focus, previewDialog, teammateEdits } from "./teammate";

// The pull-request composer against the real core and the hosting stand-in's
// acme/veldata: from the titlebar's pill through the selection, the default texts, the
// review and the create, split into two pull requests, scoped from a card's menu, a
// refusal of the server that keeps the composition, a create whose answer is lost (a
// check confirms it and leads to its pull request), and a
// teammate's change to a saved file that holds the composer until main is pulled. The pages read English.

const GUIDE = "contexts/docs/skills/guide/SKILL.md";
const STYLE = "contexts/docs/skills/style/SKILL.md";
const REVIEW = "prompts/review.md";
const EXTRA = "prompts/extra.md";
const FILES: Record<string, string> = {
  ...FIXTURE_FILES,
  "contexts/docs/values.yaml": "slug: docs\ntitle: Docs\ndescription: The docs team\nvalues: []\n",
  [GUIDE]: "---\nname: guide\ndescription: Guides a reader\n---\n\n# Guide\n\nRead on.\n",
  [STYLE]: "---\nname: style\ndescription: Keeps the house style\n---\n\n# Style\n\nBe brief.\n",
  [EXTRA]: "---\nslug: extra\ntitle: Extra step\ndescription: One more step\n---\n\nAlso this.\n",
};

let bridge: Bridge;
let clone: string;
let page: Page;

afterEach(async () => {
  await bridge.stop();
  await closeBrowser();
});

const append = (path: string, text: string) => writeFileSync(join(clone, path), readFileSync(join(clone, path), "utf8") + text);

// A mounted clone with `edited` saved ahead of main, open at the workspace.
async function mounted(edited: string[], { identity = true } = {}): Promise<void> {
  bridge = await startBridge({ uiPrefs: ENGLISH });
  clone = fixtureClone(bridge.home, FILES);
  if (identity) {
    giveIdentity(clone);
  }
  for (const path of edited) append(path, "\nEdited.\n");
  await bridge.select(clone);
  page = await bridge.open();
  await inWorkspace(page, bridge);
  await bridge.attributionReconciled();
}

// The splash's fading cover holds a copy of the titlebar hidden from the accessibility tree.
const pill = (unpublished: number) => page.getByRole("button", { name: `${en["pr.createPr"]} ${en["pr.dirtyBadge"].replace("{count}", String(unpublished))}` });
const title = () => page.getByRole("textbox", { name: en["pr.title"] });
const routeReached = (hash: string) => page.waitForFunction((wanted) => window.location.hash === wanted, hash, { timeout: 30_000 });

async function openComposer(unpublished: number): Promise<void> {
  await pill(unpublished).waitFor({ timeout: 30_000 });
  await pill(unpublished).click();
  await routeReached("#/pr/new");
}

async function myPrs(): Promise<{ number: number; title: string; files: { relative_path: string }[] }[]> {
  return JSON.parse((await bridge.command("pr_list_mine")).body);
}

describe("the pull-request composer", () => {
  it("composes from the pill, follows the selection in its title, reviews and creates one pull request of the chosen files", async () => {
    await mounted([GUIDE, STYLE, REVIEW]);
    await openComposer(3);
    await expect.poll(() => title().inputValue(), { timeout: 30_000 }).toBe("Update 3 files across 2 types");
    const rows = page.locator(".vlx-composer-item");
    expect(await rows.count()).toBe(3);
    expect(await rows.filter({ hasText: en["pr.diffModified"] }).count()).toBe(3);
    await page.getByRole("checkbox", { name: /^Include prompt: review/ }).click();
    await expect.poll(() => title().inputValue()).toBe("[docs] Update 2 skills");
    await page.getByRole("button", { name: en["pr.nextReview"] }).click();
    const cards = page.locator(".vlx-composer-review .vlx-composer-card");
    expect(await cards.count()).toBe(1);
    expect(await cards.first().locator('[aria-expanded="true"]').count()).toBe(1);
    const reviewed = commandCalls(page, "pr_publication_status");
    await page.getByRole("button", { name: "Create 1 PR" }).click();
    await page.getByText("Created 1 PR.").waitFor({ timeout: 30_000 });
    await routeReached("#/pr");
    // What it published did not "leave" the composer, which is gone, and no publication
    // waits for review once the review the create asks for again has been answered.
    await reviewed.settled();
    expect(await page.getByText(/no longer differs from main/).count()).toBe(0);
    expect(await page.locator(".vlx-publication-banner").count()).toBe(0);
    const prs = await myPrs();
    expect(prs.map((pr) => pr.title)).toEqual(["[docs] Update 2 skills"]);
    expect(prs[0].files.map((file) => file.relative_path).sort()).toEqual([GUIDE, STYLE]);
    const branches = (await bridge.standIn.requests()).filter((request) => request.method === "POST" && request.target.endsWith("/git/refs"));
    expect(branches).toHaveLength(1);
    await pill(1).waitFor({ timeout: 30_000 });
  });

  it("a card's Create PR opens the composer with that prompt alone, as a bullet", async () => {
    await mounted([REVIEW, EXTRA]);
    await page.getByRole("button", { name: "Prompts", exact: true }).click();
    await page.getByRole("button", { name: en["dashboard.expandAll"] }).click();
    const card = page.locator(".vlx-card", { hasText: "Extra step" });
    await card.getByText(en["pr.label.dirty"]).waitFor({ timeout: 30_000 });
    await card.getByRole("button", { name: en["chrome.artifactActions"] }).click();
    await page.getByRole("menu").getByRole("menuitem", { name: en["chrome.menuCreatePr"] }).click();
    await routeReached("#/pr/new");
    await page.locator(".vlx-composer-items[data-single]").getByText("prompt: extra").waitFor({ timeout: 30_000 });
    expect(await page.getByRole("checkbox").count()).toBe(0);
    expect(await title().inputValue()).toBe("Update prompt: extra");
  });

  it("splits the prompt into a second pull request and creates both in bucket order", async () => {
    await mounted([GUIDE, REVIEW]);
    await openComposer(2);
    await expect.poll(() => title().inputValue(), { timeout: 30_000 }).not.toBe("");
    await page.getByRole("button", { name: en["pr.splitIntoMultiple"] }).click();
    await page.getByRole("button", { name: "+ Add PR" }).click();
    await page.getByRole("radiogroup", { name: "prompt: review" }).getByRole("radio", { name: "PR 2" }).check();
    // The split's headings are no larger than the page's title.
    const sizes = await page.evaluate(() =>
      ["h1", ".vlx-composer-split-files h2", ".vlx-composer-card h3"].map((selector) => parseFloat(getComputedStyle(document.querySelector(`.vlx-composer ${selector}`)!).fontSize)),
    );
    expect(Math.max(sizes[1], sizes[2])).toBeLessThanOrEqual(sizes[0]);
    mkdirSync(SCREENSHOTS, { recursive: true });
    await page.screenshot({ path: join(SCREENSHOTS, "composer-split.png") });
    await page.getByRole("button", { name: en["pr.nextReview"] }).click();
    await page.getByRole("button", { name: "Create 2 PRs" }).click();
    await page.getByText("Created 2 PRs.").waitFor({ timeout: 30_000 });
    const prs = (await myPrs()).sort((a, b) => a.number - b.number);
    expect(prs.map((pr) => [pr.number, pr.title, pr.files.map((file) => file.relative_path)])).toEqual([
      [1, "[docs] Update skill: guide", [GUIDE]],
      [2, "Update prompt: review", [REVIEW]],
    ]);
  });

  it("a refusal of main's tip tells the failure until dismissed and keeps the composition; no branch is made", async () => {
    await mounted([GUIDE, REVIEW]);
    await openComposer(2);
    await expect.poll(() => title().inputValue(), { timeout: 30_000 }).not.toBe("");
    await title().fill("My change");
    await page.getByRole("button", { name: en["pr.nextReview"] }).click();
    await bridge.standIn.route("GET", "/repos/acme/veldata/branches/main", 403, '{"message":"Forbidden"}');
    await page.getByRole("button", { name: "Create 1 PR" }).click();
    const failure = page.getByText(en["pr.publication.failure.forbidden"]);
    await failure.waitFor({ timeout: 30_000 });
    await passingNoticeLived(page);
    expect(await failure.count()).toBe(1);
    expect(await page.locator(".vlx-composer-card h3").textContent()).toBe("My change");
    const branches = (await bridge.standIn.requests()).filter((request) => request.method === "POST" && request.target.endsWith("/git/refs"));
    expect(branches).toEqual([]);
    expect(await myPrs()).toEqual([]);
  });

  it("a clone without a git identity asks for one on Create, and the next Create succeeds", async () => {
    await mounted([GUIDE], { identity: false });
    await openComposer(1);
    await expect.poll(() => title().inputValue(), { timeout: 30_000 }).toBe("[docs] Update skill: guide");
    await page.getByRole("button", { name: en["pr.nextReview"] }).click();
    await page.getByRole("button", { name: "Create 1 PR" }).click();
    const dialog = page.getByRole("dialog", { name: en["gitIdentity.title"] });
    await dialog.waitFor({ timeout: 30_000 });
    await dialog.getByLabel(en["gitIdentity.name"]).fill("Ann");
    await dialog.getByLabel(en["gitIdentity.email"]).fill("ann@example.test");
    await dialog.getByRole("button", { name: en["gitIdentity.save"] }).click();
    await dialog.waitFor({ state: "detached", timeout: 30_000 });
    expect(execFileSync("git", ["-C", clone, "config", "user.email"], { encoding: "utf8" }).trim()).toBe("ann@example.test");
    await page.getByRole("button", { name: "Create 1 PR" }).click();
    await page.getByText("Created 1 PR.").waitFor({ timeout: 30_000 });
    expect((await myPrs()).map((pr) => pr.title)).toEqual(["[docs] Update skill: guide"]);
  });

  it("a pull creation the server fails after the branch and file writes leaves the partial review on every page", async () => {
    await mounted([GUIDE]);
    await openComposer(1);
    await expect.poll(() => title().inputValue(), { timeout: 30_000 }).not.toBe("");
    await page.getByRole("button", { name: en["pr.nextReview"] }).click();
    await bridge.standIn.route("POST", "/repos/acme/veldata/pulls", 502, '{"message":"Bad gateway"}');
    await page.getByRole("button", { name: "Create 1 PR" }).click();
    const banner = page.locator(".vlx-publication-banner", { hasText: en["pr.publication.partial"] });
    await banner.waitFor({ timeout: 30_000 });
    expect(await page.locator(".vlx-composer-card h3").textContent()).toBe("[docs] Update skill: guide");
    await page.getByRole("button", { name: "Prompts", exact: true }).click();
    await banner.waitFor();
    await banner.getByRole("button", { name: en["pr.publication.review"] }).click();
    const dialog = page.getByRole("dialog", { name: en["pr.publication.title"] });
    await dialog.getByText(`${GUIDE} · `, { exact: false }).waitFor();
    const before = (await bridge.standIn.requests()).filter((request) => request.method !== "GET").length;
    await dialog.getByRole("button", { name: en["pr.publication.check"] }).click();
    await dialog.getByRole("button", { name: en["pr.publication.checking"] }).waitFor({ state: "detached", timeout: 30_000 });
    // The server still holds the branch and the file, and no pull request.
    expect(await dialog.locator('p[data-tone="warning"]').textContent()).toBe(en["pr.publication.partial"]);
    expect((await bridge.standIn.requests()).filter((request) => request.method !== "GET").length).toBe(before);
  });

  it("a pull creation whose answer is lost after the server made it is uncertain on every page until checked, then applied", async () => {
    await mounted([GUIDE, STYLE]);
    await openComposer(2);
    await expect.poll(() => title().inputValue(), { timeout: 30_000 }).toBe("[docs] Update 2 skills");
    await page.getByRole("button", { name: en["pr.nextReview"] }).click();
    await bridge.standIn.drop("after", { method: "POST", target: "/repos/acme/veldata/pulls" });
    await page.getByRole("button", { name: "Create 1 PR" }).click();
    const banner = page.locator(".vlx-publication-banner", { hasText: en["pr.publication.uncertain"] });
    await banner.waitFor({ timeout: 60_000 });
    await page.getByRole("button", { name: "Skills", exact: true }).click();
    await banner.waitFor();
    await bridge.standIn.restore();
    await banner.getByRole("button", { name: en["pr.publication.review"] }).click();
    const dialog = page.getByRole("dialog", { name: en["pr.publication.title"] });
    await dialog.getByRole("button", { name: en["pr.publication.check"] }).click();
    // Confirmed: the attempt is settled, the strip goes and the page leads to the pull request.
    await page.locator("[data-sonner-toast]", { hasText: en["pr.publication.applied"] }).waitFor({ timeout: 30_000 });
    await routeReached("#/pr/1");
    await banner.waitFor({ state: "detached", timeout: 30_000 });
    await page.getByRole("heading", { level: 1, name: /^PR #1 · / }).waitFor({ timeout: 30_000 });
    await focus(page);
    await page.getByRole("button", { name: "Skills", exact: true }).click();
    await page.getByRole("button", { name: en["dashboard.expandAll"] }).click();
    const inPr = en["pr.label.inYourPr"].replace("{number}", "1");
    for (const skill of ["guide", "style"]) {
      await page.locator(".vlx-card", { hasText: skill }).getByText(inPr).waitFor({ timeout: 30_000 });
    }
    expect((await myPrs()).map((pr) => pr.files.map((file) => file.relative_path).sort())).toEqual([[GUIDE, STYLE]]);
  });

  it("a file write lost before it reached the server is uncertain, and the check finds the partial publication", async () => {
    await mounted([GUIDE, STYLE]);
    await openComposer(2);
    await expect.poll(() => title().inputValue(), { timeout: 30_000 }).not.toBe("");
    await page.getByRole("button", { name: en["pr.nextReview"] }).click();
    await bridge.standIn.drop("before", { method: "PUT", target: `/repos/acme/veldata/contents/${STYLE}` });
    await page.getByRole("button", { name: "Create 1 PR" }).click();
    const banner = page.locator(".vlx-publication-banner", { hasText: en["pr.publication.uncertain"] });
    await banner.waitFor({ timeout: 45_000 });
    await bridge.standIn.restore();
    await banner.getByRole("button", { name: en["pr.publication.review"] }).click();
    const dialog = page.getByRole("dialog", { name: en["pr.publication.title"] });
    await dialog.getByRole("button", { name: en["pr.publication.check"] }).click();
    await dialog.getByText(en["pr.publication.partial"]).waitFor({ timeout: 30_000 });
    expect(await myPrs()).toEqual([]);
  });

  it("a teammate's commit on a file the user saved opens the preview by itself; after Cancel the composer asks to pull main first", async () => {
    await mounted([REVIEW]);
    teammateEdits(bridge, REVIEW, "with care", "with their care");
    await focus(page);
    const preview = previewDialog(page);
    await preview.waitFor({ timeout: 60_000 });
    await preview.getByRole("button", { name: en["common.cancel"] }).click();
    await preview.waitFor({ state: "detached" });
    await openComposer(1);
    await page.getByRole("heading", { name: en["pr.pullMainFirst"] }).waitFor({ timeout: 30_000 });
    await page.getByRole("button", { name: en["pr.reviewAndPullMain"] }).click();
    await preview.waitFor({ timeout: 30_000 });
  });
});
