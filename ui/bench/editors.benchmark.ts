// Every kind's editor on a generated clone of 10,000 artifacts in Chromium at 1400 × 900:
// from the route's change to the editor's first drawn text, for the fixture's short
// artifact of the kind and for one of about 5,000 lines, then 20 keystrokes into the long
// one, each with the main thread's tasks from Chromium's trace (the longest, and how many
// passed 50 or 16 ms) and how often the preview was drawn after the typing paused. With
// VELTRIX_BENCH_PROFILE=1 each step also prints the functions that took most of its CPU
// profile (build the interface unminified for names) and what its tasks over 50 ms were made
// of; VELTRIX_BENCH_TASKS=<ms> prints the tasks over that many ms without the profiler, and
// VELTRIX_BENCH_TOP=<n> lists n functions per profile. A task broken down says how much of
// it the thread spent on a core. Tasks broken down are traced with the engine's own
// categories, which name what runs them; VELTRIX_BENCH_DUMP=<file> appends each such task's
// events (and the step's profile, to <file>.profile) as JSON lines. The tasks over
// VELTRIX_BENCH_EVENT_TASKS ms (1,000 by default) are told with the native events handled in
// them (bench/event-probe.ts). The context's last step is a drag's start. Not a timed test:
// it prints its numbers (npm run benchmark:editors); the tests run it small
// (VELTRIX_BENCH_SMOKE=1, bench/measure.ts).
import { afterAll, beforeAll, describe, it } from "vitest";
import type { CDPSession, Page } from "playwright-core";
import { closeBrowser, ENGLISH, startBridge } from "../e2e/bridge";
import { fixtureClone, generatedFiles } from "../e2e/fixture-clone";
import { probeEventStream, probeReport, resetProbe } from "./event-probe";
import { pauseMs, sized } from "./measure";

const COUNT = Number(process.env.VELTRIX_BENCH_COUNT ?? sized(10_000, 20));
const LINES = sized(5_000, 200);
const KEYS = sized(20, 3);
const PROFILE = process.env.VELTRIX_BENCH_PROFILE === "1";
// The tasks over this many ms are broken down from the trace (the profiler's own run long).
const TASKS_OVER = Number(process.env.VELTRIX_BENCH_TASKS ?? (PROFILE ? 50 : Infinity));
// The tasks over this many ms are told with the native events handled in them.
const EVENT_TASKS_OVER = Number(process.env.VELTRIX_BENCH_EVENT_TASKS ?? 1_000);
const GLOBAL = { kind: "global" };
// The engine's own categories name the timer, idle task or lifecycle step that runs a task
// (and cost time of their own).
const CATEGORIES = ["devtools.timeline", "disabled-by-default-devtools.timeline", "toplevel",
  ...(Number.isFinite(TASKS_OVER) ? ["blink", "blink.user_timing", "disabled-by-default-devtools.timeline.stack", "latencyInfo", "input", "benchmark", "renderer.scheduler", "loading", "accessibility", "blink.debug"] : [])].join(",");

// A markdown body of `lines` lines with a heading every 50 and an element every 100; each
// kind's own, so that none finds another's parse kept.
function markdownBody(lines: number, kind: string): string {
  const out: string[] = [`# The ${kind}`, ""];
  for (let line = 0; out.length < lines; line += 1) {
    if (line % 50 === 0) out.push(`## Section ${line / 50}`, "");
    else if (line % 100 === 1) out.push(`<rule_${line}>`, `Rule text ${line}.`, `</rule_${line}>`, "");
    else out.push(`Line ${line} of the body with **bold**, \`code\` and a [link](https://x.test/${line}).`);
  }
  return out.join("\n") + "\n";
}

// A prompt or flow of 250 text blocks of 20 lines each.
const BLOCKS = sized(250, 5);
const blockText = (block: number) => Array.from({ length: 20 }, (_, line) => `Block ${block} line ${line} with {{input.topic}}.`);

function longPrompt(): string {
  const blocks = Array.from({ length: BLOCKS }, (_, block) => `<!-- block: rich_text -->\n${blockText(block).join("\n")}\n<!-- /block -->`);
  return `---\nslug: long\ntitle: Long prompt\ndescription: Many blocks\n---\n\n${blocks.join("\n\n")}\n`;
}

function longFlow(): string {
  const steps = Array.from({ length: BLOCKS }, (_, block) => `- type: rich_text\n  content: |-\n${blockText(block).map((line) => `    ${line}`).join("\n")}`);
  return `slug: long\ntitle: Long flow\ndescription: Many steps\ninputs:\n- name: topic\n  type: text\nbody:\n${steps.join("\n")}\n`;
}

function longContext(): string {
  const values = Array.from({ length: LINES / 3 }, (_, index) => `- key: key_${index}\n  type: scalar\n  value: value ${index}`);
  return `slug: long\ntitle: Long context\ndescription: Many values\nvalues:\n${values.join("\n")}\n`;
}

interface Kind {
  kind: string;
  short: Record<string, unknown>;
  long: Record<string, unknown>;
  // A selector whose element holds `shortText` / `longText` once the editor is drawn.
  drawn: string;
  shortText: string;
  longText: string;
  // Where the keystrokes go.
  typeInto: string;
  // What the preview draws once it follows the typing.
  preview?: string;
  // A drag handle in the long one, whose drag's start is measured last.
  drag?: string;
}

const MONACO = ".monaco-editor .view-lines";
const KINDS: Kind[] = [
  { kind: "content", short: { kind: "content", slug: "welcome" }, long: { kind: "content", slug: "long" }, drawn: MONACO, shortText: "zyzzyva", longText: "Line 2 of the body", typeInto: MONACO, preview: ".vlx-markdown-preview" },
  { kind: "command", short: { kind: "command", context: GLOBAL, slug: "item-2" }, long: { kind: "command", context: GLOBAL, slug: "long" }, drawn: MONACO, shortText: "Run 2", longText: "Line 2 of the body", typeInto: MONACO, preview: ".vlx-markdown-preview" },
  { kind: "agent", short: { kind: "agent", context: GLOBAL, slug: "researcher" }, long: { kind: "agent", context: GLOBAL, slug: "long" }, drawn: MONACO, shortText: "You research", longText: "Line 2 of the body", typeInto: MONACO, preview: ".vlx-markdown-preview" },
  { kind: "memory", short: { kind: "memory", context: { kind: "named", slug: "shop" }, subpath: "" }, long: { kind: "memory", context: GLOBAL, subpath: "" }, drawn: MONACO, shortText: "Shop memory", longText: "Line 2 of the body", typeInto: MONACO, preview: ".vlx-markdown-preview" },
  { kind: "skill", short: { kind: "skill", context: GLOBAL, slug: "code-review" }, long: { kind: "skill", context: GLOBAL, slug: "long" }, drawn: MONACO, shortText: "Steps.", longText: "Line 2 of the body", typeInto: MONACO, preview: ".vlx-markdown-preview" },
  { kind: "prompt", short: { kind: "prompt", slug: "review" }, long: { kind: "prompt", slug: "long" }, drawn: ".vlx-rich-text-area", shortText: "Review", longText: "Block 0 line 0", typeInto: ".vlx-rich-text-area" },
  { kind: "flow", short: { kind: "flow", slug: "onboarding" }, long: { kind: "flow", slug: "long" }, drawn: "[data-input-row-id] input", shortText: "person", longText: "topic", typeInto: ".vlx-rich-text-area" },
  { kind: "context", short: { kind: "context", slug: "shop" }, long: { kind: "context", slug: "long" }, drawn: "[data-value-row-id] input", shortText: "company", longText: "key_0", typeInto: "[data-value-row-id] input", drag: "[data-value-row-id] .vlx-ctx-handle" },
];

function files(): Record<string, string> {
  const front = (lines: string, kind: string) => `---\n${lines}\n---\n\n${markdownBody(LINES, kind)}`;
  return {
    ...generatedFiles(COUNT),
    "contents/long.md": front("slug: long\ntitle: Long content\ndescription: A long body", "content"),
    "contexts/global/commands/long.md": front("description: A long command", "command"),
    "contexts/global/agents/long.md": front("name: long\ndescription: A long agent", "agent"),
    "contexts/global/memories/AGENTS.md": markdownBody(LINES, "memory"),
    "contexts/shop/memories/AGENTS.md": "# Shop memory\n\nBe quick.\n",
    "contexts/global/skills/long/SKILL.md": front("name: long\ndescription: A long skill", "skill"),
    "prompts/long.md": longPrompt(),
    "flows/long.yaml": longFlow(),
    "contexts/long/values.yaml": longContext(),
  };
}

interface TraceEvent {
  name: string;
  ph: string;
  pid: number;
  tid: number;
  ts: number;
  dur?: number;
  // The thread's CPU time: a task far longer than it waited for a core.
  tdur?: number;
  args?: { name?: string; data?: { functionName?: string; url?: string; type?: string }; beginData?: { dirtyObjects?: number; totalObjects?: number } };
}

interface Tasks {
  longest: number;
  over50: number;
  over16: number;
  count: number;
  // The page's workers' busy time (the preview's, the context's), off the main thread.
  workerMs: number;
  // The tasks broken down: their times and the events inside, the longest first.
  long: { window: [number, number]; cpuMs: number; parts: string }[];
}

// The events nested directly in `task` on its thread, summed by name and script.
function partsOf(task: TraceEvent, events: TraceEvent[]): string {
  const end = task.ts + (task.dur ?? 0);
  const inside = events.filter((event) => event.ph === "X" && event !== task && event.pid === task.pid && event.tid === task.tid && event.ts >= task.ts && event.ts + (event.dur ?? 0) <= end);
  const sums = new Map<string, number>();
  for (const event of inside) {
    const data = event.args?.data;
    const name = `${event.name}${data?.type ? ` ${data.type}` : ""}${data?.functionName ? ` ${data.functionName}` : ""}${data?.url ? ` ${data.url.split("/").pop()}` : ""}`;
    sums.set(name, (sums.get(name) ?? 0) + (event.dur ?? 0) / 1000);
  }
  const lines = [...sums.entries()].sort((a, b) => b[1] - a[1]).slice(0, 12).map(([name, ms]) => `    ${ms.toFixed(0).padStart(6)} ms  ${name}`);
  // What its layouts had to lay out: the objects marked dirty, of those in the tree.
  const layouts = inside.filter((event) => event.name === "Layout" && event.args?.beginData);
  if (layouts.length > 0) lines.push(`    layouts: ${layouts.map((event) => `${event.args!.beginData!.dirtyObjects} of ${event.args!.beginData!.totalObjects} objects`).join(", ")}`);
  return lines.join("\n");
}

// The renderer main threads' top-level tasks in a trace.
function mainThreadTasks(events: TraceEvent[]): Tasks {
  const main = new Set(events.filter((event) => event.ph === "M" && event.name === "thread_name" && event.args?.name === "CrRendererMain").map((event) => `${event.pid}:${event.tid}`));
  const tasks = events.filter((event) => event.ph === "X" && event.name === "RunTask" && main.has(`${event.pid}:${event.tid}`));
  const durations = tasks.map((event) => (event.dur ?? 0) / 1000);
  const workers = new Set(events.filter((event) => event.ph === "M" && event.name === "thread_name" && event.args?.name === "DedicatedWorker thread").map((event) => `${event.pid}:${event.tid}`));
  const workerMs = events.filter((event) => event.ph === "X" && event.name === "RunTask" && workers.has(`${event.pid}:${event.tid}`)).reduce((sum, event) => sum + (event.dur ?? 0) / 1000, 0);
  return {
    longest: Math.max(0, ...durations),
    over50: durations.filter((ms) => ms > 50).length,
    over16: durations.filter((ms) => ms > 16).length,
    count: durations.length,
    workerMs,
    long: Number.isFinite(TASKS_OVER)
      ? tasks.filter((task) => (task.dur ?? 0) > TASKS_OVER * 1000).map((task) => ({ window: [task.ts, task.ts + (task.dur ?? 0)], cpuMs: (task.tdur ?? NaN) / 1000, parts: partsOf(task, events) }))
      : [],
  };
}

interface ProfileNode {
  id: number;
  callFrame: { functionName: string; url: string; lineNumber: number };
  children?: number[];
}

interface Profile {
  nodes: ProfileNode[];
  samples: number[];
  timeDeltas: number[];
  startTime: number;
}

// The functions with the most self time in a CPU profile, or in its samples between `from`
// and `to` (the trace's microseconds: the same clock).
function topFunctions(profile: Profile, count = 12, from = -Infinity, to = Infinity): string {
  const byNode = new Map(profile.nodes.map((node) => [node.id, node]));
  const self = new Map<string, number>();
  let at = profile.startTime;
  profile.samples.forEach((id, index) => {
    at += profile.timeDeltas[index];
    if (at < from || at > to) return;
    const frame = byNode.get(id)!.callFrame;
    if (frame.functionName === "(idle)" || frame.functionName === "(program)") return;
    const name = `${frame.functionName || "(anonymous)"} ${frame.url.split("/").pop()}:${frame.lineNumber + 1}`;
    self.set(name, (self.get(name) ?? 0) + profile.timeDeltas[index] / 1000);
  });
  return [...self.entries()].sort((a, b) => b[1] - a[1]).slice(0, count).map(([name, ms]) => `    ${ms.toFixed(0).padStart(6)} ms  ${name}`).join("\n");
}

// Runs `act` under Chromium's trace (and a CPU profile when asked) and answers its tasks.
async function traced(page: Page, cdp: CDPSession, label: string, act: () => Promise<void>): Promise<Tasks> {
  await resetProbe(page);
  const events: TraceEvent[] = [];
  const collect = (data: { value: object[] }) => void events.push(...(data.value as TraceEvent[]));
  cdp.on("Tracing.dataCollected", collect);
  await cdp.send("Tracing.start", { categories: CATEGORIES, transferMode: "ReportEvents" });
  if (PROFILE) {
    await cdp.send("Profiler.enable");
    await cdp.send("Profiler.setSamplingInterval", { interval: 200 });
    await cdp.send("Profiler.start");
  }
  let profile: Profile | null = null;
  try {
    await act();
  } finally {
    if (PROFILE) profile = ((await cdp.send("Profiler.stop")) as { profile: Profile }).profile;
    const done = new Promise<void>((resolve) => cdp.once("Tracing.tracingComplete", () => resolve()));
    await cdp.send("Tracing.end");
    await done;
    cdp.off("Tracing.dataCollected", collect);
  }
  const probed = await probeReport(page, EVENT_TASKS_OVER);
  if (probed.seen) console.log(`  native events in ${label}: ${probed.seen}`);
  for (const task of probed.longTasks) console.log(`  in ${label}, ${task}`);
  if (profile) console.log(`  profile of ${label}:\n${topFunctions(profile, Number(process.env.VELTRIX_BENCH_TOP ?? 12))}`);
  const tasks = mainThreadTasks(events);
  if (process.env.VELTRIX_BENCH_DUMP) {
    const { appendFileSync } = await import("node:fs");
    if (profile) appendFileSync(`${process.env.VELTRIX_BENCH_DUMP}.profile`, JSON.stringify({ label, profile, long: tasks.long.map((task) => task.window) }) + "\n");
    for (const { window } of tasks.long) appendFileSync(process.env.VELTRIX_BENCH_DUMP, JSON.stringify({ label, events: events.filter((event) => event.ts >= window[0] && event.ts <= window[1]) }) + "\n");
  }
  for (const { window, cpuMs, parts } of tasks.long) {
    console.log(`  a task of ${((window[1] - window[0]) / 1000).toFixed(0)} ms (${cpuMs.toFixed(0)} ms on the CPU) in ${label}:\n${parts}`);
    if (profile) console.log(`  its functions:\n${topFunctions(profile, 12, ...window)}`);
  }
  return tasks;
}

const taskText = (tasks: Tasks) => `longest task ${tasks.longest.toFixed(0)} ms, ${tasks.over50} over 50 ms, ${tasks.over16} over 16 ms${tasks.workerMs > 0 ? `, workers busy ${tasks.workerMs.toFixed(0)} ms` : ""}`;

// Sets the route and answers the milliseconds until `selector` holds `text` in a frame.
function routeToDrawnMs(page: Page, route: string, selector: string, text: string): Promise<number> {
  return page.evaluate(
    ([route, selector, text]) =>
      new Promise<number>((resolve, reject) => {
        const start = performance.now();
        window.location.hash = route;
        const look = () => {
          const found = [...document.querySelectorAll<HTMLElement>(selector)].some((element) =>
            // Monaco draws spaces as no-break spaces.
            (element instanceof HTMLTextAreaElement || element instanceof HTMLInputElement ? element.value : element.innerText).replace(/\u00a0/g, " ").includes(text),
          );
          if (found) resolve(performance.now() - start);
          else if (performance.now() - start > 120_000) reject(new Error(`${selector} never held ${text}`));
          else requestAnimationFrame(look);
        };
        look();
      }),
    [route, selector, text] as const,
  );
}

// Counts the preview's redraws: mutations of its subtree, grouped per task.
async function watchPreview(page: Page, selector: string): Promise<void> {
  await page.evaluate((selector) => {
    const state = window as unknown as { previewDraws: number; previewObserver?: MutationObserver };
    state.previewObserver?.disconnect();
    state.previewDraws = 0;
    const target = document.querySelector(selector);
    if (!target) return;
    let pending = false;
    state.previewObserver = new MutationObserver(() => {
      if (pending) return;
      pending = true;
      state.previewDraws += 1;
      setTimeout(() => (pending = false), 0);
    });
    state.previewObserver.observe(target, { childList: true, subtree: true, characterData: true });
  }, selector);
}

const previewDraws = (page: Page) => page.evaluate(() => (window as unknown as { previewDraws: number }).previewDraws);

async function heapMiB(cdp: CDPSession): Promise<number> {
  await cdp.send("HeapProfiler.collectGarbage");
  const heap = (await cdp.send("Runtime.getHeapUsage")) as { usedSize: number };
  return heap.usedSize / 2 ** 20;
}

const routeOf = (id: Record<string, unknown>) => `/editor/${encodeURIComponent(JSON.stringify(id))}`;

describe(`the editors on a clone of ${COUNT} generated artifacts`, () => {
  const only = process.env.VELTRIX_BENCH_KINDS?.split(",");
  let bridge: Awaited<ReturnType<typeof startBridge>>;
  let page: Page;
  let cdp: CDPSession;
  let baseline = 0;

  beforeAll(async () => {
    bridge = await startBridge({ uiPrefs: ENGLISH });
    await bridge.select(fixtureClone(bridge.home, files()));
    page = await bridge.open("/", probeEventStream);
    await page.setViewportSize({ width: 1400, height: 900 });
    await page.locator(".vlx-rail").waitFor({ timeout: 120_000 });
    // As a person opens a first editor: not in the page's first seconds.
    await page.waitForTimeout(pauseMs(5_000));
    cdp = await page.context().newCDPSession(page);
    baseline = await heapMiB(cdp);
    console.log(`JS heap at "/" ${baseline.toFixed(1)} MiB`);
  }, 600_000);

  afterAll(async () => {
    await bridge?.stop();
    await closeBrowser();
  });

  it.each(KINDS.filter((kind) => !only || only.includes(kind.kind)))("the $kind editor opens and takes keystrokes", async (kind) => {
    for (const [size, id, text] of [["short", kind.short, kind.shortText], ["long", kind.long, kind.longText]] as const) {
      // From the dashboard each time, so each open mounts the editor anew.
      await page.evaluate(() => void (window.location.hash = "/"));
      await page.locator(".vlx-canvas").waitFor({ state: "detached" });
      await page.waitForTimeout(pauseMs(1_000));
      let drawn = 0;
      const tasks = await traced(page, cdp, `opening the ${size} ${kind.kind}`, async () => {
        drawn = await routeToDrawnMs(page, routeOf(id), kind.drawn, text);
        // What the open leaves queued (the preview, the queries) still counts.
        await page.waitForTimeout(pauseMs(1_500));
      });
      const heap = await heapMiB(cdp);
      console.log(`${kind.kind}, ${size}: first paint ${drawn.toFixed(0)} ms; ${taskText(tasks)}; JS heap ${heap.toFixed(1)} MiB (+${(heap - baseline).toFixed(1)})`);
    }
    // The long one is open: type into it, a key every 50 ms, then let the preview follow.
    const target = page.locator(kind.typeInto).first();
    await target.click();
    await page.keyboard.press(kind.typeInto === MONACO ? "Control+End" : "End");
    // The jump's own drawing of the end's lines is no keystroke's: it is drawn first.
    await page.waitForTimeout(pauseMs(300));
    if (kind.preview) await watchPreview(page, kind.preview);
    const typing = await traced(page, cdp, `typing into the long ${kind.kind}`, async () => {
      for (let key = 0; key < KEYS; key += 1) {
        await page.keyboard.type("x");
        await page.waitForTimeout(pauseMs(50));
      }
    });
    const drawsTyping = kind.preview ? await previewDraws(page) : 0;
    const settled = await traced(page, cdp, `the pause after typing into the long ${kind.kind}`, () => page.waitForTimeout(pauseMs(2_000)));
    const draws = kind.preview ? `; preview drawn ${drawsTyping} times while typing, ${(await previewDraws(page)) - drawsTyping} after` : "";
    console.log(`${kind.kind}, typing ${KEYS} keys into ${LINES} lines: ${taskText(typing)}; the pause after: ${taskText(settled)}${draws}`);
    if (!kind.drag) return;
    // A drag's start: past the sensor's few pixels, then a second of the drag; Escape ends it.
    const box = (await page.locator(kind.drag).first().boundingBox())!;
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    const dragging = await traced(page, cdp, `starting a drag in the long ${kind.kind}`, async () => {
      await page.mouse.down();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2 + 12, { steps: 3 });
      await page.waitForTimeout(pauseMs(1_000));
    });
    await page.keyboard.press("Escape");
    await page.mouse.up();
    console.log(`${kind.kind}, starting a drag in ${LINES} lines: ${taskText(dragging)}`);
  }, 600_000);
});
