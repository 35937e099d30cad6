// The keeper of an event channel whose events are hints: it subscribes (again every 30 s
// until that works), hands each event to the channel's handler, and re-reads the
// channel's snapshot 250 ms after the last event of a burst and every 30 s, so a lost
// event is repaired by the next read.
import type { Guard } from "../ipc/gate";

export const SNAPSHOT_DELAY_MS = 250;
export const RECONCILE_INTERVAL_MS = 30_000;

export interface ReconcileOptions<P> {
  listen(onEvent: (payload: P, guard: Guard) => void): Promise<() => void>;
  receive(payload: P, guard: Guard): void | Promise<void>;
  // The gate's guard once it is ready.
  capture(): Promise<Guard>;
  snapshot(guard: Guard): Promise<void>;
  reportError(error: unknown): void;
}

// Answers the stop function.
export function reconcileEventStream<P>(options: ReconcileOptions<P>): () => void {
  let alive = true;
  let unsubscribe: (() => void) | null = null;
  let subscribing = false;
  let snapshotting = false;
  let events = 0;
  let timer: ReturnType<typeof setTimeout> | undefined;

  const scheduleSnapshot = () => {
    clearTimeout(timer);
    timer = setTimeout(() => void takeSnapshot(), SNAPSHOT_DELAY_MS);
  };

  async function takeSnapshot(): Promise<void> {
    if (!alive || snapshotting) return;
    snapshotting = true;
    const noted = events;
    try {
      const gateGuard = await options.capture();
      await options.snapshot(() => alive && gateGuard() && events === noted);
    } catch (error) {
      options.reportError(error);
    } finally {
      snapshotting = false;
    }
    if (alive && events !== noted) scheduleSnapshot();
  }

  function onEvent(payload: P, guard: Guard): void {
    if (!alive || !guard()) return;
    events += 1;
    try {
      void Promise.resolve(options.receive(payload, guard)).catch(options.reportError);
    } catch (error) {
      options.reportError(error);
    }
    scheduleSnapshot();
  }

  async function subscribe(): Promise<void> {
    if (subscribing || unsubscribe !== null || !alive) return;
    subscribing = true;
    try {
      const stop = await options.listen(onEvent);
      if (!alive) {
        stop();
        return;
      }
      unsubscribe = stop;
    } catch (error) {
      options.reportError(error);
      return;
    } finally {
      subscribing = false;
    }
    await takeSnapshot();
  }

  void subscribe();
  const interval = setInterval(() => {
    if (unsubscribe === null) void subscribe();
    else void takeSnapshot();
  }, RECONCILE_INTERVAL_MS);

  return () => {
    alive = false;
    clearInterval(interval);
    clearTimeout(timer);
    unsubscribe?.();
    unsubscribe = null;
  };
}
