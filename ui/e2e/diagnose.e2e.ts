import { existsSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { en } from "../src/catalogue/en";
import { closeBrowser, ENGLISH, inWorkspace, startBridge, type Bridge } from "./bridge";
import { FIXTURE_FILES, fixtureClone } from "./fixture-clone";

// The diagnose dialog over a real bridge: the error on screen goes into the session's
// report, a missing `claude`, a console that opens, the remembered inbox and a session
// folder that cannot be made.
const CONTENT = { kind: "content", slug: "welcome" };
const BROKEN_REGISTRY = "<<<<<<< HEAD\ncategories: []\n=======\n>>>>>>> theirs\n";
const RECORDER = "vx-terminal-recorder";

let bridge: Bridge;
let page: Page;

beforeAll(async () => {
  bridge = await startBridge({ uiPrefs: ENGLISH, env: { TERMINAL: RECORDER } });
  await bridge.select(fixtureClone(bridge.home, { ...FIXTURE_FILES, "categories.yaml": BROKEN_REGISTRY }));
  page = await bridge.open(`/editor/${encodeURIComponent(JSON.stringify(CONTENT))}`);
  await inWorkspace(page);
});
afterAll(async () => {
  await bridge?.stop();
  await closeBrowser();
});

const dialog = () => page.getByRole("dialog", { name: en["diagnose.button"] });
const shownSession = () => dialog().locator(".vlx-diagnose-path code").last().textContent();
const triageRoot = () => join(bridge.home, "state", "com.veltrix.app", "triage");

function findFile(folder: string, name: string): string | null {
  if (!existsSync(folder)) return null;
  for (const entry of readdirSync(folder, { withFileTypes: true })) {
    const path = join(folder, entry.name);
    if (entry.isFile() && entry.name === name) return path;
    if (entry.isDirectory()) {
      const found = findFile(path, name);
      if (found) return found;
    }
  }
  return null;
}

async function openWith(inbox: string | null): Promise<void> {
  await dialog().getByLabel(en["diagnose.inboxLabel"]).waitFor();
  await expect.poll(() => dialog().getByLabel(en["diagnose.inboxLabel"]).isEnabled()).toBe(true);
  if (inbox !== null) await dialog().getByLabel(en["diagnose.inboxLabel"]).fill(inbox);
  await dialog().getByRole("button", { name: en["diagnose.open"], exact: true }).click();
}

describe("the diagnose dialog", () => {
  it("takes the error on screen; without claude it gives the prompt file and the session folder, whose report holds the error", async () => {
    // The metadata dialog's category picker shows the broken registry's error.
    await page.getByRole("button", { name: en["canvas.metadata"] }).click({ timeout: 30_000 });
    await page.getByRole("dialog").getByText(en["canvas.fieldCategory"], { exact: true }).waitFor();
    // The modal hides the titlebar from assistive technology; the button still takes a click.
    await page.locator(".vlx-titlebar-diagnose button").click();
    await dialog().getByText(en["diagnose.reportIncluded"]).waitFor();
    await openWith("");
    await dialog().getByText(en["diagnose.claudeMissing"]).waitFor({ timeout: 30_000 });
    const prompt = await dialog().locator(".vlx-diagnose-path").nth(0).locator("code").textContent();
    const session = (await dialog().locator(".vlx-diagnose-path").nth(1).locator("code").textContent()) ?? "";
    expect(prompt).toMatch(/prompt\.md$/);
    expect(readFileSync(join(session, "report.md"), "utf8")).toContain(en["categories.registryParseError"]);
  });

  it("with claude and a terminal the console opens", async () => {
    const bin = join(bridge.home, "bin");
    writeFileSync(join(bin, "claude"), "#!/bin/sh\nexit 0\n", { mode: 0o755 });
    writeFileSync(join(bin, RECORDER), `#!/bin/sh\nprintf '%s\\n' "$@" > '${join(bridge.home, "terminal-args")}'\n`, { mode: 0o755 });
    await openWith(null);
    await dialog().getByText(en["diagnose.opened"]).waitFor({ timeout: 30_000 });
  });

  it("remembers the inbox trimmed", async () => {
    // The run before left "opened" on the dialog; this run's answer names a new session
    // folder, and only then has it stopped writing into the triage folder.
    const previous = await shownSession();
    await openWith(" /srv/in ");
    await expect.poll(shownSession, { timeout: 30_000 }).not.toBe(previous);
    await dialog().getByText(en["diagnose.opened"]).waitFor({ timeout: 30_000 });
    await expect.poll(() => {
      const prefs = findFile(bridge.home, "triage-prefs.json");
      return prefs ? (JSON.parse(readFileSync(prefs, "utf8")) as Record<string, unknown>) : null;
    }).toMatchObject({ inbox: "/srv/in" });
  });

  it("says so when the session folder cannot be made", async () => {
    rmSync(triageRoot(), { recursive: true, force: true });
    mkdirSync(join(triageRoot(), ".."), { recursive: true });
    writeFileSync(triageRoot(), "not a folder");
    await openWith(null);
    await dialog().getByText(/^The diagnosis session could not be prepared\. Details: .+/).waitFor({ timeout: 30_000 });
  });
});
