import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { en } from "../src/catalogue/en";
import { type Bridge, closeBrowser, inWorkspace, passingNoticeLived } from "./bridge";
import { seedPulls, type SeededPulls } from "./pr-seed";

// The detail page of one pull request against the real core and the hosting stand-in:
// the conflict's callout, its copied resolve commands and its link, a description that
// holds raw HTML, the push of a pending edit with a message of the user's, the close,
// and a number that is not open. The pages read English.

let bridge: Bridge;
let clone: string;
let pulls: SeededPulls;

afterEach(async () => {
  await bridge.stop();
  await closeBrowser();
});

const fill = (key: keyof typeof en, values: Record<string, string | number>) =>
  Object.entries(values).reduce((text, [name, value]) => text.replace(`{${name}}`, String(value)), en[key] as string);
const routeReached = (page: Page, hash: string) => page.waitForFunction((wanted) => window.location.hash === wanted, hash, { timeout: 30_000 });

async function seeded(): Promise<void> {
  ({ bridge, clone, pulls } = await seedPulls());
}

// The detail of `number`, with the clipboard open to the page.
async function openDetail(number: number): Promise<Page> {
  const page = await bridge.open(`/pr/${number}`, async (page) => {
    await page.context().grantPermissions(["clipboard-read", "clipboard-write"]);
  });
  await inWorkspace(page);
  await page.getByRole("heading", { level: 1, name: new RegExp(`^PR #${number} · `) }).waitFor({ timeout: 30_000 });
  return page;
}

describe("the pull-request detail page", () => {
  it("shows a conflict's callout, copies its resolve commands, opens its conflicts and shows a raw HTML body as text", async () => {
    await seeded();
    const { number, branch } = pulls.conflict;
    const page = await openDetail(number);
    const callout = page.locator(".vlx-pr-callout");
    await callout.getByText(en["pr.branchConflictsCallout"]).waitFor();
    await callout.getByText(en["pr.branchConflictsBody"]).waitFor();

    await callout.getByRole("button", { name: en["pr.copyResolveCommands"] }).click();
    const commands = `git fetch origin main && git checkout ${branch} && git merge origin/main`;
    await page.getByText(fill("pr.copiedToClipboard", { label: en["pr.resolveCommandsLabel"] })).waitFor();
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(commands);

    await callout.getByRole("button", { name: fill("pr.web.resolve", { provider: "GitHub" }) }).click();
    const opened = `would start /usr/bin/xdg-open https://github.com/acme/veldata/pull/${number}/conflicts`;
    await expect.poll(() => bridge.logText().split("\n").some((line) => line.endsWith(opened)), { timeout: 15_000 }).toBe(true);

    const raw = `<img src=x onerror="document.title='owned'"> <b>bold</b>`;
    await bridge.standIn.changePull(number, { body: raw });
    expect((await bridge.command("pr_refresh_now")).status).toBe(200);
    await page.reload({ waitUntil: "commit" });
    const description = page.locator(".vlx-pr-section", { has: page.getByRole("heading", { name: en["pr.description"] }) });
    await description.getByText(raw).waitFor({ timeout: 30_000 });
    expect(await description.locator("img, b").count()).toBe(0);
    expect(await page.title()).not.toBe("owned");

    await page.evaluate(() => {
      window.location.hash = "#/pr/999";
    });
    await page.getByText(fill("pr.prNotInOpen", { number: 999 })).waitFor({ timeout: 15_000 });
    await page.getByRole("button", { name: `← ${en["pr.backToMyPrs"]}` }).click();
    await routeReached(page, "#/pr");
  });

  it("pushes a pending edit with the user's message, then closes the pull request", async () => {
    await seeded();
    const { number, branch, path, slug } = pulls.open;
    const page = await openDetail(number);
    expect(await page.locator(".vlx-pr-pending").count()).toBe(0);

    const file = join(clone, path);
    writeFileSync(file, readFileSync(file, "utf8").replace("Edited ahead of main.", "Edited ahead of main, twice."));
    const row = page.locator(".vlx-file-row", { hasText: path });
    // The watcher's change reaches the page; a poll re-reads the list as well.
    await expect
      .poll(
        async () => {
          if ((await row.locator(".vlx-warning-dot").count()) > 0) return true;
          await bridge.command("pr_refresh_now");
          return false;
        },
        { timeout: 30_000, interval: 1_000 },
      )
      .toBe(true);
    const section = page.locator(".vlx-pr-pending");
    await section.getByRole("heading", { name: fill("pr.pendingUpdatesSection", { count: 1 }) }).waitFor();
    await section.getByText(path, { exact: true }).waitFor();

    const before = (await bridge.standIn.requests()).length;
    const commitsBefore = await bridge.standIn.branchCommits(branch);
    await section.getByRole("button", { name: en["pr.writeCustomMessage"] }).click();
    await section.getByRole("textbox").fill(" Fix typo ");
    await section.getByRole("button", { name: en["pr.pushWithMessage"] }).click();
    const updated = page.getByText(fill("pr.prUpdatedToast", { number }));
    await updated.waitFor({ timeout: 30_000 });
    await page.getByText(fill("pr.commitToast", { message: "Fix typo" })).waitFor();
    await section.getByText(en["pr.allPendingPushed"]).waitFor({ timeout: 30_000 });
    // Past a passing notice's life it is still there.
    await passingNoticeLived(page);
    expect(await updated.isVisible()).toBe(true);

    const writes = (await bridge.standIn.requests()).slice(before).filter((request) => request.method === "PUT" && request.target.startsWith("/repos/acme/veldata/contents/"));
    expect(writes.map((request) => request.target)).toEqual([`/repos/acme/veldata/contents/${path}`]);
    expect(await bridge.standIn.branchCommits(branch)).toEqual(["Fix typo", ...commitsBefore]);
    const log = JSON.parse((await bridge.command("get_pr_log")).body) as { event: { kind: string; pr_number?: number; commit_count?: number } }[];
    expect(log.filter((entry) => entry.event.kind === "pr_updated").map((entry) => [entry.event.pr_number, entry.event.commit_count])).toEqual([[number, 1]]);
    const activity = page.getByRole("complementary", { name: en["pr.activity"] });
    await activity.getByText(`Updated PR #${number} · 1 commit`, { exact: true }).waitFor({ timeout: 30_000 });

    await page.mouse.move(5, 450);
    await page.getByRole("button", { name: en["pr.closePr"] }).click();
    await page.getByText(fill("pr.closePrTitle", { number })).waitFor();
    await page.getByRole("button", { name: fill("pr.imSureVerb", { verb: en["pr.closeIt"] }) }).click();
    await page.getByText(fill("pr.prClosedToast", { number })).waitFor({ timeout: 30_000 });
    await routeReached(page, "#/pr");

    const listed = JSON.parse((await bridge.command("pr_list_mine")).body) as { number: number }[];
    expect(listed.map((pr) => pr.number)).not.toContain(number);
    const publishable = JSON.parse((await bridge.command("list_publishable_ids")).body) as { kind: string; slug?: string }[];
    expect(publishable).toContainEqual({ kind: "prompt", slug });
    const requests = await bridge.standIn.requests();
    expect(requests.some((request) => request.method === "PATCH" && request.target === `/repos/acme/veldata/pulls/${number}`)).toBe(true);
    expect(requests.some((request) => request.method === "DELETE" && request.target === `/repos/acme/veldata/git/refs/heads/${branch}`)).toBe(true);
  });
});
