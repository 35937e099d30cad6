import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { en } from "../src/catalogue/en";
import { es } from "../src/catalogue/es";
import type { Language } from "../src/catalogue/translate";
import { codeRuns } from "../src/views/learn/code-runs";
import { relatedTopics, topicById, topicName } from "../src/views/learn/topics";
import { isGuideTopic, type Topic } from "../src/views/learn/topic-record";
import { type Bridge, closeBrowser, ENGLISH, SCREENSHOTS, startBridge } from "./bridge";
import { fixtureClone } from "./fixture-clone";

// The learn guide on a mounted fixture clone, read in English and then in Spanish. The
// guide calls no command, so nothing here waits on the core beyond the workspace.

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

// Flow's inputs part, each line as drawn: its number, a space, then the line. innerText
// follows the layout, so spaces the page collapsed would be missing here.
function flowInputs(): Promise<string[]> {
  return page.locator('.vlx-learn-part[data-badge="2"] .vlx-learn-line').evaluateAll((rows) =>
    rows.map((row) => [...row.children].map((cell) => (cell as HTMLElement).innerText).join(" ")),
  );
}

// What the sync and codex pages say about backups, changed copies and links, as shown.
const SYNC_SAFETY: Record<Language, { sync: string[]; codex: string[]; never: string[] }> = {
  en: {
    sync: [
      "Veltrix replaces whatever is at each path it distributes.",
      "is first kept beside it as <name>.veltrix-backup (or <name>.veltrix-backup-1, -2 … when that name is taken).",
      "A copy someone changed stays: in a skill folder the target's repository publishes, the target row lists it until you delete it;",
      "its copy is withdrawn unless someone changed it.",
      "are withdrawn after the wait, except copies someone changed.",
      "or through symbolic links below the target root",
    ],
    codex: [
      "first keeping a file it did not write, with other content, as <name>.veltrix-backup, and restores copies that are changed (keeping the changed one the same way) or deleted.",
      "A hand-written, unversioned AGENTS.md at a path Veltrix distributes is first kept as AGENTS.md.veltrix-backup, then replaced.",
    ],
    never: ["junction", "without a backup"],
  },
  es: {
    sync: [
      "Veltrix reemplaza lo que haya en cada ruta que distribuye.",
      "se guarda primero a su lado como <nombre>.veltrix-backup (o <nombre>.veltrix-backup-1, -2 … si ese nombre ya existe).",
      "Una copia que alguien modificó queda:",
      "su copia se retira, salvo que alguien la haya modificado.",
      "se retiran después de la espera, salvo las copias que alguien modificó.",
      "a través de hard links ni de enlaces simbólicos debajo de la raíz del destino",
    ],
    codex: [
      "guardando primero como <nombre>.veltrix-backup un archivo que no escribió y que tiene otro contenido",
      "primero se guarda como AGENTS.md.veltrix-backup y después se reemplaza.",
    ],
    never: ["junction", "sin copia de respaldo"],
  },
};

async function expectBackupsAndKeptCopies(language: Language): Promise<void> {
  const { sync, codex, never } = SYNC_SAFETY[language];
  for (const [id, phrases] of [["sync", sync], ["codex", codex]] as const) {
    await openTopic(id, topicName(record(id), language, "singular"));
    const text = await bodyText();
    for (const phrase of phrases) expect(text).toContain(phrase);
    for (const word of never) expect(text.toLowerCase()).not.toContain(word);
  }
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

  it("an unknown topic says so once, under the guide's title, with the root crumb only and no steps", async () => {
    await go("/learn/nope");
    await page.locator(".vlx-learn-topic h1", { hasText: en["learn.hubTitle"] }).waitFor();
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

  it("flow's example shows its indented lines as written", async () => {
    await openTopic("flow", "Flow");
    const lines = await flowInputs();
    expect(lines.slice(0, 4)).toEqual(["5 inputs:", "6   - name: target_branch", "7     type: select", '8     options: "{{context.branches}}"']);
    expect(lines[9]).toBe("14       - .md");
  });

  it("sync keeps a backup and a changed copy and speaks of symbolic links only; codex keeps its backup", async () => {
    await expectBackupsAndKeptCopies("en");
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
    const lines = await flowInputs();
    expect(lines.map((line) => line.split(" ")[0])).toEqual(["5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15"]);
    expect(lines[1]).toBe("6   - name: rama_destino");
    await expectBackupsAndKeptCopies("es");
  });
});
