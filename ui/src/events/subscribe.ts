// One event channel of the core, filtered by the repository-context token: an envelope
// sent under another mount (an older or newer token, or one in flight while the
// repository changed) is never handled.
import type { Gate, Guard } from "../ipc/gate";
import { listen, type NativeEvent } from "../ipc/runtime";

export type RepositoryChannel = "repository-pr-event" | "repository-sync-event" | "repository-watcher-event";
export type EventHandler<P> = (payload: P, guard: Guard) => void;
export type EventGate = Pick<Gate, "guard" | "ready">;

interface Envelope<P> {
  context?: unknown;
  payload?: P;
}

// Answers the unsubscribe function once the shell took the listener; rejects when it
// refused it.
export async function subscribeToRepositoryEvents<P>(
  gate: EventGate,
  channel: RepositoryChannel,
  handler: EventHandler<P>,
): Promise<() => void> {
  let subscribed = true;
  const unlisten = await listen<Envelope<P>>(channel, (event: NativeEvent<Envelope<P>>) => {
    const envelope = event.payload;
    if (!subscribed || envelope === null || typeof envelope !== "object") return;
    if (envelope.payload === undefined || envelope.payload === null) return;
    const payload = envelope.payload;
    const tokenGuard = gate.guard(typeof envelope.context === "string" ? envelope.context : "");
    const guard: Guard = () => subscribed && tokenGuard();
    if (guard()) {
      handler(payload, guard);
      return;
    }
    // The token is not read yet, or an exclusive command runs: ask again once it is.
    gate.ready().then(
      () => {
        if (guard()) handler(payload, guard);
      },
      () => {},
    );
  });
  return () => {
    subscribed = false;
    void unlisten();
  };
}
