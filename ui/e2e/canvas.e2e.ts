import { existsSync, readFileSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { en } from "../src/catalogue/en";
import { editorText, typeAtEnd } from "./text-editor";
import { type Bridge, closeBrowser, ENGLISH, noticesClearOf, pastOwnWrites, startBridge } from "./bridge";
import { CANVAS_FILES, fixtureClone } from "./fixture-clone";

// The canvas on the memory editor, over a real clone: saving, leaving with edits, changes
// made on disk, problems, the file actions, a clone that goes away, the divider.
const ROOT = { kind: "memory", context: { kind: "global" }, subpath: "" };
const SUB = { kind: "memory", context: { kind: "global" }, subpath: "team/notes" };
const BROKEN = { kind: "memory", context: { kind: "named", slug: "shop" }, subpath: "" };
const route = (id: object) => `/editor/${encodeURIComponent(JSON.stringify(id))}`;

let bridge: Bridge;
let page: Page;
let clone: string;
let memoryFile: string;
const ipcCalls: string[] = [];

const unsavedDot = () => page.getByRole("img", { name: en["chrome.unsavedChanges"] });

async function openMemory(id: object = ROOT): Promise<void> {
  await page.evaluate((target) => (window.location.hash = target), route(id));
  await page.locator(".monaco-editor").first().waitFor({ timeout: 30_000 });
}

// At 1280 × 800 a comparison shows the whole of both sides, the changed line of each and
// every button of its dialog inside the window.
async function comparisonInWindow(changed: { original: string; modified: string }, buttons: string[]): Promise<void> {
  const dialog = page.getByRole("dialog");
  const parts = [
    dialog.locator(".editor.original"),
    dialog.locator(".editor.modified"),
    dialog.locator(".editor.original").getByText(changed.original),
    dialog.locator(".editor.modified").getByText(changed.modified),
    ...buttons.map((name) => dialog.locator(".vlx-dialog-footer").getByRole("button", { name, exact: true })),
  ];
  const inWindow = async () => {
    for (const part of parts) {
      const box = await part.boundingBox();
      if (box === null || box.width === 0 || box.x < 0 || box.y < 0 || box.x + box.width > 1280 || box.y + box.height > 800) return false;
    }
    return true;
  };
  await expect.poll(inWindow, { timeout: 15_000 }).toBe(true);
}

// A change made on disk reaches the page through the application's own watcher.
async function watcherReported(shown: () => Promise<boolean>): Promise<void> {
  await expect.poll(shown, { timeout: 20_000 }).toBe(true);
}

beforeAll(async () => {
  bridge = await startBridge({ uiPrefs: ENGLISH });
  clone = fixtureClone(bridge.home, CANVAS_FILES);
  memoryFile = join(clone, "contexts/global/memories/AGENTS.md");
  await bridge.select(clone);
  page = await bridge.open("/");
  page.on("request", (request) => {
    const match = /\/ipc\/([^?]+)/.exec(request.url());
    if (match) ipcCalls.push(decodeURIComponent(match[1]));
  });
  await page.locator(".vlx-rail").waitFor({ timeout: 30_000 });
});
afterAll(async () => {
  await bridge?.stop();
  await closeBrowser();
});

describe("the memory editor", () => {
  it("shows the path of the root memory and of a sub-path's", async () => {
    await openMemory(SUB);
    await page.getByLabel("contexts/global/memories/team/notes/AGENTS.md").waitFor();
    await openMemory();
    await page.getByLabel("contexts/global/memories/AGENTS.md").waitFor();
    await expect.poll(() => editorText(page), { timeout: 20_000 }).toContain("Be kind.");
  });

  it("the idle time after the open leaves it clean, one editor on the page, and nothing to undo", async () => {
    const opened = await editorText(page);
    // The editor prepares its typing in idle time, within a second of its open.
    await page.waitForTimeout(1_500);
    expect(await page.locator(".monaco-editor").count()).toBe(1);
    await page.locator(".monaco-editor .view-lines").first().click();
    await page.keyboard.press("Control+z");
    await page.waitForTimeout(300);
    expect(await editorText(page)).toBe(opened);
    expect(await unsavedDot().count()).toBe(0);
  });

  it("typing marks it unsaved; Ctrl+S writes the file, says Saved., clears the dot and pushes the copy", async () => {
    await typeAtEnd(page, "Be brief.");
    await unsavedDot().waitFor();
    ipcCalls.length = 0;
    await page.keyboard.press("Control+s");
    await page.getByText(en["canvas.saved"], { exact: true }).waitFor();
    expect(readFileSync(memoryFile, "utf8")).toBe("# Team memory\n\nBe kind.\nBe brief.");
    // The notice and the cleared dot may be drawn a frame apart.
    await expect.poll(() => unsavedDot().count()).toBe(0);
    await expect.poll(() => ipcCalls.includes("sync_push_artifact")).toBe(true);
  });

  it("the palette's recent list shows it", async () => {
    await page.keyboard.press("Control+Period");
    await page.getByRole("option", { name: /AGENTS\.md/ }).first().waitFor();
    await page.keyboard.press("Escape");
  });

  it("leaving by the rail with edits asks to save; the page history keeps the draft; Discard drops it", async () => {
    await typeAtEnd(page, "\nDraft line.");
    await unsavedDot().waitFor();
    await page.goBack();
    await page.goForward();
    await page.locator(".monaco-editor").first().waitFor();
    await expect.poll(() => editorText(page), { timeout: 20_000 }).toContain("Draft line.");
    await page.getByRole("button", { name: "Flows", exact: true }).click();
    await page.getByText(en["chrome.navigateDirtyTitle"].replace("{name}", "AGENTS.md")).waitFor();
    await page.getByRole("button", { name: en["common.discard"] }).click();
    await page.locator('.vlx-dashboard[data-kind="flow"]').waitFor();
    await openMemory();
    expect(await editorText(page)).not.toContain("Draft line.");
    expect(await unsavedDot().count()).toBe(0);
  });
});

describe("changes made on disk", () => {
  it("a disk edit while clean reloads silently", async () => {
    await pastOwnWrites(page);
    writeFileSync(memoryFile, "# Team memory\n\nEdited outside.\n");
    await watcherReported(async () => (await editorText(page)).includes("Edited outside."));
    expect(await page.getByText(en["wizard.conflict.changedExternally"]).count()).toBe(0);
  });

  it("while dirty shows the changed banner; View diff compares disk and draft in view; Keep then Ctrl+S writes the user's text", async () => {
    await page.setViewportSize({ width: 1280, height: 800 });
    await typeAtEnd(page, "Mine.");
    await unsavedDot().waitFor();
    await pastOwnWrites(page);
    writeFileSync(memoryFile, "# Team memory\n\nTheirs.\n");
    const banner = page.getByText(en["wizard.conflict.changedExternally"]);
    await watcherReported(async () => (await banner.count()) > 0);
    await page.getByRole("button", { name: en["wizard.diff.view"], exact: true }).click();
    const dialog = page.getByRole("dialog");
    await dialog.getByText(en["wizard.conflict.compareTitle"]).waitFor();
    await dialog.locator(".editor.original").getByText("Theirs.").waitFor();
    await dialog.locator(".editor.modified").getByText("Mine.").waitFor();
    await comparisonInWindow({ original: "Theirs.", modified: "Mine." }, [
      en["common.close"],
      en["wizard.conflict.discardReload"],
      en["wizard.conflict.keepYours"],
    ]);
    await dialog.getByRole("button", { name: en["wizard.conflict.keepYours"] }).click();
    await banner.waitFor({ state: "detached" });
    await page.keyboard.press("Control+s");
    await expect.poll(() => readFileSync(memoryFile, "utf8")).toBe("# Team memory\n\nEdited outside.\nMine.");
  });

  it("Discard yours and reload shows the disk's text", async () => {
    await typeAtEnd(page, " Again.");
    await unsavedDot().waitFor();
    await pastOwnWrites(page);
    writeFileSync(memoryFile, "# Team memory\n\nDisk wins.\n");
    const banner = page.getByText(en["wizard.conflict.changedExternally"]);
    await watcherReported(async () => (await banner.count()) > 0);
    await page.getByRole("button", { name: en["wizard.conflict.discardReload"] }).click();
    await expect.poll(() => editorText(page)).toContain("Disk wins.");
    expect(await unsavedDot().count()).toBe(0);
  });

  it("a deletion shows the deleted banner and Save as new writes the file back", async () => {
    await pastOwnWrites(page);
    rmSync(memoryFile);
    const banner = page.getByText(en["wizard.conflict.deletedExternally"]);
    await watcherReported(async () => (await banner.count()) > 0);
    await page.getByRole("button", { name: en["wizard.conflict.saveAsNew"] }).click();
    await banner.waitFor({ state: "detached" });
    expect(readFileSync(memoryFile, "utf8")).toBe("# Team memory\n\nDisk wins.\n");
  });
});

describe("problems", () => {
  it("an import of itself is an error that refuses Ctrl+S; its row finds the line; fixing it saves", async () => {
    await typeAtEnd(page, "@AGENTS.md");
    await page.getByText("1 error").waitFor();
    await page.keyboard.press("Control+s");
    await page.getByText("Resolve 1 validation error before saving.").waitFor();
    expect(readFileSync(memoryFile, "utf8")).not.toContain("@AGENTS.md");
    await page.getByText("1 error").click();
    await page.getByText(en["problems.memoryImportsItself"]).click();
    // The row hands the focus to the editor two frames later, which a starved headless
    // browser may not draw in time: the import's line (the last) is reached by keyboard too.
    await page.locator(".monaco-editor .view-lines").first().click();
    await page.keyboard.press("Control+End");
    await page.keyboard.press("Home");
    await page.keyboard.type("# ");
    await page.getByText(en["problems.noProblems"]).waitFor();
    await page.keyboard.press("Control+s");
    await expect.poll(() => readFileSync(memoryFile, "utf8")).toContain("# @AGENTS.md");
  });
});

describe("the preview's file actions", () => {
  it("the diff button is off while clean; dirty, the whole file compares with the disk in view", async () => {
    await page.setViewportSize({ width: 1280, height: 800 });
    // A memory never edited here: nothing on disk or on main differs from it.
    await openMemory(SUB);
    expect(await page.getByRole("button", { name: en["wizard.diff.tooltipDisabled"] }).isDisabled()).toBe(true);
    // Opened from its dashboard, so that it is the last place a reload goes back to.
    await page.getByRole("button", { name: "AGENTS.md", exact: true }).click();
    await page.locator(".vlx-card-title", { hasText: "global / AGENTS.md" }).click();
    await page.locator(".monaco-editor").first().waitFor();
    // Saved before, it is ahead of main, so it compares while clean too.
    await page.getByRole("button", { name: en["wizard.diff.tooltip"], exact: true }).waitFor();
    await typeAtEnd(page, "\nDiffed.");
    await page.getByRole("button", { name: en["wizard.diff.tooltip"], exact: true }).click();
    await page.getByText(en["wizard.diff.menuFileDisk"]).click();
    const dialog = page.getByRole("dialog");
    await dialog.getByText(en["wizard.diff.descDisk"]).waitFor();
    await dialog.locator(".editor.modified").getByText("Diffed.").waitFor();
    await dialog.locator(".editor.original").getByText("Disk wins.").waitFor();
    await comparisonInWindow({ original: "Disk wins.", modified: "Diffed." }, [en["common.close"]]);
    await page.keyboard.press("Escape");
  });

  it("Open file location and Copy file reach the launcher and the clipboard", async () => {
    await page.getByRole("button", { name: en["blocks.openFileLocation"] }).click();
    await page.getByRole("button", { name: en["blocks.copyFileTooltip"] }).click();
    await page.getByText(en["blocks.fileCopied"]).waitFor();
    await expect.poll(() => bridge.logText()).toContain("would place on the clipboard:");
    expect(bridge.logText()).toMatch(/would (start|run) .*memories/);
  });
});

// The last place of this clone's saved navigation, or "" while none is saved.
function savedLastPlace(): string {
  const file = join(bridge.profileFolder, "navigation-preferences.json");
  if (!existsSync(file)) return "";
  const find = (value: unknown): string => {
    if (value === null || typeof value !== "object") return "";
    for (const [key, inner] of Object.entries(value)) {
      if (key === "lastNavigated" && typeof inner === "string") return inner;
      const found = find(inner);
      if (found !== "") return found;
    }
    return "";
  };
  return find(JSON.parse(readFileSync(file, "utf8")));
}

describe("a clone that goes away", () => {
  it("a save without .git shows the sticky toast and the recovery; Retry with .git back keeps the unsaved text", async () => {
    // The reload after Retry goes back to the last place saved; without the clone nothing
    // is saved, so the editor's place must be on disk before the clone goes.
    await expect.poll(() => savedLastPlace(), { timeout: 15_000 }).toContain('"subpath":""');
    renameSync(join(clone, ".git"), join(clone, ".git-away"));
    await page.keyboard.press("Control+s");
    await page.locator(".vlx-recovery").waitFor({ timeout: 20_000 });
    // The toast stays over the recovery screen.
    expect(await page.locator("[data-sonner-toast]", { hasText: /recovery|git/ }).count()).toBeGreaterThan(0);
    // ...and clear of its buttons: a pointer resting on a toast keeps it there.
    await noticesClearOf(page, ".vlx-recovery");
    renameSync(join(clone, ".git-away"), join(clone, ".git"));
    await page.locator(".vlx-recovery").getByRole("button", { name: en["wizard.retry"], exact: true }).click();
    await page.locator(".monaco-editor").first().waitFor({ timeout: 30_000 });
    await expect.poll(() => editorText(page)).toContain("Diffed.");
    await unsavedDot().waitFor();
  });
});

describe("the divider", () => {
  it("stops at 30 % and 70 % and keeps its ratio over a restart", async () => {
    const divider = page.locator(".vlx-canvas-divider");
    const row = (await page.locator(".vlx-canvas-row").boundingBox())!;
    const box = (await divider.boundingBox())!;
    const y = box.y + box.height / 2;
    await page.mouse.move(box.x + 3, y);
    await page.mouse.down();
    await page.mouse.move(row.x + 5, y, { steps: 5 });
    await page.mouse.up();
    expect(await divider.getAttribute("aria-valuenow")).toBe("30");
    const moved = (await divider.boundingBox())!;
    await page.mouse.move(moved.x + 3, y);
    await page.mouse.down();
    await page.mouse.move(row.x + row.width - 5, y, { steps: 5 });
    await page.mouse.up();
    expect(await divider.getAttribute("aria-valuenow")).toBe("70");
    await expect.poll(() => {
      const file = join(bridge.profileFolder, "navigation-preferences.json");
      return existsSync(file) ? readFileSync(file, "utf8") : "";
    }, { timeout: 10_000 }).toContain("0.7");
    await bridge.restart();
    page = await bridge.open(route(ROOT));
    await page.locator(".monaco-editor").first().waitFor({ timeout: 30_000 });
    expect(await page.locator(".vlx-canvas-divider").getAttribute("aria-valuenow")).toBe("70");
  });
});

describe("files that cannot open", () => {
  it("a memory that is no UTF-8 says so; an unknown key goes to /", async () => {
    await page.evaluate((target) => (window.location.hash = target), route(BROKEN));
    await page.getByText(/Could not open this file: /).waitFor({ timeout: 20_000 });
    await page.evaluate((target) => (window.location.hash = target), route({ kind: "memory", context: { kind: "global" }, subpath: "nowhere" }));
    await expect.poll(() => page.evaluate(() => window.location.hash)).toBe("#/");
  });
});
