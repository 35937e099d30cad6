import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { en } from "../src/catalogue/en";
import { es } from "../src/catalogue/es";
import { codeRuns } from "../src/views/learn/code-runs";
import { relatedTopics, topicById, topicName } from "../src/views/learn/topics";
import { isGuideTopic, type Topic } from "../src/views/learn/topic-record";
import { closeBrowser, startBridge, type Bridge } from "./bridge";
import { fixtureClone } from "./fixture-clone";

// The learn guide on a mounted fixture clone, read in English and then in Spanish. The
// guide calls no command, so nothing here waits on the core beyond the workspace.
const ENGLISH = JSON.stringify({
  prefs: { sidebar: { metricsOpen: false }, divider: {}, lastNavigated: null, openLog: [], language: "en", autoSyncNewTargetsVersion: 1 },
});
const SCREENSHOTS = process.env.VELTRIX_SCREENSHOTS ?? "../build/ui-screenshots";

let bridge: Bridge;
let page: Page;

beforeAll(async () => {
  mkdirSync(SCREENSHOTS, { recursive: true });
  bridge = await startBridge({ uiPrefs: ENGLISH });
  await bridge.select(fixtureClone(bridge.home));
  page = await bridge.open();
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.locator(".vlx-rail").waitFor();
});
afterAll(async () => {
  await bridge?.stop();
  await closeBrowser();
});

const texts = (selector: string) => page.locator(selector).allTextContents();
const path = () => page.evaluate(() => decodeURIComponent(window.location.hash.slice(1)));
const bodyText = () => page.locator(".vlx-learn-topic").innerText();

async function go(route: string): Promise<void> {
  await page.evaluate((hash) => (window.location.hash = hash), route);
}

async function step(caption: string, name: string): Promise<void> {
  await page.locator(".vlx-learn-step", { hasText: caption }).click();
  await page.locator(".vlx-learn-topic h1", { hasText: name }).waitFor();
}

// A text as the page shows it: code runs without their backquotes.
const shown = (text: string) => codeRuns(text).map((run) => run.text).join("");
const record = (id: string): Topic => topicById(id)!;

async function openTopic(id: string, name: string): Promise<void> {
  await go(`/learn/${id}`);
  await page.locator(".vlx-learn-topic h1", { hasText: name }).waitFor();
}

// Each section's heading with its paragraph or its list items, as the page shows them.
function sectionsShown(): Promise<[string, string[]][]> {
  return page.locator(".vlx-learn-section").evaluateAll((sections) =>
    sections.map((section) => [
      section.querySelector("h2")?.textContent ?? "",
      [...section.querySelectorAll(":scope > p, :scope > ul > li")].map((item) => item.textContent ?? ""),
    ]),
  );
}

const LATER_TOPICS = ["flow", "context", "references", "skill", "command", "agent", "memory", "sync", "prs", "codex"];

describe("the learn guide", () => {
  it("the rail's Learn opens the hub: the four groups, the start topics first as the larger cards", async () => {
    await page.locator(".vlx-rail").getByRole("button", { name: en["sidebar.learn"], exact: true }).click();
    await page.getByRole("heading", { name: en["learn.hubTitle"] }).waitFor();
    expect(await path()).toBe("/learn");
    expect(await texts(".vlx-learn-group-title")).toEqual(["Start here", "Compose prompts", "Claude Code integration", "Workflows"]);
    const prominent = await page.locator(".vlx-learn-card").evaluateAll((cards) => cards.map((card) => card.hasAttribute("data-prominent")));
    expect(prominent).toEqual([true, true, true, true, true, ...Array(10).fill(false)]);
    expect(await texts(".vlx-learn-card[data-prominent] .vlx-learn-card-name")).toEqual(["Overview", "First steps", "Bring artifacts to your repos", "Contents", "Prompts"]);
    expect(await page.locator('.vlx-learn-card[data-topic="memory"] .vlx-learn-card-name').textContent()).toBe("AGENTS.md");
    await page.screenshot({ path: join(SCREENSHOTS, "learn-hub.png") });
  });

  it("a card opens its topic: the overview's diagram, related topics and steps within the group", async () => {
    await page.locator('.vlx-learn-card[data-topic="overview"]').click();
    await page.locator(".vlx-learn-topic h1", { hasText: "Overview" }).waitFor();
    expect(await path()).toBe("/learn/overview");
    expect(await page.locator('[data-diagram="type-map"] .vlx-diagram-box').count()).toBe(8);
    expect(await texts(".vlx-learn-section .vlx-learn-card-name")).toEqual(["First steps", "Bring artifacts to your repos", "References"]);
    expect(await texts(".vlx-learn-step-caption")).toEqual(["Next"]);
    await step("Next", "First steps");
    await step("Previous", "Overview");
    await step("Next", "First steps");
    await step("Next", "Bring artifacts to your repos");
    expect(await path()).toBe("/learn/integration");
  });

  it("integration speaks of the home folder's clones, the example origin, the backup and the scan's limits", async () => {
    const diagram = page.locator('[data-diagram="integration"]');
    expect(await diagram.locator(".vlx-diagram-box-label").allTextContents()).toEqual(["Brennick", "https://git.example.com/acme/handbook", "~/repos/handbook", "~/repos/handbook-hotfix"]);
    const text = await bodyText();
    expect(text).toContain("registers the origin https://git.example.com/acme/handbook. On your disk you have the clone ~/repos/handbook and the worktree ~/repos/handbook-hotfix.");
    expect(text).toContain("is first kept beside it as <name>.veltrix-backup.");
    expect(text).toContain("It only walks your home folder ~, up to 6 levels deep, within 30 seconds.");
    expect(text).not.toContain("C:\\");
  });

  it("from a scrolled integration body, Next shows content at the top", async () => {
    const body = page.locator(".vlx-learn-topic-body");
    await body.evaluate((element) => (element.scrollTop = element.scrollHeight));
    expect(await body.evaluate((element) => element.scrollTop)).toBeGreaterThan(200);
    await step("Next", "Content");
    expect(await body.evaluate((element) => element.scrollTop)).toBe(0);
    expect(await page.evaluate(() => document.scrollingElement?.scrollTop ?? 0)).toBe(0);
  });

  it("content's example highlights the part under the pointer, one at a time; the part of line 5 is one line", async () => {
    const part = (badge: number) => page.locator(`.vlx-learn-part[data-badge="${badge}"]`);
    const badgeFill = (badge: number) => part(badge).locator(".vlx-learn-badge").evaluate((element) => getComputedStyle(element).backgroundColor);
    expect(await part(2).locator(".vlx-learn-line-number").allTextContents()).toEqual(["5"]);
    const resting = await badgeFill(1);
    await part(1).locator(".vlx-learn-part-code").hover();
    await expect.poll(() => badgeFill(1)).toBe("rgb(167, 139, 250)");
    expect(await part(1).locator(".vlx-learn-part-note").evaluate((element) => getComputedStyle(element).backgroundColor)).not.toBe("rgba(0, 0, 0, 0)");
    await part(3).locator(".vlx-learn-part-note").hover();
    expect(await page.locator(".vlx-learn-part[data-highlighted]").evaluateAll((rows) => rows.map((row) => row.getAttribute("data-badge")))).toEqual(["3"]);
    await expect.poll(() => badgeFill(1)).toBe(resting);
    await page.screenshot({ path: join(SCREENSHOTS, "learn-topic.png") });
    await page.mouse.move(5, 790);
  });

  it("an unknown topic says so, with the root crumb only and no steps", async () => {
    await go("/learn/nope");
    await page.locator(".vlx-learn-topic h1", { hasText: en["learn.notFound"] }).waitFor();
    expect(await texts(".vlx-learn-breadcrumb > *")).toEqual([en["learn.breadcrumbRoot"]]);
    expect(await page.locator(".vlx-learn-step").count()).toBe(0);
    expect(await texts(".vlx-learn-topic-content > *")).toEqual([en["learn.notFound"]]);
  });

  it("the empty workspace's link opens the hub", async () => {
    await go("/");
    await page.getByRole("link", { name: en["empty.learnNudge"] }).click();
    await page.getByRole("heading", { name: en["learn.hubTitle"] }).waitFor();
    expect(await path()).toBe("/learn");
  });

  it.each(LATER_TOPICS)("%s opens from its hub card and shows its questions, then its sections or its annotated example", async (id) => {
    const entry = record(id);
    await go("/learn");
    await page.locator(`.vlx-learn-card[data-topic="${id}"]`).click();
    await page.locator(".vlx-learn-topic h1", { hasText: topicName(entry, "en", "singular") }).waitFor();
    expect(await path()).toBe(`/learn/${id}`);
    expect(await texts(".vlx-learn-qa h3")).toEqual(entry.qa.map((question) => question.q.en));
    expect(await texts(".vlx-learn-qa p")).toEqual(entry.qa.map((question) => shown(question.a.en)));
    const related: [string, string[]][] = relatedTopics(entry).length > 0 ? [[en["learn.related"], []]] : [];
    if (isGuideTopic(entry)) {
      expect(await page.locator(`.vlx-learn-diagram-card [data-diagram="${entry.diagram}"]`).isVisible()).toBe(true);
      const sections = entry.sections.map((section): [string, string[]] => [shown(section.heading.en), [section.body.en].flat().map(shown)]);
      expect(await sectionsShown()).toEqual([...sections, ...related]);
    } else {
      expect(await sectionsShown()).toEqual([[en["learn.itsParts"], []], [en["learn.whenToUse"], entry.whenToUse.en.map(shown)], ...related]);
      expect(await texts(".vlx-learn-part-note strong")).toEqual(entry.parts.map((part) => part.label.en));
      const numbers = await page.locator(".vlx-learn-line-number").allTextContents();
      const covered = entry.parts.flatMap(({ lines: [first, last] }) => Array.from({ length: last - first + 1 }, (_, index) => String(first + index)));
      expect(numbers).toEqual(covered);
      const synced = await page.locator(".vlx-learn-syncs-to").count();
      expect(synced ? await page.locator(".vlx-learn-syncs-to code").textContent() : undefined).toBe(entry.syncPath);
    }
  });

  it("the synced kinds name their user-level path", async () => {
    const paths: string[] = [];
    for (const id of ["skill", "command", "agent", "memory"]) {
      await openTopic(id, topicName(record(id), "en", "singular"));
      paths.push((await page.locator(".vlx-learn-syncs-to").innerText()).replace(/\s+/g, " "));
    }
    expect(paths).toEqual([
      "Synced to <home>/.claude/skills/<slug>/SKILL.md",
      "Synced to <home>/.claude/commands/<slug>.md",
      "Synced to <home>/.claude/agents/<slug>.md",
      "Synced to <home>/.claude/CLAUDE.md",
    ]);
  });

  it("flow's example shows its indented lines as written", async () => {
    await openTopic("flow", "Flow");
    const inputs = page.locator('.vlx-learn-part[data-badge="2"]');
    expect(await inputs.locator(".vlx-learn-line-number").allTextContents()).toEqual(["5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15"]);
    // innerText follows the layout, so collapsed spaces would show here.
    const lines = await inputs.locator(".vlx-learn-line-text").evaluateAll((spans) => spans.map((span) => (span as HTMLElement).innerText));
    expect(lines.slice(0, 4)).toEqual(["inputs:", "  - name: target_branch", "    type: select", '    options: "{{context.branches}}"']);
    expect(lines[9]).toBe("      - .md");
  });

  it("sync keeps a backup and a changed copy and speaks of symbolic links only; codex keeps its backup", async () => {
    await openTopic("sync", "Sync");
    const sync = await bodyText();
    expect(sync).toContain("Veltrix replaces whatever is at each path it distributes.");
    expect(sync).toContain("is first kept beside it as <name>.veltrix-backup (or <name>.veltrix-backup-1, -2 … when that name is taken).");
    expect(sync).toContain("A copy someone changed stays: in a skill folder the target's repository publishes, the target row lists it until you delete it;");
    expect(sync).toContain("its copy is withdrawn unless someone changed it.");
    expect(sync).toContain("are withdrawn after the wait, except copies someone changed.");
    expect(sync).toContain("or through symbolic links below the target root");
    expect(sync.toLowerCase()).not.toContain("junction");
    expect(sync).not.toContain("without a backup");
    await openTopic("codex", "Codex provider");
    const codex = await bodyText();
    expect(codex).toContain("first keeping a file it did not write, with other content, as <name>.veltrix-backup, and restores copies that are changed (keeping the changed one the same way) or deleted.");
    expect(codex).toContain("A hand-written, unversioned AGENTS.md at a path Veltrix distributes is first kept as AGENTS.md.veltrix-backup, then replaced.");
    expect(codex).not.toContain("without a backup");
  });

  it("switching to Spanish redraws the page, its example and its diagram at once", async () => {
    await go("/learn/content");
    await page.locator(".vlx-learn-topic h1", { hasText: "Content" }).waitFor();
    await page.getByRole("button", { name: en["pr.settings"] }).click();
    await page.getByRole("button", { name: "ES", exact: true }).click();
    await page.keyboard.press("Escape");
    await page.locator(".vlx-learn-topic h1", { hasText: "Contenido" }).waitFor();
    expect(await page.locator('.vlx-learn-part[data-badge="5"] .vlx-learn-line-text').first().textContent()).toBe("<reglas>");
    expect(await texts(".vlx-learn-section h2")).toEqual([es["learn.itsParts"], es["learn.whenToUse"]]);
    await go("/learn/firststeps");
    await page.locator(".vlx-learn-topic h1", { hasText: "Primeros pasos" }).waitFor();
    expect(await texts('[data-diagram="first-steps"] .vlx-diagram-step-label')).toEqual(["Crear", "Editar", "Guardar", "Publicar"]);
    await go("/learn");
    await page.getByRole("heading", { name: es["learn.hubTitle"] }).waitFor();
    expect(await page.locator('.vlx-learn-card[data-topic="memory"] .vlx-learn-card-name').textContent()).toBe("AGENTS.md");
  });

  it("in Spanish, flow's example keeps its line numbers, and sync and codex keep their backups and changed copies", async () => {
    await openTopic("flow", "Flujo");
    const inputs = page.locator('.vlx-learn-part[data-badge="2"]');
    expect(await inputs.locator(".vlx-learn-line-number").allTextContents()).toEqual(["5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15"]);
    expect(await inputs.locator(".vlx-learn-line-text").nth(1).evaluate((span) => (span as HTMLElement).innerText)).toBe("  - name: rama_destino");
    expect(await page.locator('.vlx-learn-part[data-badge="3"] .vlx-learn-line-text').last().textContent()).toBe("      Eres un revisor experto. Rama: {{input.rama_destino}}.");
    await openTopic("sync", "Sync");
    const sync = await bodyText();
    expect(sync).toContain("Veltrix reemplaza lo que haya en cada ruta que distribuye.");
    expect(sync).toContain("se guarda primero a su lado como <nombre>.veltrix-backup (o <nombre>.veltrix-backup-1, -2 … si ese nombre ya existe).");
    expect(sync).toContain("Una copia que alguien modificó queda:");
    expect(sync).toContain("su copia se retira, salvo que alguien la haya modificado.");
    expect(sync).toContain("se retiran después de la espera, salvo las copias que alguien modificó.");
    expect(sync).toContain("a través de hard links ni de enlaces simbólicos debajo de la raíz del destino");
    expect(sync.toLowerCase()).not.toContain("junction");
    expect(sync).not.toContain("sin copia de respaldo");
    await openTopic("codex", "Proveedor Codex");
    const codex = await bodyText();
    expect(codex).toContain("guardando primero como <nombre>.veltrix-backup un archivo que no escribió y que tiene otro contenido");
    expect(codex).toContain("primero se guarda como AGENTS.md.veltrix-backup y después se reemplaza.");
    expect(codex).not.toContain("sin copia de respaldo");
  });
});
