import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import type { Locator, Page } from "playwright-core";
import { en } from "../src/catalogue/en";
import { askedAgainWhileBusy, type Bridge, clearNotices, closeBrowser, commandCalls, ENGLISH, inWorkspace, passingNoticeLived, startBridge } from "./bridge";
import { FIXTURE_FILES, fixtureClone } from "./fixture-clone";
import { focus, previewDialog, replaceIn, shownAfterFocus, teammateEdits as editsOf, teammatePushes as pushesOf } from "./teammate";

// Presses Revert everything until the page answers with something else than the refusal a
// revert meets while the pull-request side reads in the background (a fetch, the first
// tick of a page just opened): "Try again in a moment". `answered` is what the revert ends in.
async function revertEverything(page: Page, dialog: Locator, answered: Locator): Promise<void> {
  const busy = page.locator("[data-sonner-toast]", { hasText: en["pr.revertAlreadyRunning"] });
  await askedAgainWhileBusy(
    async (attempt) => {
      if (attempt > 1) {
        await clearNotices(page);
        await busy.first().waitFor({ state: "detached", timeout: 15_000 });
      }
      await dialog.getByRole("button", { name: en["pr.revertEverything"] }).click();
      await answered.or(busy).first().waitFor({ timeout: 30_000 });
    },
    async () => (await answered.count()) === 0,
  );
}

// Catching up with main and reverting to it, against the real core, its poller and the
// hosting stand-in: a teammate pushes to the clone's bare repository and a focus wakes
// the poller. The pages read English.

let bridge: Bridge;
let clone: string;

async function mounted(edit: (clone: string) => void = () => {}, files = FIXTURE_FILES): Promise<void> {
  bridge = await startBridge({ uiPrefs: ENGLISH });
  clone = fixtureClone(bridge.home, files);
  execFileSync("git", ["-C", clone, "config", "user.name", "Ann"]);
  execFileSync("git", ["-C", clone, "config", "user.email", "ann@example.test"]);
  edit(clone);
  await bridge.select(clone);
}

afterEach(async () => {
  await bridge.stop();
  await closeBrowser();
});

const REVIEW = "prompts/review.md";
const read = (path: string) => readFileSync(join(clone, path), "utf8");
const write = (path: string, text: string) => writeFileSync(join(clone, path), text);
const teammatePushes = (change: (folder: string) => void, summary: string) => pushesOf(bridge, change, summary);
const teammateEdits = (path: string, from: string, to: string, summary?: string) => editsOf(bridge, path, from, to, summary);

// Both change the same line of the review prompt; the pull leaves markers in it and opens
// the conflict editor.
async function pullIntoConflictEditor(path = REVIEW, files = FIXTURE_FILES) {
  await mounted(() => write(path, replaceIn(read(path), "with care", "with my care")), files);
  const page = await bridge.open();
  await inWorkspace(page);
  teammateEdits(path, "with care", "with their care");
  const dialog = previewDialog(page);
  await shownAfterFocus(page, dialog, 60_000);
  await dialog.getByRole("button", { name: en["pr.pull"], exact: true }).click();
  const editor = page.getByRole("dialog", { name: en["pr.resolveMergeConflict"] });
  await editor.waitFor({ timeout: 60_000 });
  return { page, editor };
}

describe("the pull of main", () => {
  it("pulls a change to a file nobody edited without a click", async () => {
    await mounted();
    const page = await bridge.open();
    await inWorkspace(page);
    const sha = teammateEdits("prompts/idea.md", "Later.", "Sooner.");
    await focus(page);
    await page.getByText("Pulled main · 0 PRs synced").waitFor({ timeout: 60_000 });
    expect(read("prompts/idea.md")).toContain("Sooner.");
    expect(execFileSync("git", ["-C", clone, "rev-parse", "HEAD"], { encoding: "utf8" }).trim()).toBe(sha);
    await expect.poll(() => page.getByRole("button", { name: /review and pull/ }).count(), { timeout: 15_000 }).toBe(0);
  });

  it("opens the preview for a file both changed, which the pill reopens, and merges both", async () => {
    await mounted((clone) => write(REVIEW, replaceIn(read(REVIEW), "with care", "with great care")));
    const page = await bridge.open();
    await inWorkspace(page);
    const sha = teammateEdits(REVIEW, "description: Reviews a change before it merges", "description: Reviews every change before it merges", "Sharpen the review");
    const dialog = previewDialog(page);
    await shownAfterFocus(page, dialog, 60_000);
    await dialog.getByRole("button", { name: en["common.cancel"] }).click();
    const pill = page.getByRole("button", { name: "1 file changed on main since your last pull · review and pull" });
    await pill.click();
    const conflicts = dialog.getByRole("region", { name: en["pr.bucketConflicts"] });
    await conflicts.getByText(REVIEW).waitFor();
    await conflicts.getByRole("button", { name: en["pr.keepMine"] }).waitFor();
    await dialog.getByText(sha.slice(0, 7), { exact: true }).waitFor();
    await dialog.getByText("Sharpen the review").waitFor();
    await dialog.getByText("Bo", { exact: true }).waitFor();
    await dialog.getByRole("button", { name: en["pr.pull"], exact: true }).click();
    await page.getByText("Pulled main · 0 PRs synced").waitFor({ timeout: 60_000 });
    const merged = read(REVIEW);
    expect(merged).toContain("with great care");
    expect(merged).toContain("Reviews every change");
  });

  // A set of edits an earlier pull could not put back blocks every pull; the user is told
  // where it is and what to do, until they dismiss it.
  it("names the folder of edits an earlier pull kept, and the steps, on a pull the user asks for", async () => {
    await mounted((clone) => write(REVIEW, replaceIn(read(REVIEW), "with care", "with great care")));
    const kept = join(bridge.home, "state", "com.veltrix.app", "pull-kept", "20260101T000000Z");
    mkdirSync(join(kept, "prompts"), { recursive: true });
    writeFileSync(join(kept, REVIEW), "an edit an earlier pull kept\n");
    const page = await bridge.open();
    await inWorkspace(page);
    teammateEdits(REVIEW, "description: Reviews a change before it merges", "description: Reviews every change before it merges");
    const dialog = previewDialog(page);
    await shownAfterFocus(page, dialog, 60_000);
    await dialog.getByRole("button", { name: en["pr.pull"], exact: true }).click();
    const notice = page.locator("[data-sonner-toast]", { hasText: en["pr.pullEditsKeptTitle"] });
    await notice.waitFor({ timeout: 60_000 });
    await notice.getByText(kept, { exact: false }).waitFor();
    await notice.getByText(en["pr.pullEditsKeptSteps"], { exact: false }).waitFor();
    expect(read(REVIEW)).toContain("with great care");
    expect(read(REVIEW)).not.toContain("Reviews every change");
    // Still there after a passing notice has gone: it waits to be dismissed.
    await passingNoticeLived(page);
    expect(await notice.count()).toBe(1);
    // Its own waits for the pull add up to more than a case's minute on a loaded machine.
  }, 120_000);

  it("counts only the user's own edit while main's newer change is fetched but not pulled", async () => {
    // No poller: nothing pulls what the fetch below brings.
    bridge = await startBridge({ uiPrefs: ENGLISH, prPoller: false });
    clone = fixtureClone(bridge.home, FIXTURE_FILES);
    write(REVIEW, replaceIn(read(REVIEW), "with care", "with great care"));
    await bridge.select(clone);
    teammatePushes((folder) => {
      const idea = join(folder, "prompts/idea.md");
      writeFileSync(idea, replaceIn(readFileSync(idea, "utf8"), "Later.", "Sooner."));
    }, "Main moves on");
    execFileSync("git", ["-C", clone, "fetch", "--quiet", join(bridge.home, "veldata.git"), "+main:refs/remotes/origin/main"]);
    const page = await bridge.open();
    await inWorkspace(page);
    const pill = (count: number) => page.getByRole("button", { name: `${en["pr.createPr"]} ${en["pr.dirtyBadge"].replace("{count}", String(count))}` });
    await pill(1).waitFor({ timeout: 30_000 });
    expect(read("prompts/idea.md")).toContain("Later.");
    const ahead = JSON.parse((await bridge.command("list_publishable_ids")).body);
    expect(ahead).toEqual([{ kind: "prompt", slug: "review" }]);
  });

  it("saves the resolution of a command without a description, and its markers go", async () => {
    const PLAIN = "contexts/shop/commands/plain.md";
    const { editor } = await pullIntoConflictEditor(PLAIN, { ...FIXTURE_FILES, [PLAIN]: "---\nargument-hint: <target>\n---\n\nRun it with care.\n" });
    await editor.getByRole("button", { name: en["pr.useMine"] }).click();
    await editor.getByText(en["pr.allConflictsResolved"]).waitFor();
    await editor.getByRole("button", { name: en["pr.saveAndContinue"] }).click();
    await editor.waitFor({ state: "detached", timeout: 30_000 });
    expect(read(PLAIN)).toBe("---\nargument-hint: <target>\n---\n\nRun it with my care.\n");
  });

  it("takes main's version of one conflicting file and merges the other", async () => {
    const WELCOME = "contents/welcome.md";
    await mounted((clone) => {
      write(REVIEW, replaceIn(read(REVIEW), "with care", "with great care"));
      write(WELCOME, replaceIn(read(WELCOME), "Hello, zyzzyva.", "Hello, zyzzyva!"));
    });
    const page = await bridge.open();
    await inWorkspace(page);
    teammatePushes((folder) => {
      for (const [path, from, to] of [
        [REVIEW, "title: Code review", "title: Careful code review"],
        [WELCOME, "title: Welcome", "title: Welcome aboard"],
      ]) {
        writeFileSync(join(folder, path), replaceIn(readFileSync(join(folder, path), "utf8"), from, to));
      }
    }, "Retitle two files");
    const dialog = previewDialog(page);
    await shownAfterFocus(page, dialog, 60_000);
    const row = dialog.locator(".vlx-pull-row", { hasText: WELCOME });
    await row.getByRole("button", { name: en["pr.keepMine"] }).click();
    await row.getByRole("button", { name: en["pr.takeMain"] }).waitFor();
    await dialog.getByRole("button", { name: en["pr.pull"], exact: true }).click();
    await page.getByText("Pulled main · 0 PRs synced").waitFor({ timeout: 60_000 });
    expect(read(WELCOME)).toContain("Hello, zyzzyva.");
    expect(read(WELCOME)).toContain("Welcome aboard");
    expect(read(REVIEW)).toContain("with great care");
    expect(read(REVIEW)).toContain("Careful code review");
  });

  it("opens the conflict editor on overlapping edits and empties the panel once resolved", async () => {
    const { page, editor } = await pullIntoConflictEditor();
    // The open dialog hides the rest of the page from the accessibility tree.
    const panel = page.locator(".vlx-forced-panel");
    await panel.getByText(REVIEW).waitFor();
    await editor.getByRole("button", { name: en["pr.useMine"] }).click();
    await editor.getByText(en["pr.allConflictsResolved"]).waitFor();
    await editor.getByRole("button", { name: en["pr.saveAndContinue"] }).click();
    await page.getByText(`Resolved ${REVIEW}`).waitFor({ timeout: 30_000 });
    expect(read(REVIEW)).toContain("with my care");
    expect(read(REVIEW)).not.toContain("<<<<<<<");
    await panel.waitFor({ state: "detached", timeout: 30_000 });
  });

  it("keeps a marker file whose resolution leaves invalid front matter in the panel", async () => {
    const { page, editor } = await pullIntoConflictEditor();
    await editor.getByRole("button", { name: en["pr.useMine"] }).click();
    // The result loses its title: no markers are left, the front matter is still invalid.
    await editor.locator(".vlx-conflict-result .monaco-editor").click();
    await page.keyboard.press("Control+a");
    await page.keyboard.insertText('---\nslug: review\ntitle: ""\ndescription: Reviews\n---\n\nBody.\n');
    await editor.getByText(en["pr.allConflictsResolved"]).waitFor();
    await editor.getByRole("button", { name: en["pr.saveAndContinue"] }).click();
    await page.getByText("Markers cleared, but the file is still invalid. Open it in the editor.").waitFor({ timeout: 30_000 });
    await editor.waitFor({ state: "detached" });
    await page.getByRole("complementary", { name: en["pr.forcedResolution"] }).getByText(REVIEW).waitFor({ timeout: 30_000 });
  });

  it("asks about the open artifact's unsaved edits, and Save & pull saves, then pulls", async () => {
    const MEMORY = "contexts/global/memories/AGENTS.md";
    await mounted();
    const key = JSON.stringify({ kind: "memory", context: { kind: "global" }, subpath: "" });
    const page = await bridge.open(`/editor/${encodeURIComponent(key)}`);
    await inWorkspace(page);
    await page.locator(".monaco-editor .view-lines").first().click({ timeout: 30_000 });
    await page.keyboard.press("Control+End");
    await page.keyboard.type("Be brief.");
    await page.getByRole("img", { name: en["chrome.unsavedChanges"] }).waitFor();
    teammateEdits(MEMORY, "# Team memory", "# Our team memory");
    const dialog = previewDialog(page);
    await shownAfterFocus(page, dialog, 60_000);
    await dialog.getByRole("button", { name: en["pr.pull"], exact: true }).click();
    await dialog.getByText(en["pr.dirtyGateNotice"]).waitFor();
    await dialog.getByRole("button", { name: en["pr.saveAndPull"] }).click();
    await page.getByText("Pulled main · 0 PRs synced").waitFor({ timeout: 60_000 });
    const merged = read(MEMORY);
    expect(merged).toContain("Be brief.");
    expect(merged).toContain("# Our team memory");
  });

  it("shows the local commits that block a pull until a reset clears them", async () => {
    await mounted();
    const page = await bridge.open();
    await inWorkspace(page);
    write("prompts/idea.md", replaceIn(read("prompts/idea.md"), "Later.", "Mine."));
    execFileSync("git", ["-C", clone, "commit", "--quiet", "-am", "A local commit"]);
    teammateEdits("contents/welcome.md", "Hello, zyzzyva.", "Hi, zyzzyva.");
    const dialog = page.getByRole("alertdialog", { name: "1 local commit blocks the pull" });
    await shownAfterFocus(page, dialog, 60_000);
    await page.keyboard.press("Escape");
    await dialog.waitFor();
    execFileSync("git", ["-C", clone, "reset", "--quiet", "--keep", "origin/main"]);
    await dialog.getByRole("button", { name: en["pr.retry"] }).click();
    await dialog.waitFor({ state: "detached", timeout: 30_000 });
    // The reset brought main's commit along, so nothing is left to pull or to block: the
    // page reads how far main is ahead again on the focus, and a pull it starts on that
    // answer finds nothing to bring once its preview has been answered.
    const behind = commandCalls(page, "pr_behind_main");
    const preview = commandCalls(page, "pr_pull_preview");
    await focus(page);
    await behind.settled();
    if (preview.made() > 0) await preview.settled();
    expect(await dialog.count()).toBe(0);
    expect(read("contents/welcome.md")).toContain("Hi, zyzzyva.");
  });
});

async function promptCard(page: Page, title: string) {
  await inWorkspace(page);
  await page.getByRole("button", { name: "Prompts", exact: true }).click();
  await page.getByRole("button", { name: en["dashboard.expandAll"] }).click();
  const card = page.locator(".vlx-card", { hasText: title });
  await card.waitFor();
  return card;
}

describe("the reverts to main", () => {
  it("reverts a modified prompt from its card's menu", async () => {
    await mounted((clone) => write(REVIEW, replaceIn(read(REVIEW), "with care", "with great care")));
    const original = execFileSync("git", ["-C", clone, "show", `origin/main:${REVIEW}`], { encoding: "utf8" });
    const page = await bridge.open();
    const card = await promptCard(page, "Code review");
    await card.getByText(en["pr.label.dirty"]).waitFor({ timeout: 30_000 });
    await card.getByRole("button", { name: en["chrome.artifactActions"] }).click();
    await page.getByRole("menuitem", { name: en["chrome.menuRevertToMain"] }).click();
    const dialog = page.getByRole("alertdialog", { name: "Revert prompt review to main?" });
    await dialog.getByRole("button", { name: en["pr.revertToMain"] }).click();
    await page.getByText("Reverted prompt review to main").waitFor({ timeout: 30_000 });
    expect(read(REVIEW)).toBe(original);
    // A success toast times out by itself.
    await page.getByText("Reverted prompt review to main").waitFor({ state: "detached", timeout: 30_000 });
  });

  it("keeps the revert-all confirm disabled while origin/main does not resolve", async () => {
    await mounted((clone) => write(REVIEW, replaceIn(read(REVIEW), "with care", "with great care")));
    const page = await bridge.open();
    const card = await promptCard(page, "Code review");
    await card.getByText(en["pr.label.dirty"]).waitFor({ timeout: 30_000 });
    execFileSync("git", ["-C", clone, "update-ref", "-d", "refs/remotes/origin/main"]);
    await page.getByRole("button", { name: en["pr.revertAllChangesPlain"] }).click();
    const dialog = page.getByRole("alertdialog", { name: en["pr.revertChangesTitle"] });
    await dialog.getByText("origin/main is not available. Fetch main first.").waitFor({ timeout: 30_000 });
    expect(await dialog.getByRole("button", { name: en["pr.revertEverything"] }).isDisabled()).toBe(true);
  });

  it("shows a git that cannot read main's commit in the revert-all dialog, with Retry, and offers the revert once it can", async () => {
    await mounted((clone) => write(REVIEW, replaceIn(read(REVIEW), "with care", "with great care")));
    // Ahead of every other git on the bridge's PATH: fails the read of main's commit while
    // `broken` exists, else passes the call on.
    const bin = join(bridge.home, "bin");
    const broken = join(bridge.home, "git-broken");
    writeFileSync(
      join(bin, "git"),
      `#!/bin/sh\nif [ -e '${broken}' ]; then case " $* " in *" rev-parse "*origin/main*) echo 'fatal: not today' >&2; exit 128;; esac; fi\n` +
        `PATH=$(printf '%s' "$PATH" | tr ':' '\\n' | grep -vx '${bin}' | paste -sd:) exec git "$@"\n`,
      { mode: 0o755 },
    );
    const page = await bridge.open();
    const card = await promptCard(page, "Code review");
    await card.getByText(en["pr.label.dirty"]).waitFor({ timeout: 30_000 });
    writeFileSync(broken, "");
    await page.getByRole("button", { name: en["pr.revertAllChangesPlain"] }).click();
    const dialog = page.getByRole("alertdialog", { name: en["pr.revertChangesTitle"] });
    const failure = dialog.getByRole("alert").filter({ hasText: en["pr.revertOriginUnread"] });
    await failure.waitFor({ timeout: 30_000 });
    expect(await failure.textContent()).toContain("exited exit code: 128");
    expect(await failure.textContent()).not.toContain("not today");
    const confirm = dialog.getByRole("button", { name: /^Revert/ });
    expect(await confirm.isDisabled()).toBe(true);
    rmSync(broken);
    // The legacy memories are read at main's commit too: every failed read has its Retry.
    const alerts = dialog.getByRole("alert");
    // A Retry that succeeds takes its alert away, so the first one left is clicked each time.
    await expect
      .poll(
        async () => {
          const retry = alerts.getByRole("button", { name: en["pr.retry"] }).first();
          if ((await retry.count()) > 0) await retry.click({ timeout: 2_000 }).catch(() => undefined);
          return alerts.count();
        },
        { timeout: 30_000 },
      )
      .toBe(0);
    await expect.poll(() => confirm.isEnabled(), { timeout: 15_000 }).toBe(true);
  });

  it("reverts a hard-invalid edited file from its panel row, which then leaves", async () => {
    await mounted((clone) => write(REVIEW, `${read(REVIEW)}<<<<<<< main\nA\n=======\nB\n>>>>>>> mine\n`));
    const original = execFileSync("git", ["-C", clone, "show", `origin/main:${REVIEW}`], { encoding: "utf8" });
    const page = await bridge.open();
    await inWorkspace(page);
    const panel = page.getByRole("complementary", { name: en["pr.forcedResolution"] });
    await panel.getByText(REVIEW).waitFor({ timeout: 30_000 });
    await panel.getByRole("button", { name: en["pr.revertToMain"] }).click();
    await panel.waitFor({ state: "detached", timeout: 30_000 });
    expect(read(REVIEW)).toBe(original);
  });

  it("restores a renamed prompt from the pill's rename row and opens the old one", async () => {
    await mounted();
    await inWorkspace(await bridge.open());
    const rename = () => bridge.command("rename", { id: { kind: "prompt", slug: "review" }, newSlug: "review-two" });
    await expect.poll(async () => (await rename()).body, { timeout: 30_000 }).toContain("applied");
    const newKey = JSON.stringify({ kind: "prompt", slug: "review-two" });
    const oldKey = JSON.stringify({ kind: "prompt", slug: "review" });
    const page = await bridge.open(`/editor/${encodeURIComponent(newKey)}`);
    await inWorkspace(page);
    await page.getByRole("button", { name: en["pr.revertAllChangesPlain"] }).click({ timeout: 30_000 });
    const dialog = page.getByRole("alertdialog", { name: en["pr.revertChangesTitle"] });
    await dialog.getByText("prompts/review.md → prompts/review-two.md").waitFor({ timeout: 30_000 });
    await revertEverything(page, dialog, page.getByText("Reverted 1 file to main"));
    await page.getByText("Reverted 1 file to main").waitFor({ timeout: 30_000 });
    await expect.poll(() => decodeURIComponent(page.url()), { timeout: 15_000 }).toContain(`/editor/${oldKey}`);
    expect(read(REVIEW)).toContain("title: Code review");
  });

  it("keeps only the row a folder blocks selected after a partial revert", async () => {
    await mounted((clone) => {
      write("prompts/idea.md", replaceIn(read("prompts/idea.md"), "Later.", "Sooner."));
      rmSync(join(clone, REVIEW));
      mkdirSync(join(clone, REVIEW));
      writeFileSync(join(clone, REVIEW, "inside.txt"), "in the way\n");
    });
    const page = await bridge.open();
    await inWorkspace(page);
    await page.getByRole("button", { name: en["pr.revertAllChangesPlain"] }).click({ timeout: 30_000 });
    const dialog = page.getByRole("alertdialog", { name: en["pr.revertChangesTitle"] });
    await dialog.getByText("2 of 2 selected").waitFor({ timeout: 30_000 });
    await revertEverything(page, dialog, page.getByText("Reverted 1 of 2; 1 failed"));
    await page.getByText("Reverted 1 of 2; 1 failed").waitFor({ timeout: 30_000 });
    await dialog.getByText("1 of 1 selected").waitFor({ timeout: 30_000 });
    expect(await dialog.getByRole("checkbox", { name: REVIEW }).getAttribute("aria-checked")).toBe("true");
    expect(read("prompts/idea.md")).toContain("Later.");
  });

  it("reverts a context's diverging workflow type and origins in the one batch of its revert", async () => {
    const TYPE = "contexts/shop/workflow-type.json";
    const ORIGINS = "contexts/shop/origins.yaml";
    const files = {
      ...FIXTURE_FILES,
      [TYPE]: '{"id":"shop","name":"Shop flow"}\n',
      [ORIGINS]: "match_origins:\n  - https://git.example.test/shop.git\n",
    };
    await mounted((clone) => {
      write(TYPE, '{"id":"shop","name":"Another flow"}\n');
      write(ORIGINS, "match_origins:\n  - https://git.example.test/other.git\n");
    }, files);
    const batches: string[] = [];
    const page = await bridge.open("/", async (page) => {
      page.on("request", (request) => {
        if (request.url().includes("/ipc/pr_revert_to_main_batch")) batches.push(request.postData() ?? "");
      });
    });
    await inWorkspace(page);
    await page.getByRole("button", { name: "Contexts", exact: true }).click();
    await page.getByRole("button", { name: en["dashboard.expandAll"] }).click();
    const card = page.locator(".vlx-card", { hasText: "Shop" }).first();
    await card.getByRole("button", { name: en["chrome.artifactActions"] }).click({ timeout: 30_000 });
    await page.getByRole("menuitem", { name: en["chrome.menuRevertToMain"] }).click();
    const dialog = page.getByRole("alertdialog", { name: "Revert context shop to main?" });
    await dialog.getByText(en["pr.revertContextBody"]).waitFor({ timeout: 30_000 });
    await dialog.getByRole("button", { name: en["pr.revertToMain"] }).click();
    await page.getByText("Reverted context shop to main").waitFor({ timeout: 30_000 });
    expect(read(TYPE)).toBe(files[TYPE]);
    expect(read(ORIGINS)).toBe(files[ORIGINS]);
    expect(batches).toHaveLength(1);
    expect(batches[0]).toContain(TYPE);
    expect(batches[0]).toContain(ORIGINS);
  });
});
