import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { en } from "../src/catalogue/en";
import { closeBrowser, ENGLISH, inWorkspace, startBridge, type Bridge } from "./bridge";
import { FIXTURE_FILES, fixtureClone } from "./fixture-clone";

// The categories manager over a real clone, opened from a prompt's category picker:
// create, describe and delete with the member prompts' files mended, a memory category's
// delete in one write of the side file, a registry changed on disk and a broken one.
const ALPHA = { kind: "prompt", slug: "alpha" };
const MEMORY = { kind: "memory", context: { kind: "global" }, subpath: "" };
const member = (slug: string) =>
  `---\nslug: ${slug}\ntitle: ${slug}\ndescription: A member\ncategory: code-review\n---\n\n<!-- block: rich_text -->\nBody of ${slug}.\n<!-- /block -->\n`;
const FILES = {
  ...FIXTURE_FILES,
  "prompts/alpha.md": member("alpha"),
  "prompts/beta.md": member("beta"),
  "categories.yaml": "memory:\n- key: lessons\n  label: Lessons\n",
  "memory-meta.yaml": "memories:\n- {context: global, subpath: '', category: lessons}\n",
};

let bridge: Bridge;
let clone: string;
let page: Page;
const ipcCalls: string[] = [];
const editorRoute = (id: object) => `/editor/${encodeURIComponent(JSON.stringify(id))}`;
const read = (path: string) => readFileSync(join(clone, path), "utf8");
// While this file exists the bridge's watcher holds its events: a change on disk the page
// has not heard of yet.
const holdWatcher = join(mkdtempSync(join(tmpdir(), "veltrix-categories-")), "hold");

beforeAll(async () => {
  bridge = await startBridge({ uiPrefs: ENGLISH, args: ["--hold-watcher", holdWatcher] });
  clone = fixtureClone(bridge.home, FILES);
  await bridge.select(clone);
  page = await bridge.open(editorRoute(ALPHA));
  await inWorkspace(page);
});
afterAll(async () => {
  await bridge?.stop();
  await closeBrowser();
});

const manager = (on: Page = page) => on.getByRole("dialog", { name: en["categories.manageTitle"] });

// Opens the manager from the metadata dialog's category picker.
async function openManager(on: Page, metadata: string): Promise<void> {
  await on.getByRole("button", { name: metadata, exact: true }).click({ timeout: 30_000 });
  await on.locator(".vlx-picker-trigger").last().click();
  await on.getByRole("button", { name: en["categories.pickerManage"] }).click();
  await manager(on).waitFor();
}

describe("the categories manager", () => {
  it("creates a category whose key follows the name, describes it and keeps the key", async () => {
    await page.locator(".vlx-rich-text-area").first().click({ timeout: 30_000 });
    await page.keyboard.press("Control+End");
    await page.keyboard.type(" Unsaved words.");
    await page.getByRole("img", { name: en["chrome.unsavedChanges"] }).waitFor();
    await openManager(page, en["canvas.metadata"]);

    await manager().getByRole("button", { name: en["categories.formCreate"] }).click();
    await manager().getByLabel(en["categories.formNameLabel"]).fill("Code review");
    await manager().getByText("Key: code-review").waitFor();
    await manager().getByRole("button", { name: en["categories.formCreate"] }).last().click();
    await manager().getByText("2 artifacts").waitFor();
    expect(read("categories.yaml")).toContain("key: code-review");

    await manager().getByRole("button", { name: "Edit Code review" }).click();
    await manager().getByLabel(en["categories.formDescriptionLabel"]).fill("Before a merge");
    await manager().getByText("Key: code-review").waitFor();
    await manager().getByRole("button", { name: en["categories.formSave"] }).click();
    await manager().getByText("Before a merge").waitFor();
    await expect.poll(() => read("categories.yaml")).toMatch(/key: code-review[^]*description: Before a merge/);
  });

  it("deletes it while two prompts use it, one unsaved: one updated, one skipped, the entry gone", async () => {
    await manager().getByRole("button", { name: "Delete Code review" }).click();
    const question = page.getByRole("alertdialog");
    await question.getByText(en["categories.deleteBody_other"].replace("{count}", "2")).waitFor();
    await question.getByRole("button", { name: en["categories.deleteConfirm"] }).click();
    await question.getByText("Updated: 1 · Skipped: 1").waitFor({ timeout: 30_000 });
    await question.getByText(en["categories.deleteSkippedNote"]).waitFor();
    await question.getByRole("button", { name: en["common.close"] }).click();
    await manager().getByText(en["categories.manageEmpty"]).waitFor();
    expect(read("categories.yaml")).not.toContain("code-review");
    expect(read("prompts/beta.md")).not.toContain("category:");
    expect(read("prompts/alpha.md")).toContain("category: code-review");
  });

  it("deletes a memory category in one write of the memory metadata", async () => {
    const memoryPage = await bridge.open(editorRoute(MEMORY));
    memoryPage.on("request", (request) => {
      const match = /\/ipc\/([^?]+)/.exec(request.url());
      if (match) ipcCalls.push(decodeURIComponent(match[1]));
    });
    await openManager(memoryPage, en["categories.memoryMetaButton"]);
    await manager(memoryPage).getByRole("button", { name: "Delete Lessons" }).click();
    const question = memoryPage.getByRole("alertdialog");
    await question.getByText(en["categories.deleteBody_one"].replace("{count}", "1")).waitFor();
    await question.getByRole("button", { name: en["categories.deleteConfirm"] }).click();
    await question.getByText("Updated: 1 · Skipped: 0").waitFor({ timeout: 30_000 });
    expect(ipcCalls.filter((name) => name === "save_memory_meta")).toHaveLength(1);
    expect(read("memory-meta.yaml")).not.toContain("lessons");
    await memoryPage.close();
  });

  it("refuses a create over a registry changed on disk, keeping the form", async () => {
    // Another program's write is reported even right after ours: the page would read the
    // registry again before the create. The watcher is held so that the page has not.
    writeFileSync(holdWatcher, "");
    try {
      writeFileSync(join(clone, "categories.yaml"), "content:\n- key: ops\n  label: Ops\n");
      await manager().getByRole("button", { name: en["categories.formCreate"] }).click();
      await manager().getByLabel(en["categories.formNameLabel"]).fill("Another");
      await manager().getByRole("button", { name: en["categories.formCreate"] }).last().click();
      await page.getByText(en["categories.saveConflict"]).waitFor({ timeout: 30_000 });
    } finally {
      rmSync(holdWatcher, { force: true });
    }
    expect(await manager().getByLabel(en["categories.formNameLabel"]).inputValue()).toBe("Another");
  });

  it("over conflict markers shows the parse message and offers no create", async () => {
    writeFileSync(join(clone, "categories.yaml"), "<<<<<<< HEAD\ncontent: []\n=======\n>>>>>>> theirs\n");
    await page.reload();
    await inWorkspace(page);
    await openManager(page, en["canvas.metadata"]);
    await manager().getByText(en["categories.registryParseError"]).waitFor();
    expect(await manager().getByRole("button", { name: en["categories.formCreate"] }).count()).toBe(0);
  });
});
