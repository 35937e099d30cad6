import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import type { Locator, Page } from "playwright-core";
import { en } from "../src/catalogue/en";
import { type Bridge, closeBrowser, commandCalls, ENGLISH, inWorkspace, startBridge } from "./bridge";
import { fixtureClone, giveIdentity } from "./fixture-clone";

// Pull requests of acme/veldata against the real core, its poller and the hosting
// stand-in's model of the repository: a badge follows a pull request from its creation
// through the poll to a merge the service reports, and back to its file's own state
// once the pull request is closed, by the user or by the service. No dialog creates one yet, so the bridge does. The
// pages read English.

let bridge: Bridge;
let clone: string;

// Mounts a fixture clone with a git identity after `edit` has changed its files.
async function mounted(edit: (clone: string) => void, args?: string[]): Promise<void> {
  bridge = await startBridge({ uiPrefs: ENGLISH, args });
  clone = fixtureClone(bridge.home);
  giveIdentity(clone);
  edit(clone);
  await bridge.select(clone);
}

afterEach(async () => {
  await bridge.stop();
  await closeBrowser();
});

async function promptCard(page: Page, title: string): Promise<Locator> {
  await inWorkspace(page);
  await page.getByRole("button", { name: "Prompts", exact: true }).click();
  await page.getByRole("button", { name: en["dashboard.expandAll"] }).click();
  const card = page.locator(".vlx-card", { hasText: title });
  await card.waitFor();
  return card;
}

// Opens one pull request of the prompt `slug`, after a poll so that attribution is known.
async function createPull(slug: string, operation: "create" | "update"): Promise<void> {
  expect((await bridge.command("pr_refresh_now")).status).toBe(200);
  await bridge.attributionReconciled();
  const created = await bridge.command("pr_create", {
    spec: {
      buckets: [{ title: `Publish ${slug}`, description: "Why", file_changes: [{ artifact_id: { kind: "prompt", slug }, operation }] }],
      hold_for_review: false,
    },
  });
  expect(created.body).toMatch(/^\{"kind":"created","prs":\[\{"number":1,/);
}

function editReview(clone: string): void {
  const path = join(clone, "prompts/review.md");
  writeFileSync(path, readFileSync(path, "utf8").replace("with care", "with great care"));
}

const label = (key: "pr.label.inYourPr", number: number) => en[key].replace("{number}", String(number));

describe("a pull request of the data folder", () => {
  it("is listed once created and shows merged when the service merges it", async () => {
    await mounted((clone) =>
      writeFileSync(join(clone, "prompts/fresh.md"), "---\nslug: fresh\ntitle: Fresh start\ndescription: A new prompt\n---\n\nNew.\n"),
    );
    const page = await bridge.open();
    const card = await promptCard(page, "Fresh start");
    await card.getByText(en["pr.label.new"], { exact: true }).waitFor({ timeout: 30_000 });

    await createPull("fresh", "create");
    await card.getByText(label("pr.label.inYourPr", 1)).waitFor({ timeout: 30_000 });
    const listed = JSON.parse((await bridge.command("pr_list_mine")).body) as { number: number; html_url: string }[];
    expect(listed.map((pr) => [pr.number, pr.html_url])).toEqual([[1, "https://github.com/acme/veldata/pull/1"]]);

    await bridge.standIn.changePull(1, { merged_at: "2026-03-01T10:00:00Z" });
    // Wakes the poller rather than waiting for its period.
    expect((await bridge.command("pr_refresh")).status).toBe(200);
    await card.getByText(en["pr.label.mergedPendingPull"]).waitFor({ timeout: 30_000 });
    await page.getByText(en["pr.mergedPullToSync"].replace("{n}", "1")).waitFor();
  });

  it("gives its file its own badge back once closed", async () => {
    await mounted(editReview);
    const page = await bridge.open();
    const card = await promptCard(page, "Code review");
    await card.getByText(en["pr.label.dirty"]).waitFor({ timeout: 30_000 });

    await createPull("review", "update");
    await card.getByText(label("pr.label.inYourPr", 1)).waitFor({ timeout: 30_000 });
    const closed = await bridge.command("pr_close", { prNumber: 1 });
    expect(closed.body).toContain('"status":"applied"');
    await card.getByText(en["pr.label.dirty"]).waitFor({ timeout: 30_000 });
    const requests = await bridge.standIn.requests();
    expect(requests.filter((request) => !request.scripted)).toEqual([]);
    expect(requests.some((request) => request.method === "DELETE" && request.target.startsWith("/repos/acme/veldata/git/refs/heads/veltrix/ann/"))).toBe(true);
  });

  // Ticks of 1.5 s and a recently-closed window of 0.5 s: two ticks after the close
  // the window is long gone, and the poller still does not call the close external.
  it("calls a close made here no external close, however many ticks follow", async () => {
    await mounted(editReview, ["--pr-poll-timings", "1500,500"]);
    const page = await bridge.open();
    const card = await promptCard(page, "Code review");
    await createPull("review", "update");
    await card.getByText(label("pr.label.inYourPr", 1)).waitFor({ timeout: 30_000 });
    expect((await bridge.command("pr_close", { prNumber: 1 })).body).toContain('"status":"applied"');
    await card.getByText(en["pr.label.dirty"]).waitFor({ timeout: 30_000 });
    const externally = en["pr.event.prExternallyClosed"].replace("{number}", "1");
    // Every tick's end has the list read again: past the list's first read, three ticks.
    const listed = commandCalls(page, "pr_list_mine");
    await page.evaluate(() => void (window.location.hash = "#/pr"));
    await listed.settled(4, 60_000);
    expect(await page.getByText(externally).count()).toBe(0);
    expect(await page.getByText(en["pr.attribution.pending"]).count()).toBe(0);
    expect((await bridge.command("get_pr_log")).body).not.toContain('"pr_externally_closed"');
  });

  it("says so when the service closes it unmerged", async () => {
    await mounted(editReview);
    const page = await bridge.open();
    const card = await promptCard(page, "Code review");
    await createPull("review", "update");
    await card.getByText(label("pr.label.inYourPr", 1)).waitFor({ timeout: 30_000 });
    await bridge.standIn.changePull(1, { state: "closed" });
    expect((await bridge.command("pr_refresh")).status).toBe(200);
    await page.getByText(en["pr.event.prExternallyClosed"].replace("{number}", "1")).waitFor({ timeout: 30_000 });
    await card.getByText(en["pr.label.dirty"]).waitFor({ timeout: 30_000 });
  });
});
