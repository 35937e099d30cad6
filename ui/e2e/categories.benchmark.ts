// Deleting a category used by 200 contents in generated clones of about 1,000 and 10,000
// artifacts, over the bridge: from the confirm to the summary, and the time per member.
// Not a timed test: it prints its numbers (npm run benchmark:category-delete).
import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { en } from "../src/catalogue/en";
import { closeBrowser, CORPUS_GENERATOR, ENGLISH, inWorkspace, startBridge } from "./bridge";
import { FIXTURE_ORIGIN } from "./fixture-clone";

const MEMBERS = 200;

function generatedClone(parent: string, perKind: number): string {
  execFileSync("python3", [CORPUS_GENERATOR, String(perKind), parent], { stdio: "ignore" });
  const clone = join(parent, "vel");
  mkdirSync(join(clone, "contents"), { recursive: true });
  for (let i = 0; i < MEMBERS; i += 1) {
    writeFileSync(join(clone, "contents", `c-${i}.md`), `---\nslug: c-${i}\ntitle: Content ${i}\ndescription: Member ${i}\ncategory: bench\n---\n\nBody ${i}.\n`);
  }
  writeFileSync(join(clone, "categories.yaml"), "content:\n- key: bench\n  label: Bench\n");
  const git = (...args: string[]) => execFileSync("git", ["-C", clone, "-c", "user.name=b", "-c", "user.email=b@e", ...args], { stdio: "ignore" });
  git("add", "-A");
  git("commit", "-qm", "contents in one category");
  git("remote", "add", "origin", FIXTURE_ORIGIN);
  return clone;
}

afterAll(() => closeBrowser());

describe("a category's delete", () => {
  it.each([1_000, 10_000])("in a clone of about %i artifacts", async (artifacts) => {
    const bridge = await startBridge({ uiPrefs: ENGLISH });
    try {
      const clone = generatedClone(bridge.home, Math.round((artifacts - MEMBERS) / 3));
      await bridge.select(clone);
      const page = await bridge.open(`/editor/${encodeURIComponent(JSON.stringify({ kind: "content", slug: "c-0" }))}`);
      await inWorkspace(page, undefined, 120_000);
      await page.getByRole("button", { name: en["canvas.metadata"], exact: true }).click({ timeout: 120_000 });
      await page.locator(".vlx-picker-trigger").last().click();
      await page.getByRole("button", { name: en["categories.pickerManage"] }).click();
      await page.getByRole("button", { name: "Delete Bench" }).click();
      const question = page.getByRole("alertdialog");
      await question.getByText(en["categories.deleteBody_other"].replace("{count}", String(MEMBERS))).waitFor({ timeout: 60_000 });
      const start = Date.now();
      await question.getByRole("button", { name: en["categories.deleteConfirm"] }).click();
      await question.getByText(`Updated: ${MEMBERS} · Skipped: 0`).waitFor({ timeout: 600_000 });
      const elapsed = Date.now() - start;
      console.log(`delete of a category of ${MEMBERS} members, ~${artifacts} artifacts: ${elapsed} ms, ${(elapsed / MEMBERS).toFixed(1)} ms per member`);
      expect(elapsed).toBeGreaterThan(0);
    } finally {
      await bridge.stop();
    }
  });
});
