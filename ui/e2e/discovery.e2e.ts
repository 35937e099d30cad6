import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Locator, Page } from "playwright-core";
import { en } from "../src/catalogue/en";
import { closeBrowser, startBridge, type Bridge, clearNotices, setCorvane, shownMarkup, openActivity } from "./bridge";
import { fixtureClone } from "./fixture-clone";

// Contexts "tools" and "web" list their origins, "docs" none; clones of tools' origin in
// HOME are found by the scan, folders picked by hand lie outside HOME.
const TOOLS = "https://git.example.test/acme/tools.git";
const WEB = "https://git.example.test/acme/web.git";
const DOCS_WITH_SECRET = "https://u:secret@git.example.test/acme/docs.git";
const PREFS = JSON.stringify({
  prefs: {
    sidebar: { metricsOpen: false },
    divider: {},
    lastNavigated: null,
    openLog: [],
    language: "en",
    autoSyncNewTargets: false,
    autoSyncNewTargetsVersion: 1,
  },
});
const FILES: Record<string, string> = {
  "contexts/global/values.yaml": "slug: global\nvalues: []\n",
  "contexts/tools/values.yaml": "slug: tools\ntitle: Tools\nvalues: []\n",
  "contexts/tools/origins.yaml": `match_origins:\n  - ${TOOLS}\n`,
  "contexts/web/values.yaml": "slug: web\ntitle: Web\nvalues: []\n",
  "contexts/web/origins.yaml": `match_origins:\n  - ${WEB}\n  - https://u:tok@git.example.test/x.git\n`,
  "contexts/docs/values.yaml": "slug: docs\ntitle: Docs\nvalues: []\n",
};

let bridge: Bridge;
let page: Page;
let data: string;
let outside: string;

const contextRoute = (slug: string) => `/editor/${encodeURIComponent(JSON.stringify({ kind: "context", slug }))}`;
const clone = (parent: string, name: string, origin: string) => fixtureClone(parent, { "README.md": `${name}\n` }, { name, origin });

async function goTo(route: string): Promise<void> {
  await page.evaluate((hash) => (window.location.hash = hash), route);
  await page.locator(".vlx-route").waitFor();
}

const toast = (text: string) => page.locator("[data-sonner-toast]", { hasText: text }).first().waitFor();
const row = (label: string): Locator => page.locator(".vlx-target-row", { has: page.locator(".vlx-target-label", { hasText: label }) });
const dialog = (name: string) => page.getByRole("dialog", { name });

const dismissToasts = () => clearNotices(page);

async function reload(route: string): Promise<void> {
  await page.reload();
  await page.locator(".vlx-route").waitFor({ timeout: 30_000 });
  await goTo(route);
}

beforeAll(async () => {
  bridge = await startBridge({ uiPrefs: PREFS });
  outside = mkdtempSync(join(tmpdir(), "vlx-outside-"));
  clone(bridge.home, "tools-one", TOOLS);
  clone(bridge.home, "tools-two", TOOLS);
  data = fixtureClone(bridge.home, FILES);
  await bridge.select(data);
  page = await bridge.open();
});
afterAll(async () => {
  await bridge?.stop();
  await closeBrowser();
  rmSync(outside, { recursive: true, force: true });
});

describe("target discovery and the side-file editors", () => {
  it("detects the two clones of tools, adds both, and refuses picked folders that do not fit", async () => {
    await page.getByRole("button", { name: "Review 2 new targets to sync" }).waitFor({ timeout: 30_000 });
    await goTo(contextRoute("tools"));
    await page.getByRole("button", { name: en["canvas.detectTargets"] }).click();
    const detect = dialog("Detect Tools targets");
    await detect.getByText("Several Tools clones were found. Pick which one(s) to sync. None is pre-selected on purpose.").waitFor({ timeout: 30_000 });
    expect(await detect.getByRole("checkbox").evaluateAll((boxes) => boxes.map((box) => box.getAttribute("aria-checked")))).toEqual(["false", "false"]);
    await detect.getByRole("button", { name: en["canvas.detectSelectAll"] }).click();
    await detect.getByRole("button", { name: en["canvas.detectAddSelected"] }).click();
    await toast(en["canvas.targetAdded"]);
    expect(await page.locator("[data-sonner-toast]", { hasText: en["canvas.targetAdded"] }).count()).toBe(1);
    await row("tools-one").waitFor();
    await row("tools-two").waitFor();
    await page.getByRole("button", { name: /Review \d+ new target/ }).waitFor({ state: "detached" });

    await page.getByRole("button", { name: en["canvas.detectTargets"] }).click();
    await detect.getByText(en["canvas.detectNoNew"]).waitFor({ timeout: 30_000 });
    const source = clone(outside, "tools-source", TOOLS);
    const worktree = join(outside, "tools-worktree");
    execFileSync("git", ["-C", source, "worktree", "add", "--quiet", worktree]);
    await bridge.queuePick(worktree);
    await detect.getByRole("button", { name: en["canvas.detectAddManual"] }).click();
    await toast(en["sync.validate.notAGitClone"]);
    await bridge.queuePick(clone(outside, "web-clone", WEB));
    await detect.getByRole("button", { name: en["canvas.detectAddManual"] }).click();
    await toast("This clone matches the context web, not the one you're configuring.");
    await page.keyboard.press("Escape");
    await detect.waitFor({ state: "detached" });
  });

  it("keeps a dismissed clone away after a reload, and syncs the selected one", async () => {
    await dismissToasts();
    clone(bridge.home, "tools-three", TOOLS);
    await reload(contextRoute("tools"));
    await page.getByRole("button", { name: "Review 1 new target to sync" }).click();
    const modal = dialog(en["sync.newTargets.modalTitle"]);
    await modal.getByText(/tools-three/).waitFor();
    await modal.getByRole("button", { name: en["sync.newTargets.dismiss"] }).click();
    await modal.getByText(en["sync.newTargets.empty"]).waitFor();
    await page.keyboard.press("Escape");
    clone(bridge.home, "tools-four", TOOLS);
    await reload(contextRoute("tools"));
    await page.getByRole("button", { name: "Review 1 new target to sync" }).click();
    await modal.getByText(/tools-four/).waitFor();
    expect(await modal.getByText(/tools-three/).count()).toBe(0);
    await modal.getByRole("button", { name: en["sync.newTargets.syncSelected"] }).click();
    await toast("Synced 1 new target.");
    await row("tools-four").waitFor();
  });

  it("adds a new clone by itself once automatic adding is on and an origins save refreshes the feed", async () => {
    await dismissToasts();
    await page.getByRole("button", { name: en["pr.settings"] }).click();
    await page.getByRole("switch", { name: en["settings.autoSyncNewTargets"] }).click();
    await page.keyboard.press("Escape");
    clone(bridge.home, "tools-five", TOOLS);
    const strip = page.locator("[data-origins-strip]");
    await strip.getByRole("button", { name: en["canvas.originsEdit"] }).click();
    const editor = dialog(en["canvas.originsEditTitle"]);
    await editor.getByRole("button", { name: en["canvas.originsEditAdd"] }).click();
    await editor.getByRole("combobox", { name: en["canvas.originsEditUrlLabel"] }).last().fill("git@git.example.test:acme/tools-mirror.git");
    await editor.getByText(en["canvas.originsEditMatchKey"]).last().waitFor();
    await editor.getByRole("button", { name: en["canvas.originsEditSave"] }).click();
    await toast(en["canvas.originsEditSaved"]);
    await toast("Auto-synced 1 new target.");
    await row("tools-five").waitFor();
    await openActivity(page);
    await page.locator(".vlx-activity-body").getByText(/Auto-synced new target tools-five/).waitFor();
  });

  it("registers a picked clone's origin in docs without ever showing its password", async () => {
    await dismissToasts();
    const docs = clone(outside, "docs-clone", DOCS_WITH_SECRET);
    await goTo(contextRoute("docs"));
    await page.getByText(/No origin URL registered yet/).waitFor();
    await bridge.queuePick(docs);
    await page.getByRole("button", { name: en["canvas.addTarget"] }).click();
    await toast(en["canvas.targetAdded"]);
    await dismissToasts();
    await row("docs-clone").getByRole("button", { name: en["sync.target.menuAria"] }).click();
    await page.getByRole("menuitem", { name: en["sync.target.registerOrigin"] }).click();
    const confirm = page.getByRole("alertdialog", { name: en["sync.target.originConfirmTitle"] });
    await confirm.getByText(en["sync.target.originNormalized"]).waitFor();
    await confirm.getByText(en["canvas.originsCredentialsStripped"]).waitFor();
    expect(await shownMarkup(page)).not.toContain("secret");
    await confirm.getByRole("button", { name: en["sync.target.originConfirm"] }).click();
    await toast("Origin registered in docs.");
    const saved = readFileSync(join(data, "contexts/docs/origins.yaml"), "utf8");
    expect(saved).toContain("git.example.test/acme/docs.git");
    expect(saved).not.toContain("secret");
    // The notices stack over the lower rows, and a loaded machine keeps more of them up.
    await dismissToasts();
    await row("docs-clone").getByRole("button", { name: en["sync.target.menuAria"] }).click();
    await page.getByRole("menuitem", { name: en["sync.target.reconfigurePath"] }).waitFor();
    expect(await page.getByRole("menuitem", { name: en["sync.target.registerOrigin"] }).count()).toBe(0);
    await page.keyboard.press("Escape");
  });

  it("deletes the file with its last URL, and stops a save over a file changed on disk", async () => {
    await dismissToasts();
    const strip = page.locator("[data-origins-strip]");
    await strip.getByRole("button", { name: en["canvas.originsEdit"] }).click();
    const editor = dialog(en["canvas.originsEditTitle"]);
    await editor.getByRole("button", { name: en["canvas.originsEditRemove"] }).click();
    await editor.getByRole("button", { name: en["canvas.originsEditSave"] }).click();
    await toast(en["canvas.originsEditSaved"]);
    await strip.getByText(/No origin URL registered yet/).waitFor();
    expect(existsSync(join(data, "contexts/docs/origins.yaml"))).toBe(false);

    await strip.getByRole("button", { name: en["canvas.originsEdit"] }).click();
    await editor.getByRole("button", { name: en["canvas.originsEditAdd"] }).click();
    await editor.getByRole("combobox", { name: en["canvas.originsEditUrlLabel"] }).fill("https://git.example.test/acme/docs.git");
    writeFileSync(join(data, "contexts/docs/origins.yaml"), "match_origins:\n  - https://git.example.test/acme/other.git\n");
    await editor.getByRole("button", { name: en["canvas.originsEditSave"] }).click();
    await editor.getByText(en["canvas.originsEditStale"]).waitFor();
    await editor.getByRole("button", { name: en["canvas.originsEditReload"] }).click();
    await editor.waitFor({ state: "detached" });
  });

  it("opens a broken file with its recovered URLs and saves it unchanged; a committed password never shows", async () => {
    await dismissToasts();
    await goTo(contextRoute("web"));
    const strip = page.locator("[data-origins-strip]");
    await strip.getByText(WEB).waitFor();
    expect(await shownMarkup(page)).not.toContain("tok");
    await strip.getByRole("button", { name: en["canvas.originsEdit"] }).click();
    const editor = dialog(en["canvas.originsEditTitle"]);
    await editor.getByRole("combobox").first().waitFor();
    expect(await shownMarkup(page)).not.toContain("tok");
    await editor.getByRole("button", { name: en["common.cancel"] }).click();

    writeFileSync(join(data, "contexts/web/origins.yaml"), `match_origins:\n  - ${WEB}\n  - [broken\n`);
    await strip.getByText(/origins.yaml cannot be read/).waitFor({ timeout: 15_000 });
    await strip.getByRole("button", { name: en["canvas.originsEdit"] }).click();
    await editor.getByText(/The file on disk is broken/).waitFor();
    await editor.getByRole("button", { name: en["canvas.originsEditSave"] }).click();
    await toast(en["canvas.originsEditSaved"]);
    await strip.getByText(/origins.yaml cannot be read/).waitFor({ state: "detached" });
  });

  it("enables, edits and disables the workflow type while the integration is on", async () => {
    await dismissToasts();
    const integration = async (on: boolean) => {
      await page.getByRole("button", { name: en["pr.settings"] }).click();
      await setCorvane(page, on);
      await page.keyboard.press("Escape");
    };
    await integration(false);
    await page.locator("[data-origins-strip]").waitFor();
    expect(await page.locator("[data-workflow-type-section]").count()).toBe(0);
    await goTo("/dashboard/context");
    await page.locator(".vlx-dashboard-header").waitFor();
    expect(await page.getByRole("button", { name: en["workflowDenylist.dashboardButton"] }).count()).toBe(0);
    await goTo(contextRoute("web"));
    await integration(true);
    const section = page.locator("[data-workflow-type-section]");
    await section.getByRole("button", { name: en["canvas.wfTypeEnable"] }).click();
    await toast(en["canvas.wfTypeEnabled"]);
    await section.getByRole("button", { name: en["canvas.wfTypeEdit"] }).click();
    const editor = dialog(en["canvas.wfTypeEditTitle"]);
    await editor.getByLabel(en["canvas.wfTypeEditNameLabel"]).fill("Web apps");
    await editor.getByRole("button", { name: en["canvas.wfTypeEditSave"] }).click();
    await toast(en["canvas.wfTypeEditSaved"]);
    expect(readFileSync(join(data, "contexts/web/workflow-type.json"), "utf8")).toContain("Web apps");
    await section.getByRole("button", { name: en["canvas.wfTypeDisable"] }).click();
    const confirm = page.getByRole("alertdialog", { name: en["canvas.wfTypeDisableConfirmTitle"] });
    await confirm.getByRole("button", { name: en["canvas.wfTypeDisableConfirm"] }).click();
    await toast(en["canvas.wfTypeDisabled"]);
    expect(existsSync(join(data, "contexts/web/workflow-type.json"))).toBe(false);
  });

  it("blocks contexts from the dashboard, refuses global, and reloads a denylist changed on disk", async () => {
    await dismissToasts();
    await goTo("/dashboard/context");
    await page.getByRole("button", { name: en["workflowDenylist.dashboardButton"] }).click();
    const blocked = dialog(en["workflowDenylist.title"]);
    await blocked.getByRole("button", { name: "Block web" }).click();
    await blocked.getByRole("button", { name: "Unblock web" }).waitFor();
    const field = blocked.getByRole("textbox", { name: en["workflowDenylist.inputPlaceholder"] });
    await field.fill("global");
    await blocked.getByRole("button", { name: en["workflowDenylist.addButton"], exact: true }).last().click();
    await blocked.getByText(en["workflowDenylist.errorReserved"]).waitFor();
    await field.fill("future-ctx");
    await field.press("Enter");
    await blocked.getByRole("button", { name: "Unblock future-ctx" }).waitFor();
    writeFileSync(join(data, "workflow-type-denylist.yaml"), "blocked:\n  - docs\n  - web\n");
    await blocked.getByRole("button", { name: "Block tools" }).click();
    await toast(en["workflowDenylist.saveConflict"]);
    await blocked.getByRole("button", { name: "Unblock docs" }).waitFor();
    await page.keyboard.press("Escape");

    await goTo(contextRoute("web"));
    await page.locator("[data-workflow-type-section]").getByText(en["canvas.wfTypeBlockedBadge"]).waitFor();
  });
});
