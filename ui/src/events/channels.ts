// What each kept channel does with its events and how it re-reads its state. The sync
// views replace the sync keeper with its table and snapshot when they land; until then
// the sync channel keeps only the pause flag.
import type { QueryClient } from "@tanstack/react-query";
import type { PrEvent, SyncEvent } from "../bindings";
import type { Guard } from "../ipc/gate";
import { useGlobalPauseStore } from "../stores/global-pause";
import { handlePrEvent, prSnapshot } from "./pr-events";

export interface ChannelKeeper<P> {
  handle(payload: P, client: QueryClient, guard: Guard): void | Promise<void>;
  snapshot(client: QueryClient, guard: Guard): Promise<void>;
  failureMessage: string;
}

// Raised by every sync event: a mirror refresh that began before drops its answer.
export const syncEventCount = { value: 0 };

export function handleSyncEvent(payload: SyncEvent, client: QueryClient, guard: Guard): void {
  syncEventCount.value += 1;
  if (!guard()) return;
  if (payload.kind === "global_pause_changed") {
    useGlobalPauseStore.getState().setPaused(payload.paused);
    void client.invalidateQueries({ queryKey: ["sync-targets"] });
  }
}

export const syncChannel: ChannelKeeper<SyncEvent> = {
  handle: handleSyncEvent,
  snapshot: async () => {},
  failureMessage: "failed to reconcile the sync event stream",
};

export const prChannel: ChannelKeeper<PrEvent> = {
  handle: handlePrEvent,
  snapshot: prSnapshot,
  failureMessage: "failed to reconcile the PR event stream",
};
