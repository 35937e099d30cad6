// The three subscriptions the root frame starts when it mounts; each ends when the root
// unmounts.
import { useEffect } from "react";
import { useQueryClient, type QueryClient } from "@tanstack/react-query";
import type { AnyRouter } from "@tanstack/react-router";
import type { PrEvent, SyncEvent, WatcherEvent } from "../bindings";
import { openArtifactKey } from "../frame/navigation";
import { gatedInvoke } from "../ipc/gate";
import { listen } from "../ipc/runtime";
import { STREAM_GAP_CHANNEL } from "../ipc/seam";
import { restoreGlobalPause } from "../stores/global-pause";
import { prChannel, syncChannel, type ChannelKeeper } from "./channels";
import { reconcileEventStream } from "./reconcile";
import { subscribeToRepositoryEvents, type RepositoryChannel } from "./subscribe";
import { recoverFromGap } from "./stream-gap";
import { handleWatcherEvent } from "./watcher-events";

export function useWatcherEvents(router: AnyRouter): void {
  const client = useQueryClient();
  useEffect(() => {
    let stop: (() => void) | null = null;
    let mounted = true;
    subscribeToRepositoryEvents<WatcherEvent>(gatedInvoke, "repository-watcher-event", (payload, guard) => {
      void handleWatcherEvent(payload, openArtifactKey(router), client, guard).catch((error: unknown) =>
        console.error("failed to handle a watcher event", error),
      );
    }).then(
      (unsubscribe) => {
        if (mounted) stop = unsubscribe;
        else unsubscribe();
      },
      (error: unknown) => console.error("failed to register the watcher listener", error),
    );
    return () => {
      mounted = false;
      stop?.();
    };
  }, [client, router]);
}

// After a gap in the event stream, every view is read again (`recoverFromGap`).
export function useStreamGaps(router: AnyRouter): void {
  const client = useQueryClient();
  useEffect(() => {
    let stop: (() => void) | null = null;
    let mounted = true;
    listen<unknown>(STREAM_GAP_CHANNEL, () => {
      void gatedInvoke
        .ready()
        .then((guard) => recoverFromGap(openArtifactKey(router), client, guard))
        .catch((error: unknown) => console.error("failed to catch up after a gap in the event stream", error));
    }).then(
      (unlisten) => {
        stop = () => void unlisten();
        if (!mounted) stop();
      },
      (error: unknown) => console.error("failed to register the event-stream gap listener", error),
    );
    return () => {
      mounted = false;
      stop?.();
    };
  }, [client, router]);
}

function keepChannel<P>(channel: RepositoryChannel, keeper: ChannelKeeper<P>, client: QueryClient): () => void {
  return reconcileEventStream<P>({
    listen: (onEvent) => subscribeToRepositoryEvents<P>(gatedInvoke, channel, onEvent),
    receive: (payload, guard) => keeper.handle(payload, client, guard),
    capture: () => gatedInvoke.ready(),
    snapshot: (guard) => keeper.snapshot(client, guard),
    reportError: (error) => console.error(keeper.failureMessage, error),
  });
}

export function useSyncEvents(): void {
  const client = useQueryClient();
  useEffect(() => void restoreGlobalPause(), []);
  useEffect(() => keepChannel<SyncEvent>("repository-sync-event", syncChannel, client), [client]);
}

export function usePrEvents(): void {
  const client = useQueryClient();
  useEffect(() => keepChannel<PrEvent>("repository-pr-event", prChannel, client), [client]);
}
