import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, afterEach, describe, expect, it } from "vitest";
import { en } from "../src/catalogue/en";
import { type Bridge, closeBrowser, ENGLISH, inWorkspace, startBridge } from "./bridge";
import { FIXTURE_FILES, FIXTURE_ORIGIN, fixtureClone } from "./fixture-clone";

// The set-up and recovery screens against the real core: every reason it gives from a
// profile damaged on purpose, the screens' Retry, a change interrupted by a crash, the
// repository-change dialog and the version banner. The pages read English.
const SECOND_ORIGIN = "https://devops.test/DefaultCollection/acme/_git/veldata-two";
const SECOND_FILES = { ...FIXTURE_FILES, "prompts/second.md": "---\nslug: second\ntitle: Second clone\ndescription: Only here\n---\n\nTwo.\n" };

const bridges: Bridge[] = [];
afterEach(async () => {
  for (const bridge of bridges.splice(0)) await bridge.stop();
});
afterAll(() => closeBrowser());

async function started(args?: string[]): Promise<Bridge> {
  const bridge = await startBridge({ uiPrefs: ENGLISH, args });
  bridges.push(bridge);
  return bridge;
}

const selectionFile = (bridge: Bridge) => join(bridge.profileFolder, "data-folder.json");
const editSelection = (bridge: Bridge, edit: (record: Record<string, unknown>) => void) => {
  const record = JSON.parse(readFileSync(selectionFile(bridge), "utf8"));
  edit(record);
  writeFileSync(selectionFile(bridge), JSON.stringify(record));
};

async function waitForFile(path: string, limitMs = 30_000): Promise<void> {
  const deadline = Date.now() + limitMs;
  while (!existsSync(path)) {
    if (Date.now() > deadline) throw new Error(`${path} did not appear`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}


describe("the first-run wizard", () => {
  it("offers the clone a set-up script left in the home folder", async () => {
    const bridge = await started();
    fixtureClone(bridge.home, FIXTURE_FILES, { name: "VelData" });
    const page = await bridge.open();
    await page.getByText(en["wizard.folder.detectedPrefix"]).waitFor();
    expect(await page.getByText(join(bridge.home, "VelData")).count()).toBe(1);
    await page.getByRole("button", { name: en["wizard.folder.useDetected"] }).click();
    await inWorkspace(page, bridge);
  });

  it("ignores a cancelled picker and explains a folder that is not a data clone", async () => {
    const bridge = await started();
    const page = await bridge.open();
    const browse = page.getByRole("button", { name: en["wizard.folder.browseFolder"] });
    await bridge.queuePick(null);
    await browse.click();
    await new Promise((resolve) => setTimeout(resolve, 300));
    expect(await page.getByRole("alert").count()).toBe(0);
    expect(existsSync(selectionFile(bridge))).toBe(false);

    const bare = join(bridge.home, "bare");
    mkdirSync(join(bare, ".git"), { recursive: true });
    await bridge.queuePick(bare);
    await browse.click();
    await page.getByText(en["wizard.err.missingContexts.title"]).waitFor();

    await bridge.queuePick(fixtureClone(bridge.home, FIXTURE_FILES, { name: "no-origin", origin: null }));
    await page.getByRole("button", { name: en["wizard.folder.pickDifferent"] }).click();
    await page.getByText(en["wizard.err.noOrigin.title"], { exact: true }).waitFor();
    expect(existsSync(selectionFile(bridge))).toBe(false);
  });
});

describe("the recovery screen", () => {
  // Each damages a mounted profile its own way; `restart` when the core must start on it.
  const damages: [string, string, (bridge: Bridge, clone: string) => Promise<void>][] = [
    ["unreadable", "folderRecovery.unreadable", async (bridge) => {
      rmSync(selectionFile(bridge));
      mkdirSync(selectionFile(bridge));
      await bridge.restart();
    }],
    ["invalid", "folderRecovery.invalid", async (bridge) => {
      editSelection(bridge, (record) => (record.path = 42));
      await bridge.restart();
    }],
    ["incompatible", "folderRecovery.incompatible", async (bridge) => {
      editSelection(bridge, (record) => (record.clone_schema_version = 99));
      await bridge.restart();
    }],
    ["missing_selection", "folderRecovery.missingSelection", async (bridge) => rmSync(selectionFile(bridge))],
    ["selection_changed", "folderRecovery.selectionChanged", async (bridge) => {
      const other = await started();
      await other.select(fixtureClone(other.home, FIXTURE_FILES, { name: "other" }), { mount: false });
      writeFileSync(selectionFile(bridge), readFileSync(selectionFile(other)));
    }],
    ["clone_changed", "folderRecovery.cloneChanged", async (bridge, clone) => {
      const replacement = fixtureClone(bridge.home, FIXTURE_FILES, { name: "replacement" });
      await bridge.crash();
      renameSync(clone, join(bridge.home, "first"));
      renameSync(replacement, clone);
      await bridge.restart();
    }],
    // Moved away at once: the mounted bridge's own git may still write into it, which a
    // removal could race with.
    ["clone_unavailable", "folderRecovery.cloneUnavailable", async (bridge, clone) => renameSync(clone, join(bridge.home, "moved-away"))],
  ];

  it.each(damages)("shows the core's reason %s", async (reason, key, damage) => {
    const bridge = await started();
    const clone = fixtureClone(bridge.home);
    await bridge.select(clone);
    await damage(bridge, clone);
    const page = await bridge.open();
    await page.locator(".vlx-recovery").waitFor();
    expect(await page.locator(".vlx-data-folder-gate").getAttribute("data-recovery")).toBe(reason);
    await page.getByText(en[key as keyof typeof en]).waitFor();
  });

  it("activation_required: Retry remounts and returns to the workspace", async () => {
    const bridge = await started();
    await bridge.select(fixtureClone(bridge.home), { mount: false });
    const page = await bridge.open();
    await page.getByText(en["folderRecovery.activationRequired"]).waitFor();
    await page.getByRole("button", { name: en["wizard.retry"] }).click();
    await inWorkspace(page, bridge);
  });

  it("invalid_folder: once the folder is whole again, Retry remounts and returns to the workspace", async () => {
    const bridge = await started();
    const clone = fixtureClone(bridge.home);
    await bridge.select(clone);
    execFileSync("git", ["-C", clone, "remote", "remove", "origin"]);
    const page = await bridge.open();
    await page.getByText(en["folderRecovery.invalidFolder"]).waitFor();
    execFileSync("git", ["-C", clone, "remote", "add", "origin", FIXTURE_ORIGIN]);
    await page.getByRole("button", { name: en["wizard.retry"] }).click();
    await inWorkspace(page, bridge);
  });

  it("after a crash during a change, the pending-change screen's Retry finishes the switch", async () => {
    const bridge = await started();
    await bridge.select(fixtureClone(bridge.home));
    const marker = join(bridge.home, "paused-before-commit");
    await bridge.restart(["--pause-before-commit", marker]);
    const second = fixtureClone(bridge.home, SECOND_FILES, { name: "veldata-two", origin: SECOND_ORIGIN });
    const prepared = await bridge.command("prepare_repository_change", { path: second });
    expect(prepared.status).toBe(200);
    void bridge.command("confirm_repository_change", { id: JSON.parse(prepared.body).id }).catch(() => {});
    await waitForFile(marker);
    await bridge.crash();
    await bridge.restart([]);
    const page = await bridge.open();
    await page.getByText(en["repositoryChange.recovery"]).waitFor();
    await page.getByRole("button", { name: en["wizard.retry"] }).click();
    await page.locator(".vlx-sign-in-gate", { hasText: "devops.test" }).waitFor({ timeout: 30_000 });
    expect((await bridge.command("list")).body).toContain("Second clone");
  });
});

describe("inside the workspace", () => {
  it("the repository-change dialog prepares the picked clone and reloads on it", async () => {
    const bridge = await started();
    await bridge.select(fixtureClone(bridge.home));
    const page = await bridge.open();
    await inWorkspace(page, bridge);
    await page.getByRole("button", { name: en["pr.settings"] }).click();
    await page.getByRole("button", { name: en["pr.prFlowOnGithub"] }).click();
    await page.getByRole("button", { name: en["repositoryChange.title"] }).click();
    await bridge.queuePick(fixtureClone(bridge.home, SECOND_FILES, { name: "veldata-two", origin: SECOND_ORIGIN }));
    await page.getByRole("button", { name: en["repositoryChange.choose"] }).click();
    await page.getByText(SECOND_ORIGIN).waitFor();
    expect(await page.getByText("1 shared destination will get its content.").count()).toBe(1);
    await page.getByRole("button", { name: en["repositoryChange.confirm"] }).click();
    // The other clone's origin is on Azure DevOps, which the stand-in has no account for.
    await page.locator(".vlx-sign-in-gate", { hasText: "devops.test" }).waitFor({ timeout: 30_000 });
    expect((await bridge.command("list")).body).toContain("Second clone");
  });

  it("a clone declaring another application version shows the drift banner until dismissed", async () => {
    const bridge = await started();
    await bridge.select(fixtureClone(bridge.home, { ...FIXTURE_FILES, "app/veltrix.toml": '[package]\nname = "veltrix"\nversion = "0.0.1"\n' }));
    const page = await bridge.open();
    await page.getByText(/^Veltrix v.+ · repo v0\.0\.1\.$/).waitFor();
    await page.getByRole("button", { name: en["wizard.drift.dismiss"] }).click();
    expect(await page.getByText(/repo v0\.0\.1/).count()).toBe(0);
  });
});
