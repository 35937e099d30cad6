import { execFileSync } from "node:child_process";
import { mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { en } from "../src/catalogue/en";
import { type Bridge, type BridgeOptions, closeBrowser, ENGLISH, inWorkspace, JOURNEY_TOKEN, SCREENSHOTS, shownMarkup, startBridge } from "./bridge";
import { fixtureClone } from "./fixture-clone";
import { editorText, typeAtEnd } from "./text-editor";

// The hosting account against the real core and the hosting stand-in: the sign-in gate,
// the token form's failures, origin errors, the settings dialog's log-out, a token
// rejected later and a change on disk. The pages read English.

const bridges: Bridge[] = [];
afterEach(async () => {
  for (const bridge of bridges.splice(0)) await bridge.stop();
  await closeBrowser();
});

async function mounted(
  options: BridgeOptions = {},
  clone: (home: string, bridge: Bridge) => string = (home) => fixtureClone(home),
): Promise<Bridge> {
  const bridge = await startBridge({ uiPrefs: ENGLISH, signedIn: false, ...options });
  bridges.push(bridge);
  await bridge.select(clone(bridge.home, bridge));
  return bridge;
}

// Every console line of the page, kept from before it loads.
async function opened(bridge: Bridge, beforeGoto?: (page: Page) => Promise<void>): Promise<{ page: Page; console: string[] }> {
  const lines: string[] = [];
  const page = await bridge.open("/", async (page) => {
    page.on("console", (message) => lines.push(message.text()));
    await beforeGoto?.(page);
  });
  return { page, console: lines };
}

const gate = (page: Page) => page.locator(".vlx-sign-in-gate");
const tokenField = (page: Page) => page.getByLabel(en["pr.pasteYourToken"]);

async function submitToken(page: Page, token: string): Promise<void> {
  await tokenField(page).fill(token);
  await page.getByRole("button", { name: en["pr.signIn"] }).click();
}

function filesBelow(folder: string): string[] {
  return readdirSync(folder).flatMap((name) => {
    const path = join(folder, name);
    return statSync(path).isDirectory() ? filesBelow(path) : [path];
  });
}

describe("the sign-in gate", () => {
  it("checks access first, refuses a token with a blank, and lifts for the bare token that is kept nowhere", async () => {
    const bridge = await mounted();
    const { page, console } = await opened(bridge, async (page) => {
      // The probe waits, so the check shows.
      await page.route("**/ipc/peek_pat_status", async (route) => {
        await new Promise((resolve) => setTimeout(resolve, 1_000));
        await route.continue();
      });
    });
    // Every event the core sends from before the sign-in until the workspace shows.
    const url = new URL(page.url());
    const stream = await fetch(`${url.origin}/events?token=${url.searchParams.get("token")}`);
    const reader = stream.body!.getReader();
    const decoder = new TextDecoder();
    let events = "";
    const reading = (async () => {
      for (let chunk = await reader.read(); !chunk.done; chunk = await reader.read()) events += decoder.decode(chunk.value, { stream: true });
    })().catch(() => {});
    await expect.poll(() => events).toContain(": ready");
    await gate(page).getByText(en["session.checkingAccess"]).first().waitFor();
    await tokenField(page).waitFor();
    const seenBefore = (await bridge.standIn.requests()).length;

    await submitToken(page, `${JOURNEY_TOKEN} `);
    await page.getByText(en["pr.githubInvalidInput"]).waitFor();
    // The refused token stays for its mending; only an accepted one is emptied.
    expect(await tokenField(page).inputValue()).toBe(`${JOURNEY_TOKEN} `);
    expect((await bridge.standIn.requests()).length).toBe(seenBefore);

    await submitToken(page, JOURNEY_TOKEN);
    await inWorkspace(page);
    expect(await shownMarkup(page)).not.toContain(JOURNEY_TOKEN);
    expect(console.join("\n")).not.toContain(JOURNEY_TOKEN);
    expect(bridge.logText()).not.toContain(JOURNEY_TOKEN);
    for (const file of filesBelow(join(bridge.home, "config"))) expect(readFileSync(file, "utf8")).not.toContain(JOURNEY_TOKEN);
    // The sign-in's own event is among them, and the token is in none.
    const sent = () => events.split("\n").filter((line) => line.startsWith("data: "));
    await expect.poll(() => sent().some((line) => line.includes('"setup_complete"')), { timeout: 15_000 }).toBe(true);
    await reader.cancel();
    await reading;
    expect(sent().filter((line) => line.includes(JOURNEY_TOKEN))).toEqual([]);
  });

  it("shows GitHub's rejection and a missing scope, and logs the token page's address", async () => {
    const bridge = await mounted();
    const { page } = await opened(bridge);
    await tokenField(page).waitFor();
    await bridge.standIn.route("GET", "/user", 401, '{"message":"Bad credentials"}');
    await submitToken(page, JOURNEY_TOKEN);
    await page.getByText(en["pr.githubRejected"]).waitFor();
    // The error box lines up with the field it is about.
    const lefts = await Promise.all([tokenField(page), page.getByRole("alert").filter({ hasText: en["pr.githubRejected"] })].map(async (box) => (await box.boundingBox())!.x));
    expect(lefts[1]).toBe(lefts[0]);
    mkdirSync(SCREENSHOTS, { recursive: true });
    await page.screenshot({ path: join(SCREENSHOTS, "sign-in-error.png") });
    await bridge.standIn.route("GET", "/user", 200, '{"login":"ann","id":42,"avatar_url":"u"}', { "X-OAuth-Scopes": "gist" });
    await submitToken(page, JOURNEY_TOKEN);
    await page.getByText("Use a classic PAT with the repo scope, or public_repo if this repository is public.").waitFor();
    await page.getByRole("button", { name: en["pr.openGithubTokenPage"] }).click();
    await expect
      .poll(() => bridge.logText().split("\n").some((line) => line.trimEnd().endsWith("https://github.com/settings/tokens/new?scopes=repo&description=Veltrix")))
      .toBe(true);
  });

  it("names an origin on another host, whose change button opens the repository change", async () => {
    const bridge = await mounted({}, (home) => fixtureClone(home, undefined, { origin: "https://gitlab.test/acme/veldata.git" }));
    const { page } = await opened(bridge);
    await page.getByText("The origin is on gitlab.test, not on GitHub").waitFor();
    await page.getByRole("button", { name: en["repositoryChange.title"] }).click();
    await page.getByRole("button", { name: en["repositoryChange.choose"] }).waitFor();
  });

  it("names a default branch other than main", async () => {
    const bridge = await mounted({}, (home) => {
      const clone = fixtureClone(home);
      execFileSync("git", ["-C", clone, "update-ref", "refs/remotes/origin/develop", "HEAD"]);
      execFileSync("git", ["-C", clone, "symbolic-ref", "refs/remotes/origin/HEAD", "refs/remotes/origin/develop"]);
      return clone;
    });
    const { page } = await opened(bridge);
    await page.getByText("The default branch is develop, not main").waitFor();
  });
});

describe("the account", () => {
  it("opens from the settings with the repository, logs out and signs in again with the saved account", async () => {
    const bridge = await mounted({ signedIn: true });
    const { page } = await opened(bridge);
    await inWorkspace(page);
    await page.getByRole("button", { name: en["pr.settings"] }).click();
    await page.getByRole("button", { name: en["pr.prFlowOnGithub"] }).click();
    const dialog = page.getByRole("dialog");
    await dialog.getByText("acme/veldata").waitFor();
    await dialog.getByText("Signed in as ann").waitFor();
    // The host and the repository's link share one line.
    const middles = await Promise.all(
      [dialog.locator(".vlx-hosting-repo > span"), dialog.locator(".vlx-hosting-repo > button")].map(async (part) => {
        const box = (await part.boundingBox())!;
        return Math.round(box.y + box.height / 2);
      }),
    );
    expect(Math.abs(middles[0] - middles[1])).toBeLessThanOrEqual(1);
    mkdirSync(SCREENSHOTS, { recursive: true });
    await page.screenshot({ path: join(SCREENSHOTS, "account-dialog.png") });
    await dialog.getByRole("button", { name: en["pr.logOutFromGithub"] }).click();
    await gate(page).getByText(en["pr.signedOutTitle"]).waitFor();
    await page.getByRole("button", { name: en["pr.useSavedAccount"] }).click();
    await inWorkspace(page);
  });

  it("raises the gate over an open editor when the token is rejected at a focus; a new token lifts it, the unsaved text kept", async () => {
    const bridge = await mounted({ signedIn: true });
    const { page } = await opened(bridge);
    await inWorkspace(page);
    const memory = { kind: "memory", context: { kind: "global" }, subpath: "" };
    await page.evaluate((target) => (window.location.hash = target), `/editor/${encodeURIComponent(JSON.stringify(memory))}`);
    await page.locator(".monaco-editor").first().waitFor({ timeout: 30_000 });
    await typeAtEnd(page, "Unsaved words.");
    const unsaved = page.getByRole("img", { name: en["chrome.unsavedChanges"] });
    await unsaved.waitFor();
    await bridge.standIn.route("GET", "/user", 401, '{"message":"Bad credentials"}');
    await bridge.standIn.route("GET", "/repos/acme/veldata", 401, '{"message":"Bad credentials"}');
    await page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await gate(page).getByText(en["pr.signInToContinue"]).waitFor({ timeout: 30_000 });
    // The workspace stays mounted under the gate.
    expect(await page.locator(".vlx-rail").count()).toBe(1);
    await bridge.standIn.route("GET", "/user", 200, '{"login":"ann","id":42,"avatar_url":"u"}', { "X-OAuth-Scopes": "repo" });
    await bridge.standIn.route("GET", "/repos/acme/veldata", 200, '{"id":77,"default_branch":"main","private":true}');
    await submitToken(page, JOURNEY_TOKEN);
    await inWorkspace(page);
    await expect.poll(() => editorText(page), { timeout: 20_000 }).toContain("Unsaved words.");
    expect(await unsaved.count()).toBe(1);
    expect(readFileSync(join(bridge.home, "veldata/contexts/global/memories/AGENTS.md"), "utf8")).not.toContain("Unsaved words.");
  });
});

// Each case mounts a clone and connects before its own steps, whose waits alone add up
// past the default minute on a loaded machine.
describe("an Azure DevOps Server origin", { timeout: 120_000 }, () => {
  const CREDENTIAL = "username=ann\npassword=s3cret-journey-token\n";

  it("shows its server and repository, connects with the stored token, and a cancel during a slow helper changes nothing", async () => {
    const bridge = await mounted({}, (home, bridge) => {
      bridge.storeGitCredential(CREDENTIAL);
      return fixtureClone(home, undefined, { origin: `${bridge.standIn.devopsBase}/tfs/coll/proj/_git/repo` });
    });
    const { page } = await opened(bridge);
    await gate(page).getByText(en["pr.azureSignIn"]).waitFor();
    await gate(page).getByText("ado.example.test").waitFor();
    await gate(page).getByText("proj/repo").waitFor();

    // The helper answers only once the journey lets it, however slow the machine is.
    const released = join(bridge.home, "helper-released");
    bridge.storeGitCredential(CREDENTIAL, `while [ ! -e '${released}' ]; do sleep 0.05; done`);
    const connect = page.getByRole("button", { name: en["pr.azureConnect"] });
    await connect.click();
    await page.getByRole("button", { name: en["pr.azureCancel"] }).click();
    await gate(page).getByText(en["pr.azureCancelled"]).waitFor();

    // The cancelled attempt ends in the core once the helper answers; until then a new
    // one is refused as busy, and the user tries again.
    bridge.storeGitCredential(CREDENTIAL);
    writeFileSync(released, "");
    const busy = gate(page).getByText(en["pr.azureBusy"]);
    for (let attempt = 0; attempt < 100; attempt += 1) {
      await connect.click();
      const ignored = () => {};
      await Promise.race([busy.waitFor().catch(ignored), gate(page).waitFor({ state: "detached" }).catch(ignored)]);
      if (!(await busy.isVisible())) break;
      await page.waitForTimeout(100);
    }
    await inWorkspace(page);
    expect(bridge.logText()).not.toContain("s3cret-journey-token");
  });

  it("compares a memory with main as Azure DevOps serves it", async () => {
    const bridge = await mounted({}, (home, bridge) => {
      bridge.storeGitCredential(CREDENTIAL);
      const clone = fixtureClone(home, undefined, { origin: `${bridge.standIn.devopsBase}/tfs/coll/proj/_git/repo` });
      // Edited on disk, so that it is ahead of main and compares with it.
      writeFileSync(join(clone, "contexts/global/memories/AGENTS.md"), "# Team memory\n\nBe kind, here.\n");
      return clone;
    });
    const { page } = await opened(bridge);
    await page.getByRole("button", { name: en["pr.azureConnect"] }).click();
    await inWorkspace(page);
    const root = { kind: "memory", context: { kind: "global" }, subpath: "" };
    await page.evaluate((target) => (window.location.hash = target), `/editor/${encodeURIComponent(JSON.stringify(root))}`);
    await page.locator(".monaco-editor").first().waitFor({ timeout: 30_000 });
    await page.locator(".monaco-editor .view-lines").first().click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type("\nCompared.");
    await page.getByRole("button", { name: en["wizard.diff.tooltip"], exact: true }).click();
    await page.getByText(en["wizard.diff.menuFileMain"]).click();
    const dialog = page.getByRole("dialog");
    await dialog.getByText(en["wizard.diff.descMain"]).waitFor();
    await dialog.locator(".editor.modified").getByText("Compared.").waitFor();
    await dialog.locator(".editor.original").getByText("Be kind.").waitFor();
    const reads = (await bridge.standIn.requests()).map((request) => request.target);
    expect(reads.some((target) => target.includes("/tfs/coll/proj/_apis/git/repositories/repo/items?"))).toBe(true);
    expect(bridge.logText()).not.toContain("s3cret-journey-token");
  });
});

describe("changes on disk", () => {
  it("a prompt edited on disk gets its modified badge", async () => {
    let clone = "";
    const bridge = await mounted({ signedIn: true }, (home) => (clone = fixtureClone(home)));
    const { page } = await opened(bridge);
    await inWorkspace(page);
    await page.getByRole("button", { name: "Prompts", exact: true }).click();
    await page.getByRole("button", { name: en["dashboard.expandAll"] }).click();
    const card = page.locator(".vlx-card", { hasText: "Code review" });
    await card.waitFor();
    const path = join(clone, "prompts/review.md");
    writeFileSync(path, readFileSync(path, "utf8").replace("with care", "with great care"));
    await card.getByText(en["pr.label.dirty"]).waitFor({ timeout: 30_000 });
  });
});
