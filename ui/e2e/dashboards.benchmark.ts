// The dashboards of generated clones of about 1,000 and 10,000 artifacts in Chromium at
// 1400 × 900: from the rail's click to the first drawn card of four dashboards, the /ipc/
// requests from the click to 5 s after that card, the JS heap, and the same for a scroll
// from top to bottom. Not a timed test: it prints its numbers (npm run benchmark:dashboards);
// the tests run it small (VELTRIX_BENCH_SMOKE=1, bench/measure.ts).
import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, describe, it } from "vitest";
import type { CDPSession, Page } from "playwright-core";
import { closeBrowser, CORPUS_GENERATOR, ENGLISH, startBridge } from "./bridge";
import { pauseMs, sized } from "../bench/measure";
import { FIXTURE_ORIGIN } from "./fixture-clone";

const PROMPTS = sized(200, 5);
const FLOWS = sized(20, 2);
const QUIET_MS = pauseMs(5_000);

// The generator's clone, with prompts and flows that use one content, and an origin.
function generatedClone(parent: string, perKind: number): string {
  execFileSync("python3", [CORPUS_GENERATOR, String(perKind), parent], { stdio: "ignore" });
  const clone = join(parent, "vel");
  const write = (path: string, text: string) => {
    mkdirSync(join(clone, path, ".."), { recursive: true });
    writeFileSync(join(clone, path), text);
  };
  write("contents/house-style.md", "---\nslug: house-style\ntitle: House style\ndescription: How we write\n---\n\nShort sentences.\n");
  for (let i = 0; i < PROMPTS; i += 1) {
    write(
      `prompts/p-${i}.md`,
      `---\nslug: p-${i}\ntitle: Prompt ${i}\ndescription: Asks for review number ${i}\n---\n\n` +
        "<!-- block: content_ref -->\nhouse-style\n<!-- /block -->\n",
    );
  }
  for (let i = 0; i < FLOWS; i += 1) {
    write(`flows/f-${i}.yaml`, `slug: f-${i}\ntitle: Flow ${i}\ndescription: Runs step ${i}\ninputs: []\nbody: []\n`);
  }
  const git = (...args: string[]) =>
    execFileSync("git", ["-C", clone, "-c", "user.name=b", "-c", "user.email=b@e", ...args], { stdio: "ignore" });
  git("add", "-A");
  git("commit", "-qm", "prompts, flows and a content");
  git("remote", "add", "origin", FIXTURE_ORIGIN);
  return clone;
}

async function heapMiB(cdp: CDPSession): Promise<number> {
  await cdp.send("HeapProfiler.collectGarbage");
  const heap = (await cdp.send("Runtime.getHeapUsage")) as { usedSize: number };
  return heap.usedSize / 2 ** 20;
}

// Clicks the rail's button and answers the milliseconds until a card of `kind` is drawn.
function firstCardMs(page: Page, label: string, kind: string): Promise<number> {
  return page.evaluate(
    ([label, kind]) =>
      new Promise<number>((resolve) => {
        const start = performance.now();
        (document.querySelector(`.vlx-rail-button[aria-label="${label}"]`) as HTMLElement).click();
        const look = () => {
          if (document.querySelector(`.vlx-dashboard[data-kind="${kind}"] .vlx-card`)) resolve(performance.now() - start);
          else requestAnimationFrame(look);
        };
        look();
      }),
    [label, kind],
  );
}

// Scrolls the dashboard a screen per frame to its end; answers the milliseconds taken.
function scrollToEndMs(page: Page): Promise<number> {
  return page.evaluate(
    () =>
      new Promise<number>((resolve) => {
        const box = (document.querySelector(".vlx-dashboard .vlx-windowed-list") ?? document.querySelector(".vlx-route")) as HTMLElement;
        const start = performance.now();
        const step = () => {
          if (box.scrollTop + box.clientHeight >= box.scrollHeight - 1) {
            resolve(performance.now() - start);
            return;
          }
          box.scrollTop += box.clientHeight;
          requestAnimationFrame(step);
        };
        step();
      }),
  );
}

afterAll(() => closeBrowser());

describe("dashboards of a large clone", () => {
  // Skills, commands and agents of each count, beside the prompts and flows.
  it.each(sized([334, 3_334], [10]))("with %i of each deployable kind draw their first card, ask, hold and scroll", async (perKind) => {
    const bridge = await startBridge({ uiPrefs: ENGLISH });
    try {
      await bridge.select(generatedClone(bridge.home, perKind));
      const listBytes = (await bridge.command("list")).body.length;
      const page = await bridge.open("/");
      await page.setViewportSize({ width: 1400, height: 900 });
      const requests: number[] = [];
      page.on("request", (request) => {
        if (request.url().includes("/ipc/")) requests.push(Date.now());
      });
      // The requests from `from` until 5 s from now.
      const requestsFrom = async (from: number) => {
        await page.waitForTimeout(QUIET_MS);
        return requests.filter((at) => at >= from).length;
      };
      await page.locator(".vlx-rail").waitFor({ timeout: 120_000 });
      await page.waitForTimeout(pauseMs(2_000));
      const cdp = await page.context().newCDPSession(page);
      const baseline = await heapMiB(cdp);
      console.log(`${perKind} of each: list answer ${(listBytes / 2 ** 20).toFixed(2)} MiB; JS heap at "/" ${baseline.toFixed(1)} MiB`);
      for (const [label, kind] of [["Skills", "skill"], ["Commands", "command"], ["Agents", "agent"], ["Prompts", "prompt"]]) {
        // The cards' questions leave with their first draw: count from the click.
        const clicked = Date.now();
        const shown = await firstCardMs(page, label, kind);
        const asked = await requestsFrom(clicked);
        const heap = await heapMiB(cdp);
        const scrollStart = Date.now();
        const scrolled = await scrollToEndMs(page);
        const askedScrolling = await requestsFrom(scrollStart);
        const heapScrolled = await heapMiB(cdp);
        const cards = await page.locator(".vlx-card").count();
        console.log(
          `${perKind} of each, ${label}: first card ${shown.toFixed(0)} ms, ${asked} requests until 5 s after it, heap ${heap.toFixed(1)} MiB ` +
            `(+${(heap - baseline).toFixed(1)}); scroll to end ${scrolled.toFixed(0)} ms, ${askedScrolling} requests ` +
            `(scroll and 5 s after), heap ${heapScrolled.toFixed(1)} MiB (+${(heapScrolled - baseline).toFixed(1)}), ${cards} cards drawn`,
        );
      }
    } finally {
      await bridge.stop();
    }
  }, 900_000);
});
