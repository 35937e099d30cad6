import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Guard } from "../ipc/gate";
import { deferred } from "../testing/fake-core";
import { reconcileEventStream } from "./reconcile";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const always: Guard = () => true;

function keeper(listen: () => Promise<() => void> = async () => () => {}) {
  let deliver: (payload: number, guard: Guard) => void = () => {};
  const received: number[] = [];
  const snapshots: Guard[] = [];
  let snapshot: (guard: Guard) => Promise<void> = async (guard) => void snapshots.push(guard);
  const errors: unknown[] = [];
  const stop = reconcileEventStream<number>({
    listen: (onEvent) => {
      deliver = onEvent;
      return listen();
    },
    receive: (payload) => void received.push(payload),
    capture: async () => always,
    snapshot: (guard) => snapshot(guard),
    reportError: (error) => void errors.push(error),
  });
  return {
    stop,
    received,
    snapshots,
    errors,
    send: (payload: number, guard = always) => deliver(payload, guard),
    setSnapshot: (next: (guard: Guard) => Promise<void>) => (snapshot = next),
  };
}

describe("reconcileEventStream", () => {
  it("takes a snapshot right after subscribing, then one 250 ms after the last of ten quick events", async () => {
    const kept = keeper();
    await vi.advanceTimersByTimeAsync(0);
    expect(kept.snapshots).toHaveLength(1);
    for (let i = 0; i < 10; i += 1) {
      if (i > 0) await vi.advanceTimersByTimeAsync(10);
      kept.send(i);
    }
    expect(kept.received).toEqual([0, 1, 2, 3, 4, 5, 6, 7, 8, 9]);
    await vi.advanceTimersByTimeAsync(249);
    expect(kept.snapshots).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(kept.snapshots).toHaveLength(2);
    kept.stop();
  });

  it("drops an event whose guard fails", async () => {
    const kept = keeper();
    await vi.advanceTimersByTimeAsync(0);
    kept.send(1, () => false);
    await vi.advanceTimersByTimeAsync(300);
    expect(kept.received).toEqual([]);
    expect(kept.snapshots).toHaveLength(1);
    kept.stop();
  });

  it("an event during a snapshot voids its guard and schedules another", async () => {
    const kept = keeper();
    await vi.advanceTimersByTimeAsync(0);
    const running = deferred<void>();
    const guards: Guard[] = [];
    kept.setSnapshot((guard) => {
      guards.push(guard);
      return guards.length === 1 ? running.promise : Promise.resolve();
    });
    await vi.advanceTimersByTimeAsync(30_000);
    expect(guards).toHaveLength(1);
    expect(guards[0]()).toBe(true);
    kept.send(1);
    expect(guards[0]()).toBe(false);
    // The burst's timer finds the snapshot still running and skips.
    await vi.advanceTimersByTimeAsync(250);
    expect(guards).toHaveLength(1);
    running.resolve();
    await vi.advanceTimersByTimeAsync(249);
    expect(guards).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(guards).toHaveLength(2);
    kept.stop();
  });

  it("retries a failed subscription at the 30-second tick and snapshots once it holds", async () => {
    let attempts = 0;
    const kept = keeper(async () => {
      attempts += 1;
      if (attempts === 1) throw new Error("refused");
      return () => {};
    });
    await vi.advanceTimersByTimeAsync(0);
    expect(kept.errors).toHaveLength(1);
    expect(kept.snapshots).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(29_999);
    expect(attempts).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(attempts).toBe(2);
    expect(kept.snapshots).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(attempts).toBe(2);
    expect(kept.snapshots).toHaveLength(2);
    kept.stop();
  });

  it("stopping unsubscribes and ends the ticks", async () => {
    const unsubscribe = vi.fn();
    const kept = keeper(async () => unsubscribe);
    await vi.advanceTimersByTimeAsync(0);
    kept.stop();
    expect(unsubscribe).toHaveBeenCalledOnce();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(kept.snapshots).toHaveLength(1);
  });
});
