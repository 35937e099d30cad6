import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { en } from "../src/catalogue/en";
import { closeBrowser, inWorkspace, noticesGone, SCREENSHOTS } from "./bridge";
import { seedPulls, type Seeded } from "./pr-seed";

// The list of my pull requests against the real core, its poller and the hosting
// stand-in's acme/veldata, seeded with one pull request open, one in conflict and one
// merged: the cards in their order, the merged strip, a refresh while the service fails,
// and the activity panel. The pages read English.

let seeded: Seeded;
let page: Page;

afterEach(async () => {
  await seeded.bridge.stop();
  await closeBrowser();
});

async function openList(): Promise<void> {
  seeded = await seedPulls();
  page = await seeded.bridge.open("/pr");
  await inWorkspace(page);
}

const cardStates = () => page.locator(".vlx-pr-card").evaluateAll((cards) => cards.map((card) => card.getAttribute("data-state")));
const panel = () => page.getByRole("complementary", { name: en["pr.activity"] });
const toastOf = (text: string) => page.locator("[data-sonner-toast]", { hasText: text });

describe("my pull requests", () => {
  it("lists merged, conflict and open with the count, and the merged strip opens the pull preview", async () => {
    await openList();
    await page.getByRole("heading", { name: `${en["pr.myPullRequests"]} (3)` }).waitFor({ timeout: 30_000 });
    await expect.poll(cardStates).toEqual(["merged_pending_pull", "conflict", "open"]);
    const { open, conflict, merged } = seeded.pulls;
    const numbers = await page.locator(".vlx-pr-card-number").allTextContents();
    expect(numbers).toEqual([`#${merged.number}`, `#${conflict.number}`, `#${open.number}`]);
    const openCard = page.locator('.vlx-pr-card[data-state="open"]');
    expect(await openCard.locator(".vlx-pr-card-title").textContent()).toBe(open.title);
    expect(await openCard.textContent()).toContain("1 file");
    expect(await openCard.textContent()).toMatch(/1h ago/);
    expect(await page.locator('.vlx-pr-card[data-state="conflict"] .vlx-pr-chip').textContent()).toBe(en["pr.stateConflict"]);

    const strip = page.getByRole("status").filter({ hasText: en["pr.pullMainToSyncTree"] });
    expect(await strip.textContent()).toContain(`1 PR merged${en["pr.pullMainToSyncTree"]}`);
    mkdirSync(SCREENSHOTS, { recursive: true });
    await page.screenshot({ path: join(SCREENSHOTS, "my-prs.png") });
    await strip.getByRole("button", { name: en["pr.pullMainNow"] }).click();
    await page.getByRole("dialog", { name: en["pr.catchUpWithMain"] }).waitFor();
  });

  it("toasts each refresh the service fails, then warns on the button and in the rail", async () => {
    await openList();
    await expect.poll(cardStates, { timeout: 30_000 }).toHaveLength(3);
    await seeded.bridge.standIn.route("GET", "/repos/acme/veldata/pulls?state=open&per_page=100", 500, '{"message":"Server Error"}');
    const refresh = page.locator(".vlx-refresh-prs");
    const failed = toastOf(en["pr.refreshFailed"]);
    for (let click = 1; click <= 3; click += 1) {
      await refresh.click();
      await failed.waitFor({ timeout: 30_000 });
      expect(await failed.textContent()).toContain(en["common.operationFailed"]);
      // The failure stays until dismissed.
      await page.getByRole("button", { name: en["chrome.clearAllNotifications"] }).click();
      await noticesGone(page);
    }
    const warning = en["sidebar.pollingWarning"];
    await page.locator(".vlx-refresh-prs[data-warning]").waitFor({ timeout: 30_000 });
    expect(await refresh.getAttribute("aria-label")).toBe(warning);
    await refresh.hover();
    await page.getByRole("tooltip").filter({ hasText: warning }).first().waitFor();
    const rail = page.locator(".vlx-rail").getByRole("button", { name: warning });
    expect(await rail.getAttribute("data-warning")).not.toBeNull();
    expect(await page.locator(".vlx-rail").getByRole("button", { name: en["sidebar.myPrs"] }).count()).toBe(0);
    const listings = (await seeded.bridge.standIn.requests()).filter((request) => request.scripted);
    expect(listings.length).toBeGreaterThanOrEqual(3);
  });

  it("lists the activity newest first, and Clear asks inline before it empties the log", async () => {
    await openList();
    const created = panel().locator(".vlx-pr-activity-summary", { hasText: /^Created PR #/ });
    await expect.poll(() => created.count(), { timeout: 30_000 }).toBe(3);
    const titles = [seeded.pulls.merged, seeded.pulls.conflict, seeded.pulls.open].map((pull) => `Created PR #${pull.number} "${pull.title}"`);
    expect(await created.allTextContents()).toEqual(titles);
    const times = await panel().locator(".vlx-pr-activity-time").allTextContents();
    for (const time of times) expect(time).toMatch(/^\d{2}:\d{2}:\d{2}$/);

    await panel().getByRole("button", { name: en["pr.clear"], exact: true }).click();
    await panel().getByText(en["pr.clearActivityTitle"]).waitFor();
    await panel().getByRole("button", { name: en["pr.imSureVerb"].replace("{verb}", en["pr.clearIt"]) }).click();
    await toastOf(en["pr.activityCleared"]).waitFor({ timeout: 30_000 });
    await expect.poll(() => created.count()).toBe(0);
    expect(await panel().getByText(en["pr.clearActivityTitle"]).count()).toBe(0);
    const log = JSON.parse((await seeded.bridge.command("get_pr_log")).body) as { event: { kind: string } }[];
    expect(log.filter((entry) => entry.event.kind === "pr_created")).toEqual([]);
  });
});
