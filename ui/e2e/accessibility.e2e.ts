import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import AxeBuilder from "@axe-core/playwright";
import type { Page } from "playwright-core";
import { en } from "../src/catalogue/en";
import { type Bridge, closeBrowser, inWorkspace } from "./bridge";
import { seedPulls, type SeededPulls } from "./pr-seed";

// The main screens read by an accessibility checker, against the real core and the
// hosting stand-in: every dashboard, each editor and its Metadata dialog, a context's sync
// targets, the composer, a pull request's detail and the wizards. A serious or critical
// finding fails the journey, named with the elements it concerns. The pages read English.

let bridge: Bridge;
let clone: string;
let page: Page;
let pulls: SeededPulls;

const editorRoute = (id: object) => `/editor/${encodeURIComponent(JSON.stringify(id))}`;
const GLOBAL = { kind: "global" };
const SHOP = { kind: "named", slug: "shop" };

async function goTo(route: string): Promise<void> {
  await page.evaluate((hash) => (window.location.hash = hash), route);
  await page.locator(".vlx-route").waitFor({ timeout: 30_000 });
}

// The serious and critical findings on the page as it stands, one line each, once every
// transition that ends has ended: a card fading in is not yet its colours.
async function findings(): Promise<string[]> {
  await page.waitForFunction(() =>
    document.getAnimations().every((animation) => animation.effect?.getTiming().iterations === Infinity || animation.playState !== "running"),
  );
  const result = await new AxeBuilder({ page }).analyze();
  return result.violations
    .filter((violation) => violation.impact === "serious" || violation.impact === "critical")
    .flatMap((violation) =>
      violation.nodes.map((node) => `${violation.id} (${violation.impact}): ${node.target.join(" ")} — ${node.failureSummary ?? violation.help} — ${node.html.slice(0, 160)}`),
    );
}

async function checked(screen: string): Promise<void> {
  expect(await findings(), screen).toEqual([]);
}

beforeAll(async () => {
  ({ bridge, clone, pulls } = await seedPulls());
  // An unpublished edit for the composer.
  const welcome = join(clone, "contents/welcome.md");
  writeFileSync(welcome, readFileSync(welcome, "utf8").replace("Hello, zyzzyva.", "Hello again, zyzzyva."));
  const shop = join(bridge.home, "shop-target");
  mkdirSync(shop);
  expect((await bridge.command("add_target", { context: "shop", path: shop, label: null, dataFolderPath: null })).status).toBe(200);
  page = await bridge.open("/");
  await page.setViewportSize({ width: 1280, height: 800 });
  await inWorkspace(page, bridge);
});
afterAll(async () => {
  await bridge?.stop();
  await closeBrowser();
});

describe("the main screens have no serious accessibility finding", () => {
  it.each(["prompt", "content", "flow", "context", "skill", "command", "agent", "memory"])("the %s dashboard", async (kind) => {
    await goTo(`/dashboard/${kind}`);
    await page.locator(`.vlx-dashboard[data-kind="${kind}"] .vlx-dashboard-search`).waitFor({ timeout: 30_000 });
    await checked(`${kind} dashboard`);
  });

  it.each([
    ["prompt", { kind: "prompt", slug: "review" }],
    ["content", { kind: "content", slug: "welcome" }],
    ["flow", { kind: "flow", slug: "onboarding" }],
    ["context and its sync targets", { kind: "context", slug: "shop" }],
    ["skill", { kind: "skill", context: GLOBAL, slug: "code-review" }],
    ["command", { kind: "command", context: SHOP, slug: "deploy" }],
    ["agent", { kind: "agent", context: GLOBAL, slug: "researcher" }],
    ["memory", { kind: "memory", context: GLOBAL, subpath: "" }],
  ])("the %s editor and its Metadata dialog", async (name, id) => {
    await goTo(editorRoute(id));
    const metadata = page.getByRole("button", { name: en["canvas.metadata"], exact: true });
    await metadata.waitFor({ timeout: 30_000 });
    if (id.kind === "context") await page.locator(".vlx-target-row").first().waitFor({ timeout: 30_000 });
    await checked(`${name} editor`);
    await metadata.click();
    await page.getByRole("dialog").waitFor();
    await checked(`${name} Metadata dialog`);
    await page.getByRole("dialog").locator(".vlx-dialog-close").click();
    await page.getByRole("dialog").waitFor({ state: "detached" });
  });

  it("the composer and its review", async () => {
    await goTo("/pr/new");
    const next = page.getByRole("button", { name: en["pr.nextReview"] });
    await next.waitFor({ timeout: 30_000 });
    await page.locator(".vlx-composer-item").first().waitFor({ timeout: 30_000 });
    await checked("composer");
    await next.click();
    await page.locator(".vlx-composer-review").waitFor({ timeout: 30_000 });
    await checked("composer review");
  });

  it("a pull request's detail", async () => {
    const { number } = pulls.open;
    await goTo(`/pr/${number}`);
    await page.getByRole("heading", { level: 1, name: new RegExp(`^PR #${number} · `) }).waitFor({ timeout: 30_000 });
    await checked("pull-request detail");
  });

  it("the new-document, rename and delete wizards", async () => {
    await goTo("/dashboard/prompt");
    await page.getByRole("button", { name: en["sidebar.newDocument"] }).click();
    const wizard = page.getByRole("dialog");
    await wizard.getByText(en["wizard.nd.chooseType"]).waitFor();
    await checked("new-document wizard, its types");
    await wizard.getByRole("button", { name: /^Prompt/ }).click();
    await wizard.getByRole("button", { name: en["common.next"] }).click();
    await wizard.getByLabel(en["wizard.nd.fieldTitle"]).waitFor();
    await checked("new-document wizard, its fields");
    await page.keyboard.press("Escape");
    await wizard.waitFor({ state: "detached" });

    for (const item of [en["chrome.menuRename"], en["chrome.menuDelete"]]) {
      await goTo("/dashboard/content");
      const card = page.locator(".vlx-card", { hasText: "Welcome" }).first();
      await card.hover();
      await card.getByRole("button", { name: en["chrome.artifactActions"] }).click();
      await page.getByRole("menuitem", { name: item }).click();
      await page.getByRole("alertdialog").waitFor();
      await checked(`${item} wizard`);
      await page.keyboard.press("Escape");
      await page.getByRole("alertdialog").waitFor({ state: "detached" });
    }
  });
});
