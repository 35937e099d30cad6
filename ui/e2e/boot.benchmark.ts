// Boot to "/" on generated clones: the time from the start of navigation to the first
// render of the empty workspace, and the JS heap after it. Not a timed test: it prints
// its numbers (npm run benchmark:boot).
import { afterAll, describe, it } from "vitest";
import { en } from "../src/catalogue/en";
import { es } from "../src/catalogue/es";
import { closeBrowser, startBridge } from "./bridge";
import { fixtureClone, generatedFiles } from "./fixture-clone";

afterAll(() => closeBrowser());

describe("boot to the empty workspace", () => {
  it.each([1_000, 10_000])("of a clone with %d generated artifacts", async (count) => {
    const bridge = await startBridge();
    try {
      await bridge.select(fixtureClone(bridge.home, generatedFiles(count)));
      const runs: { renderMs: number; heapMiB: number }[] = [];
      for (let run = 0; run < 3; run += 1) {
        const page = await bridge.open("/");
        const rendered = await page.waitForFunction(
          ([spanish, english]) => {
            const text = document.querySelector(".vlx-empty-tagline")?.textContent;
            return text === spanish || text === english ? performance.now() : false;
          },
          [es["empty.tagline"], en["empty.tagline"]],
          { polling: "raf", timeout: 120_000 },
        );
        const renderMs = (await rendered.jsonValue()) as number;
        const cdp = await page.context().newCDPSession(page);
        await cdp.send("HeapProfiler.collectGarbage");
        const heap = (await cdp.send("Runtime.getHeapUsage")) as { usedSize: number };
        runs.push({ renderMs, heapMiB: heap.usedSize / 2 ** 20 });
        await page.close();
      }
      const line = runs.map((r) => `${r.renderMs.toFixed(0)} ms / ${r.heapMiB.toFixed(1)} MiB`).join(", ");
      console.log(`boot to "/" with ${count} artifacts: first render / JS heap after it: ${line}`);
    } finally {
      await bridge.stop();
    }
  }, 600_000);
});
