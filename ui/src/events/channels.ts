// What each kept channel does with its events and how it re-reads its state.
import type { QueryClient } from "@tanstack/react-query";
import type { PrEvent, SyncEvent } from "../bindings";
import type { Guard } from "../ipc/gate";
import { handlePrEvent, prSnapshot } from "./pr-events";
import { handleSyncEvent, syncSnapshot } from "./sync-events";

export interface ChannelKeeper<P> {
  handle(payload: P, client: QueryClient, guard: Guard): void | Promise<void>;
  snapshot(client: QueryClient, guard: Guard): Promise<void>;
  failureMessage: string;
}

export const syncChannel: ChannelKeeper<SyncEvent> = {
  handle: handleSyncEvent,
  snapshot: (_client, guard) => syncSnapshot(guard),
  failureMessage: "failed to reconcile the sync event stream",
};

export const prChannel: ChannelKeeper<PrEvent> = {
  handle: handlePrEvent,
  snapshot: prSnapshot,
  failureMessage: "failed to reconcile the PR event stream",
};
