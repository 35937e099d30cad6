// The open artifact's part of a watcher event: what the page held before the workspace
// reloaded, what the disk now says of it, and what the canvas does about it.
import type { QueryClient } from "@tanstack/react-query";
import { toast } from "sonner";
import { artifactKey, type ArtifactKey } from "../artifacts/artifact-key";
import { commands, type ArtifactChange, type ArtifactKindDto, type ArtifactSummary, type LoadedArtifact } from "../bindings";
import { currentLanguage } from "../catalogue/language-store";
import { translate } from "../catalogue/translate";
import { canonicalTextRepaired, normalizeForCompare } from "../frontmatter/front-matter";
import type { Guard } from "../ipc/gate";
import { unwrapResult } from "../ipc/results";
import { queryKeys } from "../query/keys";
import { useCanvasConflictStore } from "../stores/canvas-conflict";
import { useDirtyStore } from "../stores/dirty";
import { useBulkChangeStore } from "./bulk-changes";

export interface WatcherBatch {
  changes: readonly ArtifactChange[];
  bulk: boolean;
  openKey: ArtifactKey | null;
}

// Read before `reload_workspace`, while the list and the cache still show the old state.
export interface OpenArtifactNote {
  openKey: ArtifactKey | null;
  openKind: ArtifactKindDto | null;
  dirty: boolean;
  summary: ArtifactSummary | null;
  cachedText: string | null;
  // The artifact of a "deleted" conflict that one of the changes creates or modifies.
  cameBack: ArtifactKey | null;
}

const WITH_DEPENDENCIES: ReadonlySet<ArtifactKindDto> = new Set(["flow", "prompt", "context"]);

export function noteOpenArtifact(batch: WatcherBatch, client: QueryClient): OpenArtifactNote {
  const { openKey } = batch;
  const summary =
    openKey === null
      ? null
      : (client.getQueryData<ArtifactSummary[]>(queryKeys.artifacts())?.find((entry) => artifactKey(entry.id) === openKey) ?? null);
  const conflict = useCanvasConflictStore.getState().conflict;
  const ofOpen = batch.changes.filter((change) => artifactKey(change.artifact) === openKey);
  const openKind = ofOpen[0]?.artifact.kind ?? summary?.kind ?? null;
  const textChanged = ofOpen.some(
    (change) => change.kind === "modified" || (openKind === "skill" && change.kind === "created"),
  );
  const cameBack =
    conflict?.kind === "deleted" &&
    batch.changes.some((change) => change.kind !== "deleted" && artifactKey(change.artifact) === conflict.key)
      ? conflict.key
      : null;
  return {
    openKey,
    openKind,
    dirty: openKey !== null && useDirtyStore.getState().isDirty(openKey),
    summary,
    cachedText: openKey !== null && textChanged ? (client.getQueryData<LoadedArtifact>(queryKeys.artifact(openKey))?.text ?? null) : null,
    cameBack,
  };
}

export interface WatcherFacts {
  bulk: boolean;
  changes: readonly ArtifactChange[];
  openKey: ArtifactKey | null;
  openKind: ArtifactKindDto | null;
  dirty: boolean;
  // The disk's text equals the cached one once both are canonical and normalised.
  unchanged: boolean;
  skillStillLoads: boolean;
  dependencies: ReadonlySet<ArtifactKey>;
  bulkNoticeShowing: boolean;
  cameBack: ArtifactKey | null;
}

export interface WatcherEffects {
  conflict: "modified" | "deleted" | null;
  reload: boolean;
  // A changed artifact that the open one references.
  reference: ArtifactChange | null;
}

const NOTHING: WatcherEffects = { conflict: null, reload: false, reference: null };

export function decideWatcherEffects(facts: WatcherFacts): WatcherEffects {
  const { openKey } = facts;
  if (openKey === null) return NOTHING;
  const own = facts.changes.find((change) => artifactKey(change.artifact) === openKey);
  if (own) {
    if (openKey === facts.cameBack) return NOTHING;
    if (own.kind === "deleted") return facts.skillStillLoads ? NOTHING : { ...NOTHING, conflict: "deleted" };
    if (facts.unchanged) return NOTHING;
    return facts.dirty ? { ...NOTHING, conflict: "modified" } : { ...NOTHING, reload: true };
  }
  if (facts.bulk || facts.bulkNoticeShowing || facts.openKind === null || !WITH_DEPENDENCIES.has(facts.openKind)) return NOTHING;
  const change = facts.changes[0];
  return change && facts.dependencies.has(artifactKey(change.artifact)) ? { ...NOTHING, reference: change } : NOTHING;
}

function comparable(text: string): string {
  return normalizeForCompare(canonicalTextRepaired(text));
}

async function loadedText(id: ArtifactChange["artifact"]): Promise<string> {
  return (await unwrapResult(commands.load(id))).text;
}

export interface OpenArtifactDecision {
  note: OpenArtifactNote;
  effects: WatcherEffects;
  skillStillLoads: boolean;
}

// Loads what the decision needs: at most one `load` and one `dependency_closure`.
export async function decideForOpenArtifact(note: OpenArtifactNote, batch: WatcherBatch): Promise<OpenArtifactDecision> {
  const { openKey } = note;
  const own = batch.changes.filter((change) => artifactKey(change.artifact) === openKey);
  let unchanged = false;
  let skillStillLoads = false;
  if (openKey !== null && own.length > 0) {
    const id = own[0].artifact;
    if (note.cachedText !== null) {
      try {
        unchanged = comparable(await loadedText(id)) === comparable(note.cachedText);
      } catch (error) {
        console.warn("open-file content compare failed", error);
      }
    } else if (note.openKind === "skill" && own.some((change) => change.kind === "deleted")) {
      skillStillLoads = await loadedText(id).then(() => true, () => false);
    }
  }
  let dependencies: ReadonlySet<ArtifactKey> = new Set();
  const single = batch.changes.length === 1 && !batch.bulk;
  if (single && openKey !== null && own.length === 0 && note.openKind !== null && WITH_DEPENDENCIES.has(note.openKind) && note.summary) {
    try {
      dependencies = new Set((await unwrapResult(commands.dependencyClosure(note.summary.id))).map(artifactKey));
    } catch (error) {
      console.warn("dependency_closure failed", error);
    }
  }
  const effects = decideWatcherEffects({
    bulk: batch.bulk,
    changes: batch.changes,
    openKey,
    openKind: note.openKind,
    dirty: note.dirty,
    unchanged,
    skillStillLoads,
    dependencies,
    bulkNoticeShowing: useBulkChangeStore.getState().entries.length > 0,
    cameBack: note.cameBack,
  });
  return { note, effects, skillStillLoads };
}

export async function applyOpenArtifactDecision(
  decision: OpenArtifactDecision,
  client: QueryClient,
  guard: Guard,
  nameOf: (change: ArtifactChange) => string,
): Promise<void> {
  const { note, effects } = decision;
  const conflicts = useCanvasConflictStore.getState();
  if (note.cameBack !== null && conflicts.conflict?.key === note.cameBack && conflicts.conflict.kind === "deleted") {
    conflicts.clearConflict();
  }
  const key = note.openKey;
  if (key === null) return;
  if (effects.reload && key !== note.cameBack) {
    await client.invalidateQueries({ queryKey: queryKeys.artifact(key) });
    if (!guard()) return;
    useCanvasConflictStore.getState().bumpReload(key);
  }
  if (effects.conflict !== null && note.summary !== null && key !== note.cameBack && !decision.skillStillLoads) {
    useCanvasConflictStore.getState().setConflict({ key, kind: effects.conflict, summary: note.summary });
  }
  if (effects.reference !== null) {
    const language = currentLanguage();
    const name = nameOf(effects.reference);
    if (effects.reference.kind === "deleted") toast.error(translate(language, "watcher.refDeleted", { name }));
    else toast(translate(language, "watcher.refUpdated", { name }));
  }
}

export function raiseAssetReconcile(key: ArtifactKey): void {
  useCanvasConflictStore.getState().bumpAssetReconcile(key);
}
