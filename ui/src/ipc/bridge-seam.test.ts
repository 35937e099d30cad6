import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { bridgeSeam, STREAM_RETRY_MS } from "./bridge-seam";
import { STREAM_GAP_CHANNEL } from "./seam";

// A stand-in for the browser's EventSource: the test opens, drops and refuses it.
class FakeSource {
  static readonly CONNECTING = 0;
  static readonly OPEN = 1;
  static readonly CLOSED = 2;
  static made: FakeSource[] = [];
  readyState = FakeSource.CONNECTING;
  onopen: (() => void) | null = null;
  onerror: (() => void) | null = null;
  onmessage: ((message: { data: string }) => void) | null = null;
  constructor(readonly url: string) {
    FakeSource.made.push(this);
  }
  open(): void {
    this.readyState = FakeSource.OPEN;
    this.onopen?.();
  }
  // The stream ended: the browser will try again by itself.
  drop(): void {
    this.readyState = FakeSource.CONNECTING;
    this.onerror?.();
  }
  // The connection was refused: the browser gives up.
  refuse(): void {
    this.readyState = FakeSource.CLOSED;
    this.onerror?.();
  }
  send(channel: string, payload: unknown): void {
    this.onmessage?.({ data: JSON.stringify({ channel, payload }) });
  }
  close(): void {
    this.readyState = FakeSource.CLOSED;
  }
}

beforeEach(() => {
  FakeSource.made = [];
  vi.useFakeTimers();
  vi.stubGlobal("EventSource", FakeSource);
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("the bridge seam's event stream", () => {
  it("tells the page of a gap when a dropped stream is open again, and opens a refused one again", async () => {
    const seam = bridgeSeam("t");
    const gaps: unknown[] = [];
    const events: unknown[] = [];
    await seam.listen(STREAM_GAP_CHANNEL, (event) => gaps.push(event.payload));
    await seam.listen("repository-sync-event", (event) => events.push(event.payload));
    expect(FakeSource.made).toHaveLength(1);
    const first = FakeSource.made[0];
    first.open();
    first.send("repository-sync-event", 1);
    expect(gaps).toEqual([]);

    // Ended by the bridge, reconnected by the browser.
    first.drop();
    first.open();
    expect(gaps).toEqual([null]);

    // Refused while the bridge holds it: opened again after the retry pause.
    first.refuse();
    expect(FakeSource.made).toHaveLength(1);
    vi.advanceTimersByTime(STREAM_RETRY_MS);
    expect(FakeSource.made).toHaveLength(2);
    FakeSource.made[1].open();
    expect(gaps).toEqual([null, null]);
    FakeSource.made[1].send("repository-sync-event", 2);
    // A frame naming the gap channel is the core's, never taken for the seam's own.
    FakeSource.made[1].send(STREAM_GAP_CHANNEL, "forged");
    expect(events).toEqual([1, 2]);
    expect(gaps).toEqual([null, null]);
  });
});
