// Names the native events behind a page's long tasks: each message of the event stream
// is noted with its channel, its kind, its size and the time its handler took, and each
// long task with its start and length; a long task is then told with the messages that
// arrived in it. The handler's own time leaves out the promise jobs it queued, which
// still run in its task: a task much longer than its messages' handlers spent its time
// there.
import type { Page } from "playwright-core";

interface Message {
  at: number;
  handlerMs: number;
  channel: string;
  kind: string;
  bytes: number;
  changes?: number;
}

interface LongTask {
  at: number;
  ms: number;
}

interface ProbeState {
  messages: Message[];
  tasks: LongTask[];
}

// Before the page's first script (Bridge.open's `beforeGoto`).
export async function probeEventStream(page: Page): Promise<void> {
  await page.addInitScript(() => {
    const state: ProbeState = { messages: [], tasks: [] };
    (window as unknown as { eventProbe: ProbeState }).eventProbe = state;
    const describe = (data: string): Omit<Message, "at" | "handlerMs"> => {
      try {
        type Inner = { kind?: string; changes?: unknown[] };
        const frame = JSON.parse(data) as { channel?: string; payload?: Inner & { payload?: Inner } };
        const inner: Inner | undefined = frame.payload?.payload ?? frame.payload;
        return { channel: String(frame.channel), kind: String(inner?.kind ?? ""), bytes: data.length, changes: inner?.changes?.length };
      } catch {
        return { channel: "?", kind: "", bytes: data.length };
      }
    };
    const Native = window.EventSource;
    class Probed extends Native {
      override set onmessage(handler: ((this: EventSource, message: MessageEvent) => unknown) | null) {
        super.onmessage = handler === null ? null : function (this: EventSource, message: MessageEvent) {
          const at = performance.now();
          try {
            return handler.call(this, message);
          } finally {
            state.messages.push({ at, handlerMs: performance.now() - at, ...describe(String(message.data)) });
          }
        };
      }
      override get onmessage() {
        return super.onmessage;
      }
    }
    window.EventSource = Probed;
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) state.tasks.push({ at: entry.startTime, ms: entry.duration });
    }).observe({ type: "longtask", buffered: true });
  });
}

// Forgets what was noted so far: the next report covers what follows.
export async function resetProbe(page: Page): Promise<void> {
  await page.evaluate(() => {
    const state = (window as unknown as { eventProbe?: ProbeState }).eventProbe;
    if (state) state.messages.length = state.tasks.length = 0;
  });
}

// Since the last reset: the tasks over `overMs`, each with the messages handled in it,
// and how many messages of each channel and kind arrived.
export async function probeReport(page: Page, overMs: number): Promise<{ longTasks: string[]; seen: string }> {
  const state = await page.evaluate(() => (window as unknown as { eventProbe?: ProbeState }).eventProbe ?? { messages: [], tasks: [] });
  const name = (message: Message) => `${message.channel}${message.kind ? ` ${message.kind}` : ""}`;
  const longTasks = state.tasks
    .filter((task) => task.ms > overMs)
    .map((task) => {
      const inside = state.messages.filter((message) => message.at >= task.at && message.at <= task.at + task.ms);
      const told = inside.map((message) =>
        `${name(message)}${message.changes !== undefined ? ` of ${message.changes} changes` : ""} (${message.bytes} bytes, handler ${message.handlerMs.toFixed(0)} ms)`,
      );
      return `a task of ${task.ms.toFixed(0)} ms${told.length > 0 ? ` handling ${told.join(", ")}` : " handling no event"}`;
    });
  const counts = new Map<string, number>();
  for (const message of state.messages) counts.set(name(message), (counts.get(name(message)) ?? 0) + 1);
  return { longTasks, seen: [...counts].map(([event, count]) => `${event} ×${count}`).join(", ") };
}
