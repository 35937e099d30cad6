import { existsSync, mkdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Locator, Page } from "playwright-core";
import { en } from "../src/catalogue/en";
import { askedAgainWhileBusy, type Bridge, closeBrowser, ENGLISH, startBridge, noticesGone, noticesClearOf, clearNotices, recordNotices, openActivity, commandCalls, SYNC_BUSY } from "./bridge";
import { fixtureClone } from "./fixture-clone";

// A profile that has not answered the ownership notice, a clone with the contexts
// "tools" (a skill, and a memory whose CLAUDE.md is only the link to its AGENTS.md) and
// "docs" and no origins.yaml, and three empty folders in HOME, one named like markup. Every event comes
// from the core.
const MARKUP = "<img src=x onerror=alert(1)>";
const FILES: Record<string, string> = {
  "contexts/global/values.yaml": "slug: global\nvalues: []\n",
  "contexts/tools/values.yaml": "slug: tools\ntitle: Tools\nvalues: []\n",
  "contexts/docs/values.yaml": "slug: docs\ntitle: Docs\nvalues: []\n",
  "contexts/tools/skills/lint/SKILL.md": "---\nname: lint\ndescription: Lints a change\n---\n\n# Lint\n",
  "contexts/tools/memories/AGENTS.md": "# Tools\n\nBe brief.\n",
  "contexts/tools/memories/CLAUDE.md": "@AGENTS.md\n",
};
const SKILL_COPY = ".agents/skills/lint/SKILL.md";

let bridge: Bridge;
let clone: string;
let page: Page;
let alpha: string;
let beta: string;
const dialogs: string[] = [];

const contextRoute = (slug: string) => `/editor/${encodeURIComponent(JSON.stringify({ kind: "context", slug }))}`;

async function goTo(route: string): Promise<void> {
  await page.evaluate((hash) => (window.location.hash = hash), route);
  await page.locator(".vlx-route").waitFor();
}

// The watcher restores a deleted copy at once, so it may write the file back between the
// removal and the mkdir: go again until a folder is what stands there.
function folderInPlaceOf(path: string): void {
  while (!existsSync(path) || !statSync(path).isDirectory()) {
    rmSync(path, { force: true });
    try {
      mkdirSync(path);
    } catch (error) {
      if ((error as { code?: string }).code !== "EEXIST") throw error;
    }
  }
}

// The zone's Add target sits below where notices show: they go first.
async function addTarget(): Promise<void> {
  await noticesGone(page);
  await page.getByRole("button", { name: en["canvas.addTarget"] }).click();
}
const toast = (text: string | RegExp) => page.locator("[data-sonner-toast]", { hasText: text }).first().waitFor();
const row = (label: string): Locator => page.locator(".vlx-target-row", { has: page.locator(".vlx-target-label", { hasText: label }) });

const dismissToasts = () => clearNotices(page);

// Presses Sync now on a target's row and waits for the answer. A sync asked for while the
// pull-request side reads in the background is refused with "retry in a moment": it is
// pressed again, as the notice tells a user to. The row may be drawn again as the poller's
// pass is reported, taking a press with it: it is pressed, while enabled, until the page
// has asked for the sync. A run answers once it is over, and comes after any pass of the
// poller's over the target; on a loaded machine that can take longer than a fixed wait.
async function syncNow(label: string, press = (button: Locator) => button.click()): Promise<void> {
  const button = row(label).getByRole("button", { name: en["sync.target.syncNow"] });
  const calls = commandCalls(page, "sync_target");
  await askedAgainWhileBusy(
    async (attempt) => {
      const answered = page
        .waitForResponse((response) => new URL(response.url()).pathname === "/ipc/sync_target", { timeout: 120_000 })
        .catch(() => null);
      await expect
        .poll(async () => {
          if (calls.made() < attempt && (await button.isEnabled())) await press(button);
          return calls.made();
        }, { timeout: 60_000 })
        .toBeGreaterThanOrEqual(attempt);
      const answer = await answered;
      expect(answer, "Sync now was not answered").not.toBeNull();
      return answer!;
    },
    async (answer) => answer.status() !== 200 && (await answer.text()).includes(SYNC_BUSY),
  );
}

beforeAll(async () => {
  bridge = await startBridge({ uiPrefs: ENGLISH, ownershipNoticePending: true });
  alpha = join(bridge.home, "alpha");
  beta = join(bridge.home, "beta");
  for (const folder of [alpha, beta, join(bridge.home, MARKUP)]) mkdirSync(folder);
  clone = fixtureClone(bridge.home, FILES);
  await bridge.select(clone);
  page = await bridge.open();
  page.on("dialog", (dialog) => {
    dialogs.push(dialog.message());
    void dialog.dismiss();
  });
});
afterAll(async () => {
  await bridge?.stop();
  await closeBrowser();
});

describe("sync targets from the ownership notice to the activity log", () => {
  it("the notice names the removed memory, ignores Escape and outside clicks, and goes for good with Got it", async () => {
    const notice = page.getByRole("alertdialog", { name: en["ownershipNotice.title"] });
    await notice.waitFor({ timeout: 30_000 });
    await expect(notice.textContent()).resolves.toContain("removed 1 memory");
    await page.keyboard.press("Escape");
    await page.mouse.click(5, 400);
    await page.waitForTimeout(300);
    expect(await notice.isVisible()).toBe(true);
    await notice.getByRole("button", { name: en["ownershipNotice.accept"] }).click();
    await notice.waitFor({ state: "detached" });
    const flags = JSON.parse(readFileSync(join(bridge.profileFolder, "integration-flags.json"), "utf8")) as Record<string, unknown>;
    expect(flags.ownership_notice_seen).toBe(true);
  });

  it("adds alpha to tools, syncs it, and the activity tells what happened", async () => {
    await goTo(contextRoute("tools"));
    await page.getByText(en["canvas.noTargetsConfigured"]).waitFor();
    await bridge.queuePick(alpha);
    await addTarget();
    await toast(en["canvas.targetAdded"]);
    // Without values their zone is only as high as its note; the targets take the rest.
    const zones = page.locator(".vlx-structured-editor > .vlx-zone");
    const [values, targets] = [(await zones.nth(0).boundingBox())!, (await zones.nth(1).boundingBox())!];
    expect(values.height).toBeLessThan(120);
    expect(targets.y).toBeLessThan(values.y + 120);
    await syncNow("alpha");
    await toast(/Synced alpha: \d+ cop(y|ies) written, \d+ in place/);
    expect(existsSync(join(alpha, SKILL_COPY))).toBe(true);
    await openActivity(page);
    const activity = page.locator(".vlx-activity-body");
    await activity.getByText('Pushed skill "lint" to alpha (Claude)').first().waitFor();
    await activity.getByText(/^Pushed skill "lint" to alpha \((Codex|Antigravity)\)$/).first().waitFor();
    await activity.getByText("Initial sync complete for alpha").waitFor();
    await activity.getByText(/^Memory removed from VelData, its body was only the @AGENTS\.md link: /).waitFor();
  });

  it("a folder in the skill's place fails the sync until it goes", async () => {
    await dismissToasts();
    folderInPlaceOf(join(alpha, SKILL_COPY));
    await syncNow("alpha");
    await toast(/Synced alpha: .*\d+ cop(y|ies) failed/);
    await page.locator(".vlx-activity-body").getByText(/^Push of skill "lint" to alpha \((Codex|Antigravity)\) failed$/).first().waitFor();
    await page.getByRole("button", { name: en["sync.targets.toggleAria"] }).click();
    await page.locator(".vlx-targets-summary", { hasText: "1 with failed copies" }).waitFor();
    await page.getByRole("button", { name: en["sync.targets.toggleAria"] }).click();

    await goTo("/dashboard/skill");
    const card = page.locator(".vlx-card", { hasText: "lint" });
    await card.locator('.vlx-sync-badge[data-state="failed"]', { hasText: "Failed" }).waitFor();

    rmSync(join(alpha, SKILL_COPY), { recursive: true });
    await goTo(contextRoute("tools"));
    await dismissToasts();
    await syncNow("alpha");
    await toast(/Synced alpha: \d+ cop(y|ies) written, \d+ in place/);
    expect(await page.locator(".vlx-targets-summary").count()).toBe(0);
    await goTo("/dashboard/skill");
    await card.locator('.vlx-sync-badge[data-state="synced"]').waitFor();
  });

  it("notices leave every button of the page clear with the targets low in a 1280 × 800 and a 1400 × 900 window", async () => {
    // With values, the targets take the lower part of the editor, where notices show.
    const values = join(clone, "contexts/tools/values.yaml");
    const viewport = page.viewportSize()!;
    await goTo("/dashboard/skill");
    writeFileSync(values, "slug: tools\ntitle: Tools\nvalues:\n- key: region\n  type: scalar\n  value: north\n- key: owner\n  type: scalar\n  value: ops\n");
    for (const size of [{ width: 1280, height: 800 }, { width: 1400, height: 900 }]) {
      await page.setViewportSize(size);
      await goTo(contextRoute("tools"));
      await page.locator("[data-value-row-id]").first().waitFor();
      await dismissToasts();
      await noticesGone(page);
      await syncNow("alpha");
      // The first notice is held under the pointer, the next syncs start without moving it.
      for (let shown = 1; shown < 3; shown++) {
        await page.locator("[data-sonner-toast]", { hasText: "Synced alpha" }).nth(shown - 1).hover();
        await syncNow("alpha", (button) => button.dispatchEvent("click"));
      }
      await noticesClearOf(page, ".vlx-route", 3);
      await dismissToasts();
    }
    await page.setViewportSize(viewport);
    await goTo("/dashboard/skill");
    writeFileSync(values, FILES["contexts/tools/values.yaml"]);
  });

  it("a source the sync refuses shows why on its card and the context's card, and Sync now reports a partial result", async () => {
    const refused = join(clone, "contexts/tools/commands/nodesc.md");
    mkdirSync(join(clone, "contexts/tools/commands"), { recursive: true });
    writeFileSync(refused, "---\nargument-hint: x\n---\nRun\n");
    await goTo(contextRoute("tools"));
    await dismissToasts();
    await syncNow("alpha");
    await toast("1 source not deployable");
    await page.locator("[data-sonner-toast]", { hasText: "missing field `description`" }).first().waitFor();
    await page.locator(".vlx-activity-body").getByText('command "nodesc" is not deployable to alpha (Claude)').first().waitFor();
    expect(existsSync(join(alpha, ".claude/commands/nodesc.md"))).toBe(false);

    await goTo("/dashboard/command");
    const card = page.locator(".vlx-card", { hasText: "nodesc" });
    const badge = card.locator('.vlx-sync-badge[data-state="not_deployable"]');
    await badge.waitFor();
    await badge.hover();
    await page.getByText(/^Not deployable: .*missing field `description`/).first().waitFor();
    await goTo("/dashboard/context");
    await page.locator('.vlx-card[data-context="tools"] .vlx-sync-badge[data-state="not_deployable"]', { hasText: "1" }).waitFor();

    rmSync(refused);
    await goTo(contextRoute("tools"));
    await dismissToasts();
  });

  it("a copy edited in the target is kept as a backup that the notice and the activity name", async () => {
    await goTo(contextRoute("tools"));
    const copy = join(alpha, ".claude/skills/lint/SKILL.md");
    const notices = await recordNotices(page);
    writeFileSync(copy, "edited in the target\n");
    // The poller may restore the copy before the press, and its notice then lies over the
    // button: the press goes to the button itself, and either run keeps the backup.
    await syncNow("alpha", (button) => button.dispatchEvent("click"));
    const backup = `${copy}.veltrix-backup`;
    // The page shows the answer once it has read it, which can come after the network's end
    // of the call; every notice shown is named if its answer is not.
    await expect
      .poll(notices, { timeout: 30_000 })
      .toEqual(expect.arrayContaining([expect.stringContaining("Synced alpha: ")]));
    await expect.poll(async () => (await notices()).some((text) => text.includes(`kept as ${backup}`)), { timeout: 30_000 }).toBe(true);
    const activity = page.locator(".vlx-activity-body");
    await activity.getByText('Restored skill "lint" in alpha (Claude); the changed copy is kept beside it').first().waitFor();
    await activity.getByText(backup).first().waitFor();
    expect(readFileSync(backup, "utf8")).toBe("edited in the target\n");
    expect(readFileSync(copy, "utf8")).toBe(FILES["contexts/tools/skills/lint/SKILL.md"]);
    await dismissToasts();
  }, 180_000);

  it("refuses a folder twice, across contexts, a file, and offers no Add target on the global page", async () => {
    await goTo(contextRoute("tools"));
    await dismissToasts();
    await bridge.queuePick(alpha);
    await addTarget();
    await toast(en["sync.duplicateTargetOfThisContext"]);

    await goTo(contextRoute("docs"));
    await page.getByText(en["canvas.noTargetsConfigured"]).waitFor();
    await bridge.queuePick(alpha);
    await addTarget();
    await toast("That folder is already a sync target of the tools context");
    const file = join(bridge.home, "notes.txt");
    writeFileSync(file, "not a folder\n");
    await bridge.queuePick(file);
    await addTarget();
    await toast("Failed to add target: target path is not a directory");
    expect(await page.locator(".vlx-target-row").count()).toBe(0);

    await goTo("/context/global");
    await page.getByRole("region", { name: en["canvas.zDestinos"] }).waitFor();
    expect(await page.getByRole("button", { name: en["canvas.addTarget"] }).count()).toBe(0);
  });

  it("a broken targets file shows the load failure, and Retry after the repair lists the targets", async () => {
    const file = join(bridge.profileFolder, "sync-targets.json");
    const saved = readFileSync(file, "utf8");
    rmSync(file);
    mkdirSync(file);
    await page.reload();
    await goTo(contextRoute("tools"));
    await page.getByText(en["sync.targets.loadFailed"]).waitFor();
    rmSync(file, { recursive: true });
    writeFileSync(file, saved);
    await page.getByRole("button", { name: en["wizard.retry"] }).click();
    await row("alpha").waitFor();
  });

  it("pauses a row and all sync, keeps the titlebar's pause over a reload, reconfigures to beta and unlinks", async () => {
    await dismissToasts();
    await row("alpha").getByRole("button", { name: en["sync.target.pause"], exact: true }).click();
    await row("alpha").getByRole("button", { name: en["sync.target.paused"], exact: true }).waitFor();
    expect(await row("alpha").evaluate((element) => getComputedStyle(element).opacity)).toBe("0.6");

    await page.getByRole("button", { name: en["sync.global.pauseAria"] }).click();
    await row("alpha").getByRole("button", { name: en["sync.target.pausedAll"], exact: true }).waitFor();
    expect(await row("alpha").getByRole("button", { name: en["sync.target.syncNow"] }).isDisabled()).toBe(true);
    const resume = page.getByRole("button", { name: en["sync.global.resumeAria"] });
    await expect(resume.getAttribute("title")).resolves.toBe(en["sync.global.pausedTitle"]);
    await page.reload();
    await expect(page.getByRole("button", { name: en["sync.global.resumeAria"] }).getAttribute("title")).resolves.toBe(
      en["sync.global.pausedTitle"],
    );
    await page.getByRole("button", { name: en["sync.global.resumeAria"] }).click();
    await page.getByRole("button", { name: en["sync.global.pauseAria"] }).waitFor();

    await goTo(contextRoute("tools"));
    await bridge.queuePick(beta);
    await noticesGone(page);
    await row("alpha").getByRole("button", { name: en["sync.target.menuAria"] }).click();
    await page.getByRole("menuitem", { name: en["sync.target.reconfigurePath"] }).click();
    await toast(en["sync.target.pathUpdated"]);
    await row("beta").waitFor();
    await syncNow("beta");
    await toast(/Synced beta: \d+ cop(y|ies) written, \d+ in place/);
    expect(existsSync(join(beta, SKILL_COPY))).toBe(true);

    await noticesGone(page);
    await row("beta").getByRole("button", { name: en["sync.target.menuAria"] }).click();
    await page.getByRole("menuitem", { name: en["sync.target.remove"] }).click();
    const confirm = page.getByRole("alertdialog", { name: en["sync.target.removeTitle"] });
    await expect(confirm.textContent()).resolves.toContain(`(${beta})`);
    await confirm.getByRole("button", { name: en["sync.target.removeConfirm"] }).click();
    await toast(en["sync.target.removed"]);
    await page.getByText(en["canvas.noTargetsConfigured"]).waitFor();
    expect(existsSync(join(beta, SKILL_COPY))).toBe(true);
  });

  it("clears the activity after asking", async () => {
    await openActivity(page);
    await page.getByRole("button", { name: en["sync.clear"], exact: true }).click();
    const confirm = page.getByRole("alertdialog", { name: en["sync.clearActivityTitle"] });
    await confirm.getByRole("button", { name: en["sync.clear"] }).click();
    await page.getByText(en["sync.noActivity"]).waitFor();
  });

  it("a folder named like markup shows its name as text and runs nothing", async () => {
    await bridge.queuePick(join(bridge.home, MARKUP));
    await addTarget();
    await toast(en["canvas.targetAdded"]);
    await expect(row(MARKUP).locator(".vlx-target-label").textContent()).resolves.toBe(MARKUP);
    expect(await page.locator(".vlx-targets-panel img").count()).toBe(0);
    expect(dialogs).toEqual([]);
  });
});
