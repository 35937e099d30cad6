// The automatic adding of new sync targets: while the preference is on, every folder of
// the candidate feed becomes a target of its context, each tried once per window unless
// its add fails.
import { QueryObserver, type QueryClient } from "@tanstack/react-query";
import { toast } from "sonner";
import { commands, type TargetCandidateDto } from "../../bindings";
import { useLanguageStore } from "../../catalogue/language-store";
import { translatorFor } from "../../catalogue/translate";
import { unwrapResult } from "../../ipc/results";
import { reconcileAfterTargetAdd, unconfiguredTargetsOptions } from "../../query/sync-targets";
import { useDataFolderStatusStore } from "../../stores/data-folder-status";
import { useAutoSyncNewTargetsStore } from "../../stores/preference-stores";
import { usePreferencesStatus } from "../../stores/preferences-status";
import { addInOrder } from "./add-candidate";

export function autoSyncAllowed(): boolean {
  const status = usePreferencesStatus.getState();
  return status.ready && status.issue === null && useAutoSyncNewTargetsStore.getState().enabled;
}

// One run over the feed; the paths enter `attempted` before the first call, so a feed
// refresh during the run cannot try one twice.
export async function autoSyncRun(client: QueryClient, feed: readonly TargetCandidateDto[], attempted: Set<string>): Promise<void> {
  if (!autoSyncAllowed() || feed.length === 0) return;
  const fresh = feed.filter((candidate) => !attempted.has(candidate.path));
  if (fresh.length === 0) return;
  for (const candidate of fresh) attempted.add(candidate.path);
  const result = await addInOrder(
    fresh.map((candidate) => ({ context: candidate.context_slug, path: candidate.path })),
    {
      duplicate: (row, duplicate) => console.debug("auto-sync: candidate already a target of context", duplicate.context, row.context),
      failed: (row) => {
        attempted.delete(row.path);
        console.warn("auto-sync: adding a candidate failed");
      },
      added: async (row, target) => {
        try {
          await unwrapResult(commands.recordTargetAutoAdded(target.id, row.context));
        } catch {
          console.warn("auto-sync: recording the automatic addition failed");
        }
      },
    },
  );
  if (result.addedPaths.length > 0) {
    toast.success(translatorFor(useLanguageStore.getState().language).plural("sync.newTargets.autoSyncedToast", result.addedPaths.length));
  }
  await reconcileAfterTargetAdd(client, { addedPaths: result.addedPaths, settledPaths: result.settledPaths });
}

// The root's background task: it keeps its own view of the feed and runs on every
// change of the feed, the preference and the preferences' state.
export function startAutoSyncNewTargets(client: QueryClient): () => void {
  const attempted = new Set<string>();
  const observer = new QueryObserver(client, unconfiguredTargetsOptions(useDataFolderStatusStore.getState().valid));
  const run = () => {
    const data = observer.getCurrentResult().data;
    if (data) void autoSyncRun(client, data, attempted);
  };
  const stops = [
    observer.subscribe(run),
    useDataFolderStatusStore.subscribe((state, previous) => {
      if (state.valid !== previous.valid) observer.setOptions(unconfiguredTargetsOptions(state.valid));
    }),
    useAutoSyncNewTargetsStore.subscribe(run),
    usePreferencesStatus.subscribe(run),
  ];
  run();
  return () => stops.forEach((stop) => stop());
}
