// The root's pull-request work: the session probe, the store feeds from the shared
// queries, and the boot-time reads of the blocking and publishable files.
import { QueryObserver, type QueryClient } from "@tanstack/react-query";
import type { ArtifactSummary } from "../bindings";
import { queryKeys } from "../query/keys";
import { filesInOthersPrsQuery, myPrsQuery } from "../query/pr";
import { useDataFolderStatusStore } from "../stores/data-folder-status";
import { readForcedResolutionAtBoot } from "../stores/forced-resolution";
import { deriveAndSetPublishable, usePrRuntimeStore } from "../stores/pr-runtime";
import { useRepositorySessionStore } from "../stores/repository-session";
import { currentLanguage } from "../catalogue/language-store";
import { translatorFor } from "../catalogue/translate";
import { checkUnfinishedPull } from "../views/pull/pull-outcome";

export function startHostingSession(): void {
  void useRepositorySessionStore.getState().hydrate();
}

// Runs `start` the first time the data folder is valid; answers the unsubscribe.
function onceFolderValid(start: () => void): () => void {
  let started = false;
  const check = (valid: boolean) => {
    if (started || !valid) return;
    started = true;
    start();
  };
  check(useDataFolderStatusStore.getState().valid);
  return useDataFolderStatusStore.subscribe((state) => check(state.valid));
}

// `fileStates` follows every load of the artifact list; `myPrs` and the files in others'
// pull requests follow their queries, asked while the session is confirmed.
export function startPrStateHydration(client: QueryClient): () => void {
  const cache = client.getQueryCache();
  const artifactsHash = JSON.stringify(queryKeys.artifacts());
  const feedArtifacts = (data: unknown) => {
    if (Array.isArray(data)) usePrRuntimeStore.getState().hydrateFromSummaries(data as ArtifactSummary[]);
  };
  feedArtifacts(client.getQueryData(queryKeys.artifacts()));
  const unsubscribeCache = cache.subscribe((event) => {
    if (event.type === "updated" && event.action.type === "success" && event.query.queryHash === artifactsHash) {
      feedArtifacts(event.query.state.data);
    }
  });
  const confirmed = () => {
    const session = useRepositorySessionStore.getState();
    return useDataFolderStatusStore.getState().valid && session.authProbeComplete && session.patValid;
  };
  const mine = new QueryObserver(client, { ...myPrsQuery(), enabled: confirmed() });
  const others = new QueryObserver(client, { ...filesInOthersPrsQuery(), enabled: confirmed() });
  const stopMine = mine.subscribe((result) => {
    if (result.data) usePrRuntimeStore.getState().hydrateMyPrs(result.data);
  });
  const stopOthers = others.subscribe((result) => {
    if (result.data) usePrRuntimeStore.getState().setFilesInOthersPrs(result.data);
  });
  const follow = () => {
    mine.setOptions({ ...myPrsQuery(), enabled: confirmed() });
    others.setOptions({ ...filesInOthersPrsQuery(), enabled: confirmed() });
  };
  const unsubscribeSession = useRepositorySessionStore.subscribe(follow);
  const unsubscribeFolder = useDataFolderStatusStore.subscribe(follow);
  return () => {
    unsubscribeCache();
    stopMine();
    stopOthers();
    unsubscribeSession();
    unsubscribeFolder();
  };
}

export function startBootChecks(): () => void {
  return onceFolderValid(() => {
    void readForcedResolutionAtBoot();
    deriveAndSetPublishable().catch((error: unknown) => console.error("boot-time publishable derive failed", error));
  });
}

// A pull cut short (the application killed mid-pull) is named as soon as the folder is.
export function startUnfinishedPullCheck(client: QueryClient): () => void {
  return onceFolderValid(() => void checkUnfinishedPull(translatorFor(currentLanguage()), client));
}
