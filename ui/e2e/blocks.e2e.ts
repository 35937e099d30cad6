// The blocks editor on its test page over the fixture clone, as a new user tries it:
// dragging and moving blocks, references and what they resolve to, placeholder help, and
// saving prompts that hold text outside the markers or a marker of an unknown kind.
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { type Bridge, closeBrowser, HARNESS, startBridge } from "./bridge";
import { FIXTURE_FILES, fixtureClone } from "./fixture-clone";
import { movePointerOver, startPointerDrag } from "./pointer-drag";

const LOOSE = "---\nslug: loose\ntitle: Loose\ndescription: Hand-written\n---\n\nIntro line kept\n\n<!-- block: rich_text -->\nInside words\n<!-- /block -->\nTrailing words here\n";
const UNKNOWN = "---\nslug: unknown\ntitle: Unknown\ndescription: A video marker\n---\n\n<!-- block: rich_text -->\nFirst\n<!-- /block -->\n\n<!-- block: video slug=v -->\n";
const block = (text: string, linked = false) => `<!-- block: rich_text${linked ? " linked_to_prev=true" : ""} -->\n${text}\n<!-- /block -->`;

const FILES: Record<string, string> = {
  ...FIXTURE_FILES,
  "contents/rules.md":
    "---\nslug: rules\ntitle: House rules\ndescription: Rules every review follows\ntype: xml\n---\n\n<style>\nBe brief.\n</style>\n\nNot emitted.\n\n<checks>\n- tests\n- names\n</checks>\n",
  "contexts/team/values.yaml":
    "slug: team\ntitle: Team\ndescription: The team\nvalues:\n- key: docs\n  type: list-of-slug-ref\n  value: [rules, ghost]\n- key: intro_line\n  type: scalar\n  value: Hi\n",
  "prompts/refs.md":
    "---\nslug: refs\ntitle: Refs\ndescription: For the journey\ncontext: team\n---\n\n<!-- block: content_ref slug=rules -->\n\n<!-- block: prompt_ref slug=review -->\n\n" +
    "<!-- block: content_ref slug={{context.docs}} -->\n\n<!-- block: content_ref slug=welc -->\n",
  "prompts/chains.md":
    `---\nslug: chains\ntitle: Chains\ndescription: For the journey\n---\n\n${block("A")}\n${block("B", true)}\n\n${block("X")}\n\n${block("C")}\n${block("D", true)}\n\n${block("E")}\n`,
  "prompts/typing.md": `---\nslug: typing\ntitle: Typing\ndescription: For the journey\n---\n\n${block("Hello {{context.intro_line}} there")}\n`,
  "prompts/loose.md": LOOSE,
  "prompts/unknown.md": UNKNOWN,
};

let bridge: Bridge;
let parent: string;
let clone: string;

beforeAll(async () => {
  parent = mkdtempSync(join(tmpdir(), "veltrix-blocks-"));
  clone = fixtureClone(parent, FILES);
  bridge = await startBridge({ ui: HARNESS });
  await bridge.select(clone);
});

afterAll(async () => {
  await bridge?.stop();
  await closeBrowser();
  rmSync(parent, { recursive: true, force: true });
});

async function openPrompt(slug: string, context?: string): Promise<Page> {
  const page = await bridge.open(`prompt=${slug}${context ? `&context=${context}` : ""}`);
  await page.locator("[data-block-position]").first().waitFor();
  return page;
}

// The texts of the text blocks, in order.
const order = (page: Page) => page.locator(".vlx-rich-text-area").evaluateAll((areas) => areas.map((area) => (area as HTMLTextAreaElement).value));
const links = (page: Page) => page.locator("[data-block-position]").evaluateAll((frames) => frames.map((frame) => frame.closest(".vlx-chain-group") !== null));

const startDrag = (page: Page, position: number) => startPointerDrag(page, page.getByRole("button", { name: `Reorder block ${position}` }));
// Over a gap the block may drop on, the pointer stays until the gap shows it; over one it
// may not, until no gap does (the list's layout moves under a drag's start).
const moveOverGap = (page: Page, gap: number, allowed = true) =>
  allowed
    ? movePointerOver(page, page.locator(`[data-gap="${gap}"]`), page.locator(`[data-gap="${gap}"][data-over]`))
    : movePointerOver(page, page.locator(`[data-gap="${gap}"]`), page.locator("[data-gap][data-over]"), true);

describe("blocks editor", () => {
  it("drags chain members: not into another chain, apart before it, reordered within their own", async () => {
    const page = await openPrompt("chains");
    // The drag library scrolls the page while the pointer is near the window's edge, and on
    // a loaded machine that moves another gap under the pointer before the drop: the whole
    // list fits the window, so nothing can scroll.
    await page.setViewportSize({ width: 1280, height: 1400 });
    expect(await page.evaluate(() => document.scrollingElement!.scrollHeight <= window.innerHeight)).toBe(true);
    expect(await order(page)).toEqual(["A", "B", "X", "C", "D", "E"]);
    await startDrag(page, 2);
    await moveOverGap(page, 4, false);
    expect(await page.locator('[data-gap="4"]').getAttribute("data-dimmed")).toBe("true");
    await page.mouse.up();
    expect(await order(page)).toEqual(["A", "B", "X", "C", "D", "E"]);

    await startDrag(page, 2);
    await moveOverGap(page, 3);
    await page.mouse.up();
    expect(await order(page)).toEqual(["X", "A", "B", "C", "D", "E"]);
    expect(await page.locator(".vlx-chain-group").count()).toBe(2);

    await startDrag(page, 3);
    await moveOverGap(page, 1);
    await page.mouse.up();
    expect(await order(page)).toEqual(["X", "B", "A", "C", "D", "E"]);
    expect(await links(page)).toEqual([false, true, true, true, true, false]);

    await page.locator(".vlx-rich-text-area").first().focus();
    await page.keyboard.press("Control+ArrowDown");
    expect(await order(page)).toEqual(["B", "X", "A", "C", "D", "E"]);
    // The moved block slides from its old place.
    await expect.poll(() => page.locator('[data-block-position="2"]').evaluate((frame) => (frame.parentElement as HTMLElement).style.transition)).toContain("380ms");
  });

  it("shows what references resolve to and picks a target by part of its slug", async () => {
    const page = await openPrompt("refs", "team");
    const rules = page.locator(".vlx-ref-block").nth(0);
    await rules.getByText("Rules every review follows").waitFor();
    // Two elements of three and four lines, a blank line apart.
    await rules.getByText("8 lines").waitFor();
    expect(await rules.locator(".vlx-tag-chip").allTextContents()).toEqual(["<style>", "<checks>"]);
    await rules.getByRole("button", { name: "Expand" }).click();
    await rules.locator(".vlx-ref-text span[style*='color']").first().waitFor();
    expect(await rules.locator(".vlx-ref-text").textContent()).toContain("<checks>");

    const review = page.locator(".vlx-ref-block").nth(1);
    await review.getByRole("button", { name: "Expand" }).click();
    await review.locator(".vlx-ref-text").getByText("Review {{input.topic}} with care.").waitFor();

    const list = page.locator(".vlx-ref-block").nth(2);
    await list.getByRole("button", { name: "Expand" }).click();
    await list.getByText('[!] content_ref "ghost" not found').waitFor();

    const broken = page.locator(".vlx-ref-block").nth(3);
    await broken.getByText("Missing target. No such artifact exists.").waitFor();
    await broken.getByRole("button", { name: "welc" }).click();
    await page.getByRole("dialog").getByPlaceholder("Search…").fill("elcom");
    await page.getByRole("dialog").getByRole("option", { name: /Welcome/ }).waitFor();
    await page.keyboard.press("Enter");
    await broken.getByRole("button", { name: "welcome" }).waitFor();
    await broken.getByText("The greeting we open with").waitFor();
  });

  it("offers placeholders under the caret and selects a placeholder whole", async () => {
    const page = await openPrompt("typing", "team");
    const area = page.locator(".vlx-rich-text-area").first();
    await area.click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type(" {{in");
    const list = page.locator(".vlx-suggestions");
    await list.getByRole("option", { name: /intro_line/ }).waitFor();
    const caretBox = (await area.boundingBox())!;
    expect((await list.boundingBox())!.y).toBeGreaterThan(caretBox.y);
    await page.keyboard.press("Enter");
    expect(await area.inputValue()).toBe("Hello {{context.intro_line}} there {{context.intro_line}}");
    await expect.poll(() => list.count()).toBe(0);

    // Near the window's bottom the list opens above the line. The page hears of a new size
    // a frame or more after it is set: typed before, the list would open for the old one.
    const height = Math.round((await area.boundingBox())!.y + 120);
    await page.setViewportSize({ width: 900, height });
    await page.waitForFunction((expected) => window.innerHeight === expected, height);
    await page.keyboard.type(" {{");
    await list.waitFor();
    // Both boxes from one look at the page, not four.
    const bottoms = await page.evaluate(() => {
      const shown = document.querySelector(".vlx-suggestions");
      return shown && { list: shown.getBoundingClientRect().bottom, area: document.querySelector(".vlx-rich-text-area")!.getBoundingClientRect().bottom };
    });
    expect(bottoms, "the list stays open").not.toBeNull();
    expect(bottoms!.list).toBeLessThanOrEqual(bottoms!.area);
    await page.keyboard.press("Escape");

    // The mirror draws the placeholder where the text area holds it.
    const placeholder = (await page.locator(".vlx-rich-text-mirror .vlx-ph").first().boundingBox())!;
    await page.mouse.click(placeholder.x + placeholder.width / 2, placeholder.y + placeholder.height / 2);
    const selection = await area.evaluate((element) => {
      const textarea = element as HTMLTextAreaElement;
      return textarea.value.slice(textarea.selectionStart, textarea.selectionEnd);
    });
    expect(selection).toBe("{{context.intro_line}}");
  });

  it("saves a prompt with text outside its markers and keeps every line", async () => {
    const page = await openPrompt("loose");
    // Loose text keeps all but one line break at each end.
    expect(await order(page)).toEqual(["Intro line kept\n", "Inside words", "Trailing words here"]);
    await page.getByRole("button", { name: "Save" }).click();
    await page.getByTestId("save-status").getByText("saved").waitFor();
    const listed = JSON.parse((await bridge.command("list")).body) as { slug: string; parse_error: string | null }[];
    expect(listed.find((summary) => summary.slug === "loose")?.parse_error).toBeNull();
    const file = readFileSync(join(clone, "prompts", "loose.md"), "utf8");
    for (const line of LOOSE.split("\n").filter((line) => line.trim() !== "" && !line.startsWith("<!--"))) expect(file).toContain(line);
  });

  it("shows a marker of an unknown kind as text and refuses to save it", async () => {
    const page = await openPrompt("unknown");
    expect(await order(page)).toEqual(["First", "\n<!-- block: video slug=v -->"]);
    await page.getByRole("button", { name: "Save" }).click();
    await page.getByTestId("save-status").getByText(/parse_error: .*unknown block type `video`/).waitFor();
    expect(readFileSync(join(clone, "prompts", "unknown.md"), "utf8")).toBe(UNKNOWN);
  });
});
