import { existsSync, mkdirSync, readdirSync, readFileSync } from "node:fs";
import { join, relative } from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { en } from "../src/catalogue/en";
import { askedAgainWhileBusy, type Bridge, closeBrowser, ENGLISH, inWorkspace, SCREENSHOTS, startBridge, clearNotices, SYNC_BUSY } from "./bridge";
import { FIXTURE_FILES, fixtureClone } from "./fixture-clone";

// The new-document, rename and delete wizards over a real clone: what they create, what
// a rename rewrites and how a delete reaches the sync targets.
const MARKUP = "<img src=x onerror=alert(1)>";
// A target folder named like markup, which the delete wizard lists and its toast names.
const OPS_REPO = `ops ${MARKUP}`;
const FILES: Record<string, string> = {
  ...FIXTURE_FILES,
  "prompts/embeds.md": "---\nslug: embeds\ntitle: Embeds\ndescription: Embeds the greeting\n---\n\n<!-- block: content_ref slug=welcome -->\n",
  "contexts/team/values.yaml": "slug: team\ntitle: Team\nvalues: []\n",
  "contexts/team/skills/lint/SKILL.md": "---\nname: lint\ndescription: Lints a change\n---\n\n# Lint\n",
  "contexts/ops/values.yaml": "slug: ops\ntitle: Ops\nvalues: []\n",
  "contexts/ops/skills/triage/SKILL.md": "---\nname: triage\ndescription: Sorts incidents\n---\n\n# Triage\n",
};

let bridge: Bridge;
let page: Page;
let clone: string;
const alerts: string[] = [];

const data = (rel: string) => join(clone, rel);
const editorRoute = (id: object) => `/editor/${encodeURIComponent(JSON.stringify(id))}`;
const toast = (text: string) => page.locator("[data-sonner-toast]", { hasText: text }).first().waitFor();
const wizard = () => page.getByRole("dialog");
const alertDialog = () => page.getByRole("alertdialog");
const currentRoute = () => page.evaluate(() => decodeURIComponent(window.location.hash.slice(1)));

async function goTo(route: string): Promise<void> {
  await page.evaluate((hash) => (window.location.hash = hash), route);
  await page.locator(".vlx-route").waitFor();
}

const dismissToasts = () => clearNotices(page);

// Searching opens every section of the dashboard.
async function cardMenu(dashboard: string, text: string, item: string, query = text): Promise<void> {
  await goTo(`/dashboard/${dashboard}`);
  await page.locator(".vlx-dashboard-search").fill(query);
  const card = page.locator(".vlx-card", { hasText: text }).first();
  await card.hover();
  await card.getByRole("button", { name: en["chrome.artifactActions"] }).click();
  await page.getByRole("menuitem", { name: item }).click();
}

function filesBelow(folder: string): string[] {
  if (!existsSync(folder)) return [];
  return readdirSync(folder, { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile())
    .map((entry) => relative(folder, join(entry.parentPath, entry.name)));
}

async function addSyncedTarget(context: string, name: string): Promise<string> {
  const folder = join(bridge.home, name);
  mkdirSync(folder);
  const added = await bridge.command("add_target", { context, path: folder, label: null, dataFolderPath: null });
  expect(added.status).toBe(200);
  const target = JSON.parse(added.body) as { id: string };
  // A sync asked for while the pull-request side reads in the background is refused with
  // "retry in a moment", and is asked for again.
  await askedAgainWhileBusy(
    () => bridge.command("sync_target", { targetId: target.id }),
    (synced) => synced.status !== 200 && synced.body.includes(SYNC_BUSY),
  );
  await expect.poll(() => filesBelow(folder).length, { timeout: 20_000 }).toBeGreaterThan(0);
  return folder;
}

beforeAll(async () => {
  mkdirSync(SCREENSHOTS, { recursive: true });
  bridge = await startBridge({ uiPrefs: ENGLISH });
  clone = fixtureClone(bridge.home, FILES);
  await bridge.select(clone);
  page = await bridge.open("/");
  page.on("dialog", (dialog) => {
    alerts.push(dialog.message());
    void dialog.dismiss();
  });
  await inWorkspace(page);
});
afterEach(async () => {
  await page.keyboard.press("Escape");
  await dismissToasts();
});
afterAll(async () => {
  await bridge?.stop();
  await closeBrowser();
});

describe("the new-document wizard", () => {
  it("the rail's New document creates a prompt whose slug follows its title until it is typed", async () => {
    await page.getByRole("button", { name: en["sidebar.newDocument"] }).click();
    await wizard().getByText(en["wizard.nd.chooseType"]).waitFor();
    await wizard().getByRole("button", { name: /^Prompt/ }).click();
    await page.screenshot({ path: join(SCREENSHOTS, "wizards-type-choice.png") });
    await wizard().getByRole("button", { name: en["common.next"] }).click();
    const slug = wizard().getByLabel("Slug");
    await wizard().getByLabel(en["wizard.nd.fieldTitle"]).fill("My Prompt");
    expect(await slug.inputValue()).toBe("my-prompt");
    await slug.fill("mine");
    await wizard().getByLabel(en["wizard.nd.fieldTitle"]).fill("My Prompt");
    expect(await slug.inputValue()).toBe("mine");
    await wizard().getByRole("button", { name: en["wizard.nd.rederiveSlug"] }).click();
    expect(await slug.inputValue()).toBe("my-prompt");
    await wizard().getByLabel(en["wizard.nd.fieldDescription"]).fill("Mine to keep");
    await page.screenshot({ path: join(SCREENSHOTS, "wizards-prompt-details.png") });
    await wizard().getByRole("button", { name: en["common.create"] }).click();
    await expect.poll(currentRoute).toBe(`/editor/${JSON.stringify({ kind: "prompt", slug: "my-prompt" })}`);
    expect(existsSync(data("prompts/my-prompt.md"))).toBe(true);
    expect(await wizard().count()).toBe(0);
  });

  it("a memory path with '..' keeps Create off, and closing after an edit asks first", async () => {
    await page.getByRole("button", { name: en["sidebar.newDocument"] }).click();
    await wizard().getByRole("button", { name: /^AGENTS\.md/ }).click();
    await wizard().getByRole("button", { name: en["common.next"] }).click();
    await wizard().getByLabel(en["wizard.nd.fieldPath"]).fill("../x/AGENTS.md");
    await wizard().getByText(en["wizard.nd.pathNoDotDot"]).waitFor();
    expect(await wizard().getByRole("button", { name: en["common.create"] }).isDisabled()).toBe(true);
    await page.keyboard.press("Escape");
    await alertDialog().getByText(en["wizard.nd.discardTitle"]).waitFor();
    await alertDialog().getByRole("button", { name: en["common.discard"] }).click();
    await wizard().waitFor({ state: "detached" });
  });

  it("a dashboard's New starts at its kind's details; markup in a title stays text", async () => {
    await goTo("/dashboard/content");
    await page.locator(".vlx-dashboard-header").getByRole("button", { name: en["sidebar.newButton"] }).click();
    await wizard().getByRole("heading", { name: "New Content" }).waitFor();
    await wizard().getByLabel(en["wizard.nd.fieldTitle"]).fill(MARKUP);
    await wizard().getByLabel(en["wizard.nd.fieldDescription"]).fill("Looks like markup");
    expect(await wizard().locator("img").count()).toBe(0);
    await wizard().getByRole("button", { name: en["common.create"] }).click();
    await expect.poll(currentRoute).toContain("img-srcx-onerroralert1");
    expect(existsSync(data("contents/img-srcx-onerroralert1.md"))).toBe(true);
    await cardMenu("content", MARKUP, en["chrome.menuDelete"], "onerror");
    await alertDialog().getByText('Delete Content "img-srcx-onerroralert1"?').waitFor();
    await alertDialog().getByRole("button", { name: en["common.delete"] }).click();
    await toast(en["wizard.delete.deleted"]);
    expect(existsSync(data("contents/img-srcx-onerroralert1.md"))).toBe(false);
    expect(await page.locator("img[src=x]").count()).toBe(0);
    expect(alerts).toEqual([]);
  });
});

describe("the rename wizard", () => {
  it("saves the open content's edits first, rewrites the prompt that embeds it and moves the editor", async () => {
    await goTo(editorRoute({ kind: "content", slug: "welcome" }));
    const lines = page.locator(".vlx-canvas-pane").first().locator(".monaco-editor .view-lines").first();
    await lines.click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type(" Edited.");
    await page.getByRole("button", { name: en["canvas.metadata"] }).click();
    await wizard().getByRole("button", { name: en["chrome.menuRename"] }).click();
    await alertDialog().getByText("Save changes to Welcome before renaming?").waitFor();
    await alertDialog().getByRole("button", { name: en["common.save"] }).click();
    await alertDialog().getByText("This updates 1 structured reference in:").waitFor();
    await alertDialog().getByText("prompt embeds").waitFor();
    await alertDialog().getByText("(content_ref)").waitFor();
    await alertDialog().getByLabel(en["wizard.rename.newSlug"], { exact: true }).fill("greeting");
    await page.screenshot({ path: join(SCREENSHOTS, "wizards-rename.png") });
    await alertDialog().getByRole("button", { name: en["common.confirm"] }).click();
    await toast(en["wizard.rename.renamed"]);
    await expect.poll(currentRoute).toBe(`/editor/${JSON.stringify({ kind: "content", slug: "greeting" })}`);
    expect(readFileSync(data("prompts/embeds.md"), "utf8")).toContain("<!-- block: content_ref slug=greeting -->");
    expect(readFileSync(data("contents/greeting.md"), "utf8")).toContain("Edited.");
    expect(existsSync(data("contents/welcome.md"))).toBe(false);
  });

  it("the skill's files panel and its metadata slug field open the rename wizard", async () => {
    await goTo(editorRoute({ kind: "skill", context: { kind: "global" }, slug: "code-review" }));
    await page.getByRole("button", { name: en["canvas.renameSkill"] }).click();
    await alertDialog().getByText('Rename Skill "code-review"').waitFor();
    await alertDialog().getByRole("button", { name: en["common.cancel"] }).click();
    await page.getByRole("button", { name: en["canvas.metadata"] }).click();
    await wizard().getByRole("button", { name: en["chrome.menuRename"] }).click();
    await alertDialog().getByText('Rename Skill "code-review"').waitFor();
    await alertDialog().getByRole("button", { name: en["common.cancel"] }).click();
    await alertDialog().waitFor({ state: "detached" });
  });

  it("an agent whose name is its slug takes the new name, and a name of 2024 stays text", async () => {
    await cardMenu("agent", "researcher", en["chrome.menuRename"]);
    await alertDialog().getByLabel(en["wizard.rename.newSlug"], { exact: true }).fill("scout");
    expect(await alertDialog().getByRole("switch").getAttribute("aria-checked")).toBe("true");
    await alertDialog().getByRole("button", { name: en["common.confirm"] }).click();
    await toast(en["wizard.rename.renamed"]);
    expect(readFileSync(data("contexts/global/agents/scout.md"), "utf8")).toMatch(/^---\nname: scout\n/);
    await dismissToasts();
    await cardMenu("agent", "scout", en["chrome.menuRename"]);
    await alertDialog().getByLabel(en["wizard.rename.newSlug"], { exact: true }).fill("2024");
    await alertDialog().getByRole("button", { name: en["common.confirm"] }).click();
    await toast(en["wizard.rename.renamed"]);
    expect(readFileSync(data("contexts/global/agents/2024.md"), "utf8")).toMatch(/^---\nname: '2024'\n/);
    const listed = JSON.parse((await bridge.command("list")).body) as { slug: string; kind: string; parse_error: string | null }[];
    expect(listed.find((entry) => entry.kind === "agent" && entry.slug === "2024")?.parse_error).toBeNull();
  });

  it("a context with a target says at once that it cannot be renamed and why, and nothing changes", async () => {
    await addSyncedTarget("ops", OPS_REPO);
    await cardMenu("context", "Ops", en["chrome.menuRename"]);
    await alertDialog().getByRole("alert").getByText(en["wizard.rename.contextHasTargets_one"].replace("{count}", "1")).waitFor();
    expect(await alertDialog().getByLabel(en["wizard.rename.newSlug"], { exact: true }).isDisabled()).toBe(true);
    expect(await alertDialog().getByRole("button", { name: en["common.confirm"] }).isDisabled()).toBe(true);
    await alertDialog().getByRole("button", { name: en["common.cancel"] }).click();
    await alertDialog().waitFor({ state: "detached" });
    expect(existsSync(data("contexts/ops/values.yaml"))).toBe(true);
    expect(existsSync(data("contexts/operations"))).toBe(false);
  });
});

describe("the delete wizard", () => {
  it("deleting a skill takes its copy out of the context's one target", async () => {
    const folder = await addSyncedTarget("team", "team-repo");
    const copies = filesBelow(folder).filter((path) => path.includes("lint"));
    expect(copies.length).toBeGreaterThan(0);
    await cardMenu("skill", "lint", en["chrome.menuDelete"]);
    await alertDialog().getByText("Also delete from 1 target.").waitFor();
    await alertDialog().getByRole("button", { name: en["common.delete"] }).click();
    await toast(en["wizard.delete.deleted"]);
    expect(existsSync(data("contexts/team/skills/lint"))).toBe(false);
    await expect.poll(() => copies.filter((path) => existsSync(join(folder, path))), { timeout: 20_000 }).toEqual([]);
  });

  it("deleting a context with a target keeps the copies and names where", async () => {
    const folder = join(bridge.home, OPS_REPO);
    const copies = filesBelow(folder);
    await cardMenu("context", "Ops", en["chrome.menuDelete"]);
    await alertDialog().getByText("1 target affected").waitFor();
    await alertDialog().getByText("1 Skills").waitFor();
    expect(await alertDialog().getByRole("switch").count()).toBe(0);
    expect(await alertDialog().getByRole("list").textContent()).toContain(folder);
    await page.screenshot({ path: join(SCREENSHOTS, "wizards-context-delete.png") });
    await alertDialog().getByRole("button", { name: en["common.delete"] }).click();
    await toast(`Copies kept in: ${folder}`);
    expect(await page.locator("img[src=x]").count()).toBe(0);
    expect(alerts).toEqual([]);
    expect(existsSync(data("contexts/ops"))).toBe(false);
    expect(copies.filter((path) => existsSync(join(folder, path)))).toEqual(copies);
  });
});
