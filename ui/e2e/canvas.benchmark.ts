// The memory editor on generated clones with a 10,000-line memory: route to the editor's
// first paint, a keystroke to its draft, Ctrl+S to "Saved." and an outside edit to its
// reload, each with the longest main-thread task seen meanwhile, and the JS heap after.
// Not a timed test: it prints its numbers (npx vitest run --config vitest.benchmark.config.ts
// e2e/canvas.benchmark.ts); the tests run it small (VELTRIX_BENCH_SMOKE=1, bench/measure.ts).
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, describe, it } from "vitest";
import type { Page } from "playwright-core";
import { en } from "../src/catalogue/en";
import { probeEventStream, probeReport, resetProbe } from "../bench/event-probe";
import { sized } from "../bench/measure";
import { closeBrowser, ENGLISH, startBridge } from "./bridge";
import { fixtureClone, generatedFiles } from "./fixture-clone";

const MEMORY = { kind: "memory", context: { kind: "global" }, subpath: "" };
const ROUTE = `/editor/${encodeURIComponent(JSON.stringify(MEMORY))}`;
const LINES = sized(10_000, 200);

const longMemory = (tag: string) => Array.from({ length: LINES }, (_, i) => `Line ${i} of the team memory (${tag}).`).join("\n") + "\n";

// Runs `act` and answers the milliseconds until `done` holds, and the longest task meanwhile;
// a task over a second is told with the native events handled in it.
async function measure(page: Page, act: () => Promise<void>, done: () => Promise<unknown>): Promise<[number, number]> {
  await resetProbe(page);
  await page.evaluate(() => {
    const state = window as unknown as { longest: number; observer?: PerformanceObserver };
    state.longest = 0;
    state.observer?.disconnect();
    state.observer = new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) state.longest = Math.max(state.longest, entry.duration);
    });
    state.observer.observe({ type: "longtask" });
  });
  const start = Date.now();
  await act();
  await done();
  const elapsed = Date.now() - start;
  const longest = await page.evaluate(() => (window as unknown as { longest: number }).longest);
  for (const task of (await probeReport(page, 1_000)).longTasks) console.log(`  ${task}`);
  return [elapsed, longest];
}

afterAll(() => closeBrowser());

describe("the memory editor on a large clone", () => {
  it.each(sized([1_000, 10_000], [20]))("with %d generated artifacts", async (count) => {
    const bridge = await startBridge({ uiPrefs: ENGLISH });
    try {
      const clone = fixtureClone(bridge.home, { ...generatedFiles(count), "contexts/global/memories/AGENTS.md": longMemory("committed") });
      await bridge.select(clone);
      const page = await bridge.open("/", probeEventStream);
      await page.locator(".vlx-rail").waitFor({ timeout: 120_000 });
      const lines = page.locator(".monaco-editor .view-lines").first();
      const results: Record<string, [number, number]> = {};
      results["route to first paint"] = await measure(
        page,
        () => page.evaluate((route) => void (window.location.hash = route), ROUTE),
        () => lines.getByText("Line 0 of the team memory").waitFor({ timeout: 120_000 }),
      );
      await lines.click();
      results["keystroke to draft"] = await measure(
        page,
        () => page.keyboard.type("x"),
        () => page.getByRole("img", { name: en["chrome.unsavedChanges"] }).waitFor(),
      );
      results["Ctrl+S to Saved."] = await measure(
        page,
        () => page.keyboard.press("Control+s"),
        () => page.getByText(en["canvas.saved"], { exact: true }).waitFor({ timeout: 60_000 }),
      );
      results["outside edit to reload"] = await measure(
        page,
        async () => {
          writeFileSync(join(clone, "contexts/global/memories/AGENTS.md"), longMemory("outside"));
          await bridge.emit("repository-watcher-event", { kind: "single", change: { artifact: MEMORY, kind: "modified" } });
        },
        () => lines.getByText("(outside)").first().waitFor({ timeout: 60_000 }),
      );
      const cdp = await page.context().newCDPSession(page);
      await cdp.send("HeapProfiler.collectGarbage");
      const heap = (await cdp.send("Runtime.getHeapUsage")) as { usedSize: number };
      const line = Object.entries(results).map(([name, [ms, longest]]) => `${name} ${ms} ms (longest task ${longest.toFixed(0)} ms)`).join("; ");
      console.log(`canvas with ${count} artifacts and a ${LINES}-line memory: ${line}; JS heap ${(heap.usedSize / 2 ** 20).toFixed(1)} MiB`);
    } finally {
      await bridge.stop();
    }
  }, 600_000);
});
