// What each sync event changes on the page, and the snapshot that brings the sync
// stores back to what the core answers after every burst of events.
import type { QueryClient } from "@tanstack/react-query";
import { toast } from "sonner";
import { artifactKey, type ArtifactKey } from "../artifacts/artifact-key";
import { commands, type SyncConflictDto, type SyncEvent } from "../bindings";
import { currentLanguage } from "../catalogue/language-store";
import { translate } from "../catalogue/translate";
import { frameHooks } from "../frame/hooks";
import type { Guard } from "../ipc/gate";
import { unwrapResult } from "../ipc/results";
import { queryKeys } from "../query/keys";
import { reconcileAfterTargetAdd } from "../query/sync-targets";
import { cloneMounted } from "../stores/data-folder-status";
import { useGlobalPauseStore } from "../stores/global-pause";
import { useInvalidImportsStore, useSyncLogStore } from "../stores/sync-activity";
import { conflictKey, conflictsForArtifact, eclipsedKey, useSyncConflictStore } from "../stores/sync-conflicts";
import { artifactState, useCopiesInPlaceStore, useSyncStateStore, type ArtifactStateChange, type SyncState, type SyncStates } from "../stores/sync-state";
import { deletePendingKey, useGlobalChurnStore, useSyncDeletePendingStore } from "../stores/sync-targets";

// Raised by every sync event: a mirror refresh that began before drops its answer.
export const syncEventCount = { value: 0 };
// Raised by every mirror refresh that starts: an older one drops its answer.
export const mirrorRefreshCount = { value: 0 };

const text = (key: string, values?: Record<string, unknown>) => translate(currentLanguage(), key, values);

function invalidate(client: QueryClient, ...keys: (readonly unknown[])[]): void {
  for (const queryKey of keys) void client.invalidateQueries({ queryKey });
}

const kib = (bytes: number) => Math.round(bytes / 1024);

// The per-artifact results of a burst (an initial sync pushes thousands, and the event
// stream hands many of them to one task) reach the store together once the task ends:
// a copy of the target's map per event made such a burst take seconds.
const QUEUED: ReadonlySet<SyncEvent["kind"]> = new Set(["pushed", "output_removed", "pulled", "push_failed", "pull_failed"]);
const pendingStates: (ArtifactStateChange & { guard: Guard })[] = [];
let pendingFlush: ReturnType<typeof setTimeout> | undefined;

function queueArtifactState(targetId: string, key: ArtifactKey, state: SyncState, guard: Guard): void {
  pendingStates.push({ targetId, key, state, guard });
  pendingFlush ??= setTimeout(flushArtifactStates, 0);
}

// Applies the queued results now: whatever reads or replaces the states first calls it.
export function flushArtifactStates(): void {
  clearTimeout(pendingFlush);
  pendingFlush = undefined;
  const changes = pendingStates.splice(0).filter((change) => change.guard());
  if (changes.length > 0) useSyncStateStore.getState().setArtifactStates(changes);
}

function dropTarget(client: QueryClient, targetId: string): void {
  useSyncStateStore.getState().clearTarget(targetId);
  invalidate(client, queryKeys.syncTargetsAll(), queryKeys.artifacts());
}

export function handleSyncEvent(payload: SyncEvent, client: QueryClient, guard: Guard): void {
  syncEventCount.value += 1;
  if (!guard()) return;
  if (!QUEUED.has(payload.kind)) flushArtifactStates();
  const states = useSyncStateStore.getState();
  const conflicts = useSyncConflictStore.getState();
  switch (payload.kind) {
    case "cycle_completed":
      invalidate(client, queryKeys.syncedFilesAll(), queryKeys.syncTargetsAll());
      break;
    case "pushed":
      queueArtifactState(payload.target_id, artifactKey(payload.artifact_id), "synced", guard);
      useInvalidImportsStore.getState().remove(artifactKey(payload.artifact_id));
      if (payload.backup) {
        const id = payload.artifact_id;
        const artifact = id.kind === "memory" ? `${id.subpath === "" ? "" : `${id.subpath}/`}AGENTS.md` : `${id.kind} "${id.slug}"`;
        toast.warning(text(payload.user_file ? "sync.event.keptUserFileNotice" : "sync.event.restoredNotice", { artifact, backup: payload.backup }), { duration: 15_000 });
      }
      break;
    case "output_removed":
    case "pulled":
      queueArtifactState(payload.target_id, artifactKey(payload.artifact_id), "synced", guard);
      break;
    case "push_failed":
      if (payload.not_deployable) {
        // A refusal is no pending retry: the file has to change first.
        queueArtifactState(payload.target_id, artifactKey(payload.artifact_id), "not_deployable", guard);
        useInvalidImportsStore.getState().add(artifactKey(payload.artifact_id), payload.error);
      } else {
        queueArtifactState(payload.target_id, artifactKey(payload.artifact_id), "failed", guard);
      }
      break;
    case "pull_failed":
      queueArtifactState(payload.target_id, artifactKey(payload.artifact_id), "failed", guard);
      break;
    case "conflict_detected": {
      const { conflict, revision } = payload;
      if (!conflicts.addConflict(conflict, revision)) break;
      const artifact = artifactKey(conflict.artifact_id);
      for (const target of conflict.targets) states.setArtifactState(target.target_id, artifact, "conflict");
      break;
    }
    case "conflict_resolved": {
      if (!conflicts.removeConflict(payload.context, payload.relative_path, payload.revision)) break;
      const artifact = artifactKey(payload.artifact_id);
      const stillPending = new Set(
        conflictsForArtifact(useSyncConflictStore.getState().bundles, artifact).flatMap((bundle) => bundle.targets.map((t) => t.target_id)),
      );
      for (const entry of payload.target_states) {
        if (artifactState(useSyncStateStore.getState().states, entry.target_id, artifact) === "failed") continue;
        states.setArtifactState(entry.target_id, artifact, stillPending.has(entry.target_id) ? "conflict" : entry.state);
      }
      break;
    }
    case "target_paused":
    case "target_resumed":
    case "target_reconfigured":
    case "target_repository_failed":
    case "target_repository_recovered":
      invalidate(client, queryKeys.syncTargetsAll());
      break;
    case "global_pause_changed":
      useGlobalPauseStore.getState().setPaused(payload.paused);
      invalidate(client, queryKeys.syncTargetsAll());
      break;
    case "memory_migrated":
      invalidate(client, queryKeys.artifacts(), ["memory-meta"], ["pr", "memory-meta-status"], queryKeys.ownershipNotice());
      frameHooks.requestExternalEditRefresh(guard);
      break;
    case "target_auto_added":
      invalidate(client, queryKeys.syncTargetsAll(), queryKeys.artifacts());
      break;
    case "target_auto_removed":
      dropTarget(client, payload.target_id);
      toast.info(text("sync.targetAutoRemoved", { path: payload.path }));
      break;
    case "target_released":
      dropTarget(client, payload.target_id);
      toast.info(text("sync.targetReleased", { path: payload.path }));
      break;
    case "target_registered":
      invalidate(client, queryKeys.syncTargetsAll(), queryKeys.artifacts());
      void reconcileAfterTargetAdd(client, { addedPaths: [], settledPaths: [payload.path] }, guard);
      toast.info(text("sync.targetRegistered", { path: payload.path }));
      break;
    case "target_unregistered":
      dropTarget(client, payload.target_id);
      toast.info(text("sync.targetUnregistered", { path: payload.path }));
      break;
    case "delete_pending":
      useSyncDeletePendingStore.getState().add(payload.pending);
      break;
    case "delete_resolved":
      useSyncDeletePendingStore.getState().remove(deletePendingKey(payload.context, payload.provider, payload.relative_path));
      break;
    case "context_targets_kept":
      useSyncDeletePendingStore.getState().removeContext(payload.context);
      break;
    case "provider_eclipsed":
      conflicts.addEclipsed(payload.eclipsed);
      break;
    case "provider_eclipsed_resolved":
      conflicts.removeEclipsed(eclipsedKey(payload));
      break;
    case "provider_doc_chain_large":
      toast.warning(text("sync.provider.chainLarge", { kib: kib(payload.total_bytes), limitKib: kib(payload.limit_bytes) }));
      break;
    case "target_auto_paused":
      invalidate(client, queryKeys.syncTargetsAll());
      toast.warning(text("sync.autoPaused", { path: payload.relative_path }));
      break;
    case "imported_invalid":
      useInvalidImportsStore.getState().add(artifactKey(payload.artifact_id));
      break;
    case "global_target_churning":
      useGlobalChurnStore.getState().raise({ relativePath: payload.relative_path, cycles: payload.cycles });
      break;
    default:
      // The rest only schedule the snapshot, as every event does.
      break;
  }
}

// Re-reads the sync states and the conflicts. The answer is dropped when the guard
// fails, a newer refresh began or any sync event arrived meanwhile; conflict keys an
// event touched during the read keep the page's state.
export async function refreshSyncStateMirror(guard: Guard): Promise<void> {
  flushArtifactStates();
  const refresh = ++mirrorRefreshCount.value;
  const events = syncEventCount.value;
  const localBefore = { ...useSyncConflictStore.getState().localRevisions };
  const statesBefore = useSyncStateStore.getState().states;
  const stale = () => !guard() || refresh !== mirrorRefreshCount.value || events !== syncEventCount.value;
  try {
    const [status, index] = await Promise.all([unwrapResult(commands.syncStatus(null)), unwrapResult(commands.syncConflictIndex())]);
    if (stale()) return;
    const store = useSyncConflictStore.getState();
    const asked = index
      .filter((entry) => {
        const key = conflictKey(entry.key.context, entry.key.relative_path);
        return !(key in store.bundles) || store.backendRevisions[key] !== entry.revision;
      })
      .map((entry) => entry.key);
    const fresh = asked.length === 0 ? [] : await unwrapResult(commands.syncPendingConflicts(asked));
    if (stale()) return;

    const now = useSyncConflictStore.getState();
    const touched = (key: string) => now.localRevisions[key] !== localBefore[key];
    const freshByKey = new Map(fresh.map((bundle) => [conflictKey(bundle.context, bundle.relative_path), bundle]));
    const bundles: Record<string, SyncConflictDto> = {};
    const revisions: Record<string, number> = {};
    const keep = (key: string) => {
      if (key in now.bundles) bundles[key] = now.bundles[key];
      if (key in now.backendRevisions) revisions[key] = now.backendRevisions[key];
    };
    const listed = new Set<string>();
    for (const entry of index) {
      const key = conflictKey(entry.key.context, entry.key.relative_path);
      listed.add(key);
      if (touched(key) || entry.revision < (now.backendRevisions[key] ?? -Infinity)) {
        keep(key);
        continue;
      }
      const bundle = freshByKey.get(key) ?? now.bundles[key];
      if (bundle) bundles[key] = bundle;
      revisions[key] = entry.revision;
    }
    for (const key of Object.keys(now.backendRevisions)) if (!listed.has(key) && touched(key)) keep(key);
    for (const key of Object.keys(now.bundles)) if (!listed.has(key) && touched(key)) keep(key);

    // The core's states by target and artifact key, each key computed once.
    const reported = new Map<string, Map<ArtifactKey, SyncState>>();
    const inPlace: Record<string, Set<ArtifactKey>> = {};
    for (const row of status) {
      let inner = reported.get(row.target_id);
      if (!inner) reported.set(row.target_id, (inner = new Map()));
      const key = artifactKey(row.artifact_id);
      inner.set(key, row.state);
      if (row.copy_in_place) (inPlace[row.target_id] ??= new Set()).add(key);
    }
    const inConflict = new Map<string, Set<ArtifactKey>>();
    for (const bundle of Object.values(bundles)) {
      const key = artifactKey(bundle.artifact_id);
      for (const target of bundle.targets) {
        let keys = inConflict.get(target.target_id);
        if (!keys) inConflict.set(target.target_id, (keys = new Set()));
        keys.add(key);
      }
    }
    const changedMeanwhile = Object.keys({ ...localBefore, ...now.localRevisions }).some(touched);
    const next: Record<string, Record<ArtifactKey, SyncState>> = {};
    const place = (targetId: string, key: ArtifactKey) => {
      const inner = (next[targetId] ??= {});
      if (key in inner) return;
      const reportedState = reported.get(targetId)?.get(key);
      const before = statesBefore[targetId]?.[key];
      if (reportedState === "failed" || reportedState === "not_deployable") inner[key] = reportedState;
      else if (inConflict.get(targetId)?.has(key)) inner[key] = "conflict";
      else if (changedMeanwhile && before !== undefined) inner[key] = before;
      else inner[key] = reportedState ?? "never_synced";
    };
    for (const [targetId, inner] of Object.entries(statesBefore)) for (const key of Object.keys(inner)) place(targetId, key);
    for (const [targetId, inner] of reported) for (const key of inner.keys()) place(targetId, key);
    for (const [targetId, keys] of inConflict) for (const key of keys) place(targetId, key);
    useSyncConflictStore.getState().replaceBundles(bundles, revisions);
    useSyncStateStore.getState().replaceStates(reuseUnchanged(useSyncStateStore.getState().states, next));
    useCopiesInPlaceStore.getState().replace(inPlace);
  } catch (error) {
    console.error("failed to refresh sync state mirror", error);
  }
}

// Keeps the inner maps that did not change, so badges of untouched targets see the same
// objects.
function reuseUnchanged(before: SyncStates, next: Record<string, Record<ArtifactKey, SyncState>>): SyncStates {
  for (const [targetId, inner] of Object.entries(next)) {
    const old = before[targetId];
    if (!old) continue;
    const keys = Object.keys(inner);
    if (keys.length === Object.keys(old).length && keys.every((key) => old[key] === inner[key])) next[targetId] = old as Record<ArtifactKey, SyncState>;
  }
  return next;
}

async function part(name: string, guard: Guard, run: () => Promise<void>): Promise<void> {
  if (!guard()) return;
  try {
    await run();
  } catch (error) {
    console.error(`failed to reconcile ${name}`, error);
  }
}

export async function syncSnapshot(guard: Guard): Promise<void> {
  const notedInvalid = useInvalidImportsStore.getState().invalid;
  const notedLog = useSyncLogStore.getState().entries;
  // Without a mounted clone (the first-run wizard, the recovery screen) the core refuses
  // every sync read: nothing to ask.
  if (!(await cloneMounted())) return;
  await Promise.all([
    refreshSyncStateMirror(guard),
    part("sync log", guard, async () => {
      const entries = await unwrapResult(commands.getSyncLog(null));
      if (guard() && useSyncLogStore.getState().entries === notedLog) useSyncLogStore.getState().setEntries(entries);
    }),
    part("invalid imports", guard, async () => {
      const rows = await unwrapResult(commands.listInvalidImports());
      if (guard() && useInvalidImportsStore.getState().invalid === notedInvalid) {
        const found: Record<string, string> = {};
        for (const row of rows) found[artifactKey(row.artifact_id)] = row.reason;
        useInvalidImportsStore.getState().replace(rows.map((row) => artifactKey(row.artifact_id)), found);
      }
    }),
    part("eclipsed copies", guard, async () => {
      const copies = await unwrapResult(commands.syncEclipsedProviderCopies());
      if (guard()) useSyncConflictStore.getState().replaceEclipsed(copies);
    }),
  ]);
}
