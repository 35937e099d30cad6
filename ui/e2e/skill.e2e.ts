import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Locator, Page } from "playwright-core";
import { en } from "../src/catalogue/en";
import { type Bridge, closeBrowser, commandCalls, ENGLISH, framesDrawn, pastOwnWrites, SCREENSHOTS, startBridge } from "./bridge";
import { FIXTURE_FILES, fixtureClone } from "./fixture-clone";

// The skill editor over a real clone: the files panel, the tabs, one save for every file,
// and changes made on disk, which reach the page through the real watcher.
const SKILL = { kind: "skill", context: { kind: "global" }, slug: "code-review" };
const route = `/editor/${encodeURIComponent(JSON.stringify(SKILL))}`;
const FOLDER = "contexts/global/skills/code-review";
const LOGO = new Uint8Array(2048).fill(0);

let bridge: Bridge;
let page: Page;
let skillFolder: string;

const asset = (rel: string) => join(skillFolder, rel);
const writeAsset = (rel: string, content: string | Uint8Array) => {
  mkdirSync(dirname(asset(rel)), { recursive: true });
  writeFileSync(asset(rel), content);
};
const panel = () => page.getByRole("complementary", { name: en["canvas.filesPanel"], exact: true });
const fileRow = (rel: string) => panel().locator(`.vlx-tree-row[data-kind="file"]:has(button[title="${rel}"])`);
const folderRow = (path: string) => panel().locator(`.vlx-tree-row[data-kind="folder"]:has(button[title="${path}"])`);
const tab = (name: string) => page.getByRole("tab", { name, exact: true });
const editorLines = () => page.locator(".vlx-canvas-pane").first().locator(".monaco-editor .view-lines").first();

async function editorText(): Promise<string> {
  return (await editorLines().innerText()).replace(/\u00a0/g, " ");
}

async function typeAtEnd(text: string): Promise<void> {
  await editorLines().click();
  await page.keyboard.press("Control+End");
  await page.keyboard.type(text);
}

async function openAsset(rel: string, text = true): Promise<void> {
  await fileRow(rel).locator(".vlx-tree-label").click();
  await expect.poll(async () => page.getByRole("tab", { selected: true }).innerText()).toBe(rel.slice(rel.lastIndexOf("/") + 1));
  if (text) await page.locator(".vlx-canvas-pane").first().locator(".monaco-editor").waitFor();
}

async function newFile(name: string, folder: { existing?: string; created?: string }): Promise<void> {
  await page.getByRole("button", { name: en["canvas.newFile"], exact: true }).click();
  const form = page.getByRole("form", { name: en["canvas.newFile"] });
  await form.getByLabel(en["canvas.fileNamePlaceholder"]).fill(name);
  if (folder.existing) await form.getByRole("button", { name: folder.existing, exact: true }).click();
  if (folder.created) {
    await form.getByRole("button", { name: en["canvas.newFolderChip"] }).click();
    await form.getByLabel(en["canvas.folderNamePlaceholder"]).fill(folder.created);
  }
  await form.getByRole("button", { name: en["common.create"] }).click();
}

// The drag's events are sent to the panel's own handlers: a pointer drag on a loaded
// machine can lose its drop between Chromium's drag session and the mouse moves.
// The drop can move the source's row away before the drag ends: the end goes to the
// element the drag started on.
async function drag(source: Locator, target: Locator): Promise<void> {
  const dataTransfer = await page.evaluateHandle(() => new DataTransfer());
  const started = (await source.elementHandle())!;
  await started.dispatchEvent("dragstart", { dataTransfer });
  for (const type of ["dragenter", "dragover", "drop"]) await target.dispatchEvent(type, { dataTransfer });
  await started.dispatchEvent("dragend", { dataTransfer });
}

const toast = (text: string) => page.locator("[data-sonner-toast]", { hasText: text });

beforeAll(async () => {
  mkdirSync(SCREENSHOTS, { recursive: true });
  bridge = await startBridge({ uiPrefs: ENGLISH });
  const clone = fixtureClone(bridge.home, { ...FIXTURE_FILES, [`${FOLDER}/assets/logo.png`]: LOGO });
  skillFolder = join(clone, FOLDER);
  await bridge.select(clone);
  page = await bridge.open("/");
  await page.locator(".vlx-rail").waitFor({ timeout: 30_000 });
  await page.evaluate((target) => (window.location.hash = target), route);
  await panel().waitFor({ timeout: 30_000 });
});
afterAll(async () => {
  await bridge?.stop();
  await closeBrowser();
});

describe("the files panel", () => {
  it("a binary asset opens as its placeholder with the size", async () => {
    await openAsset("assets/logo.png", false);
    await page.locator(".vlx-canvas-pane").first().getByText(`${en["pr.binaryFileNotShown"]}`).waitFor();
    await page.locator(".vlx-canvas-pane").first().getByText("· 2.0 KB").waitFor();
  });

  it("New file with a new folder refs and the name notes.md creates refs/notes.md and opens an empty tab", async () => {
    await newFile("notes.md", { created: "refs" });
    await tab("notes.md").waitFor();
    await expect.poll(() => existsSync(asset("refs/notes.md"))).toBe(true);
    expect(readFileSync(asset("refs/notes.md"), "utf8")).toBe("");
    await fileRow("refs/notes.md").waitFor();
  });

  it("dragging refs/notes.md onto the root moves it; onto a folder holding that name refuses", async () => {
    await drag(fileRow("refs/notes.md"), panel().locator(".vlx-files-tree"));
    await fileRow("notes.md").waitFor();
    expect(existsSync(asset("notes.md"))).toBe(true);
    expect(existsSync(asset("refs/notes.md"))).toBe(false);
    await newFile("notes.md", { created: "refs" });
    await fileRow("refs/notes.md").waitFor();
    await drag(fileRow("notes.md"), folderRow("refs"));
    await toast("Couldn't move notes.md. A file with that name already exists there.").waitFor();
    expect(existsSync(asset("notes.md"))).toBe(true);
    expect(existsSync(asset("refs/notes.md"))).toBe(true);
  });

  it("renaming a dirty file keeps its unsaved text; closing its tab keeps the skill dirty; reopening shows the edits", async () => {
    await openAsset("notes.md");
    await typeAtEnd("Unsaved words.");
    await fileRow("notes.md").getByRole("img", { name: en["chrome.unsavedChanges"] }).waitFor();
    await fileRow("notes.md").hover();
    await fileRow("notes.md").getByRole("button", { name: "Rename notes.md" }).click();
    const form = page.getByRole("form", { name: en["canvas.renameFile"] });
    // The form reaches over the panel's resize edge, which must not take its clicks.
    const edge = (await page.locator(".vlx-files-edge").boundingBox())!;
    const box = (await form.boundingBox())!;
    expect(box.x < edge.x && box.x + box.width > edge.x + edge.width).toBe(true);
    expect(await form.evaluate((element, point) => element.contains(document.elementFromPoint(point.x, point.y)), { x: edge.x + edge.width / 2, y: box.y + box.height / 2 })).toBe(true);
    // The pointer leaving the row for the form leaves the form by the row.
    await form.getByLabel(en["canvas.fileNamePlaceholder"]).hover();
    await framesDrawn(page);
    expect((await form.boundingBox())!.y).toBeGreaterThan((await fileRow("notes.md").boundingBox())!.y);
    await form.getByLabel(en["canvas.fileNamePlaceholder"]).fill("kept.md");
    await form.getByRole("button", { name: en["common.rename"] }).click();
    await tab("kept.md").waitFor();
    expect(existsSync(asset("kept.md"))).toBe(true);
    await expect.poll(editorText, { timeout: 20_000 }).toContain("Unsaved words.");
    await page.getByRole("button", { name: "Close kept.md" }).click();
    await tab("kept.md").waitFor({ state: "detached" });
    await page.locator(".vlx-footer-state", { hasText: en["canvas.unsavedHint"] }).waitFor();
    await openAsset("kept.md");
    await expect.poll(editorText, { timeout: 20_000 }).toContain("Unsaved words.");
  });

  it("deleting a folder asks with its file count, then removes its files", async () => {
    await folderRow("refs").hover();
    await folderRow("refs").getByRole("button", { name: `${en["canvas.deleteFolder"]} refs` }).click();
    const alert = page.getByRole("alertdialog");
    await alert.getByText("Delete the refs folder?").waitFor();
    await alert.getByText("This permanently removes the folder and 1 file.").waitFor();
    await alert.getByRole("button", { name: en["common.delete"] }).click();
    await folderRow("refs").waitFor({ state: "detached" });
    expect(existsSync(asset("refs/notes.md"))).toBe(false);
  });
});

describe("the save", () => {
  it("Ctrl+S writes the edited assets and SKILL.md", async () => {
    await openAsset("scripts/check.sh");
    await typeAtEnd("echo saved");
    await tab("SKILL.md").click();
    await typeAtEnd("\nMore steps.");
    await page.keyboard.press("Control+s");
    await toast(en["canvas.saved"]).waitFor();
    expect(readFileSync(asset("kept.md"), "utf8")).toBe("Unsaved words.");
    expect(readFileSync(asset("scripts/check.sh"), "utf8")).toBe("#!/bin/sh\necho ok\necho saved");
    expect(readFileSync(asset("SKILL.md"), "utf8")).toContain("More steps.");
    await page.locator(".vlx-footer-state", { hasText: en["canvas.savedHint"] }).waitFor();
  });

  it("with an empty name only the assets are written, and the SKILL.md error is told", async () => {
    await pastOwnWrites(page);
    writeFileSync(asset("SKILL.md"), readFileSync(asset("SKILL.md"), "utf8").replace("name: code-review", 'name: ""'));
    await page.getByRole("img", { name: en["canvas.hasErrors"] }).waitFor({ timeout: 20_000 });
    await typeAtEnd("\nBlocked.");
    await openAsset("kept.md");
    await typeAtEnd(" Again.");
    await page.keyboard.press("Control+s");
    await toast("Saved the asset files. SKILL.md has 1 error. Resolve it to save.").waitFor();
    expect(readFileSync(asset("kept.md"), "utf8")).toBe("Unsaved words. Again.");
    expect(readFileSync(asset("SKILL.md"), "utf8")).not.toContain("Blocked.");
  });
});

describe("changes made on disk", () => {
  it("an unedited open asset changed on disk reloads silently", async () => {
    await openAsset("scripts/check.sh");
    writeAsset("scripts/check.sh", "#!/bin/sh\necho from outside\n");
    await expect.poll(editorText, { timeout: 20_000 }).toContain("echo from outside");
    expect(await page.getByText(en["canvas.assetChangedBanner"]).count()).toBe(0);
  });

  it("an edited one shows the banner; the merge resolves with use mine and Save and continue", async () => {
    await typeAtEnd("echo mine");
    await pastOwnWrites(page);
    writeAsset("scripts/check.sh", "#!/bin/sh\necho from outside\necho theirs\n");
    await page.getByText(en["canvas.assetChangedBanner"]).waitFor({ timeout: 20_000 });
    // A window as short as one with toasts kept above the dialog: too short for every part of
    // the dialog at its least, its buttons stay reachable.
    const viewport = page.viewportSize()!;
    await page.setViewportSize({ width: viewport.width, height: 400 });
    await page.getByRole("button", { name: en["canvas.resolveExternalChange"] }).click();
    const dialog = page.getByRole("dialog");
    await dialog.getByText("1 conflict left to resolve.").waitFor();
    await dialog.locator(".vlx-merge-reference .editor.original").getByText("echo theirs").waitFor();
    await dialog.locator(".vlx-merge-reference .editor.modified").getByText("echo mine").waitFor();
    await page.screenshot({ path: join(SCREENSHOTS, "skill-merge.png") });
    await dialog.getByRole("button", { name: en["canvas.assetUseMine"] }).click();
    await dialog.getByText(en["canvas.assetAllResolved"]).waitFor();
    await dialog.getByRole("button", { name: en["canvas.assetSaveResolve"] }).click();
    await dialog.waitFor({ state: "detached" });
    await page.setViewportSize(viewport);
    await expect.poll(() => readFileSync(asset("scripts/check.sh"), "utf8")).toBe("#!/bin/sh\necho from outside\necho mine\n");
    expect(await page.getByText(en["canvas.assetChangedBanner"]).count()).toBe(0);
  });

  it("an edited asset deleted on disk shows the deleted banner; Recreate with my changes writes it back", async () => {
    await typeAtEnd("\necho again");
    await pastOwnWrites(page);
    rmSync(asset("scripts/check.sh"));
    await page.getByText(en["canvas.assetDeletedBanner"]).waitFor({ timeout: 20_000 });
    await page.getByRole("button", { name: en["canvas.resolveExternalChange"] }).click();
    await page.getByRole("button", { name: en["canvas.assetRecreate"] }).click();
    await page.getByText(en["canvas.assetDeletedBanner"]).waitFor({ state: "detached" });
    expect(readFileSync(asset("scripts/check.sh"), "utf8")).toBe("#!/bin/sh\necho from outside\necho mine\n\necho again");
  });

  it("an edited asset replaced by bytes that are not UTF-8 keeps its tab, text and dirty mark", async () => {
    await typeAtEnd("\necho kept");
    await pastOwnWrites(page);
    // The change is reconciled by reading the open assets again: once that read has been
    // answered and the page has drawn since, a banner would show.
    const reread = commandCalls(page, "read_skill_asset");
    writeAsset("scripts/check.sh", new Uint8Array([0x23, 0xff, 0xfe, 0x0a]));
    await reread.settled();
    expect(await page.getByText(en["canvas.assetDeletedBanner"]).count()).toBe(0);
    await tab("check.sh").waitFor();
    await expect.poll(editorText, { timeout: 20_000 }).toContain("echo kept");
    await fileRow("scripts/check.sh").getByRole("img", { name: en["chrome.unsavedChanges"] }).waitFor();
  });

  it("after leaving with an edited asset through a browser back, the skill reopens dirty with that tab and text", async () => {
    await page.goBack();
    await panel().waitFor({ state: "detached" });
    await page.goForward();
    await panel().waitFor();
    await tab("check.sh").waitFor();
    await openAsset("scripts/check.sh");
    await expect.poll(editorText, { timeout: 20_000 }).toContain("echo kept");
    await fileRow("scripts/check.sh").getByRole("img", { name: en["chrome.unsavedChanges"] }).waitFor();
  });
});
