// The sync badges: of a deployable artifact, its worst state over the targets of its
// context; of a context card, the worst over its deployables with the number of files
// in conflict. Without targets nothing shows. Each badge reads only its own value from
// the mirror, so a state change re-renders only the badges it changes.
import { useQuery } from "@tanstack/react-query";
import { AlertTriangle, Check, Circle, FileWarning, Pause, RefreshCw } from "lucide-react";
import type { ArtifactKey } from "../../artifacts/artifact-key";
import type { SyncTargetDto } from "../../bindings";
import type { TextKey } from "../../catalogue/en";
import type { Translator } from "../../catalogue/translate";
import { useTranslator } from "../../catalogue/use-translator";
import { syncTargetsQuery, targetDisplayLabel } from "../../query/sync-targets";
import { useGlobalPauseStore } from "../../stores/global-pause";
import { useAdvancedModeStore } from "../../stores/preference-stores";
import { useInvalidImportsStore } from "../../stores/sync-activity";
import {
  setWorstState,
  useCopiesInPlaceStore,
  useSyncStateStore,
  worstSyncState,
  type CopiesInPlace,
  type SyncState,
  type SyncStates,
} from "../../stores/sync-state";
import { Tooltip } from "../ui/tooltip";
import "./badges.css";

export type ShownSyncState = SyncState | "paused";

export type SyncTarget = Pick<SyncTargetDto, "id" | "paused">;

function shownState(worst: SyncState, targets: readonly SyncTarget[], globallyPaused: boolean): ShownSyncState {
  if (worst === "conflict" || worst === "failed" || worst === "not_deployable") return worst;
  return globallyPaused || targets.every((target) => target.paused) ? "paused" : worst;
}

// A target without a recorded state counts as never synced; conflicts, failures and
// refusals show through a pause. A source the core refuses (`invalid`) is not
// deployable in every target, whatever the last copy's state.
export function artifactSyncState(
  key: ArtifactKey,
  targets: readonly SyncTarget[],
  states: SyncStates,
  globallyPaused: boolean,
  invalid = false,
): ShownSyncState | null {
  if (targets.length === 0) return null;
  const recorded = targets.map((target) => states[target.id]?.[key] ?? "never_synced");
  const worst = worstSyncState(invalid ? [...recorded, "not_deployable"] : recorded);
  return shownState(worst, targets, globallyPaused);
}

const NO_TARGETS: readonly SyncTargetDto[] = Object.freeze([]);

// Badges are drawn and dropped as a list scrolls: they read the cached targets, which the
// sync events keep current, rather than asking again at every draw.
function useTargetsOf(context: string): readonly SyncTargetDto[] {
  return useQuery({ ...syncTargetsQuery(context), refetchOnMount: false }).data ?? NO_TARGETS;
}

const LOOKS: Record<ShownSyncState, { icon: typeof Check; tone: string; tooltip: TextKey; label: TextKey; name: TextKey }> = {
  synced: { icon: Check, tone: "success", tooltip: "sync.status.syncedAllTargets", label: "sync.label.synced", name: "sync.status.synced" },
  pending: { icon: RefreshCw, tone: "warning", tooltip: "sync.status.pending", label: "sync.label.pending", name: "sync.status.pending" },
  failed: { icon: AlertTriangle, tone: "warning", tooltip: "sync.status.failedWillRetry", label: "sync.label.failed", name: "sync.status.failedWillRetry" },
  not_deployable: {
    icon: FileWarning,
    tone: "destructive",
    tooltip: "sync.status.notDeployable",
    label: "sync.label.notDeployable",
    name: "sync.status.notDeployable",
  },
  conflict: {
    icon: AlertTriangle,
    tone: "destructive",
    tooltip: "sync.status.conflictResolveViaBanner",
    label: "sync.label.conflict",
    name: "sync.status.conflict",
  },
  never_synced: { icon: Circle, tone: "faint", tooltip: "sync.status.neverSynced", label: "sync.label.neverSynced", name: "sync.status.neverSynced" },
  paused: { icon: Pause, tone: "faint", tooltip: "sync.status.paused", label: "sync.label.paused", name: "sync.status.paused" },
};

const QUIET = new Set<ShownSyncState>(["synced", "never_synced", "paused"]);

// The ids of the targets that hold a copy of the artifact, in the targets' order, as one
// comparable text.
export function targetsWithCopy(key: ArtifactKey, targets: readonly SyncTarget[], copies: CopiesInPlace): string {
  return targets
    .filter((target) => copies[target.id]?.has(key))
    .map((target) => target.id)
    .join("\n");
}

// Where a not deployable artifact keeps its last valid copy and where it was never
// deployed, one sentence each, for the targets that have one.
export function refusalPlaces(targets: readonly SyncTargetDto[], withCopy: ReadonlySet<string>, t: Translator): string[] {
  const names = (keep: boolean) =>
    targets
      .filter((target) => withCopy.has(target.id) === keep)
      .map((target) => targetDisplayLabel(target, t))
      .join(", ");
  const kept = names(true);
  const never = names(false);
  return [kept !== "" && t("sync.status.keptIn", { targets: kept }), never !== "" && t("sync.status.neverDeployedTo", { targets: never })].filter(
    (line): line is string => line !== false,
  );
}

export function SyncBadge({ artifact, context }: { artifact: ArtifactKey; context: string }) {
  const t = useTranslator();
  const targets = useTargetsOf(context);
  const paused = useGlobalPauseStore((state) => state.paused);
  const advanced = useAdvancedModeStore((state) => state.value);
  const invalid = useInvalidImportsStore((state) => state.invalid.has(artifact));
  const reason = useInvalidImportsStore((state) => state.reasons[artifact]);
  const shown = useSyncStateStore((state) => artifactSyncState(artifact, targets, state.states, paused, invalid));
  const withCopy = useCopiesInPlaceStore((state) => targetsWithCopy(artifact, targets, state.copies));
  if (shown === null) return null;
  const look = LOOKS[shown];
  const Icon = look.icon;
  let tooltip = shown === "not_deployable" && reason ? t("sync.status.notDeployableBecause", { reason }) : t(look.tooltip);
  if (shown === "not_deployable") tooltip = [tooltip, ...refusalPlaces(targets, new Set(withCopy.split("\n")), t)].join(" ");
  return (
    <Tooltip content={tooltip}>
      <span className="vlx-sync-badge" data-state={shown} data-tone={look.tone}>
        <Icon role="img" aria-label={t(look.name)} className={shown === "pending" ? "animate-spin" : undefined} />
        {!advanced && !QUIET.has(shown) && <span>{t(look.label)}</span>}
      </span>
    </Tooltip>
  );
}

const CONTEXT_TOOLTIPS: Record<Exclude<ShownSyncState, "conflict">, TextKey> = {
  synced: "sync.status.allDeployablesSynced",
  pending: "sync.status.inProgress",
  failed: "sync.status.someFailedWillRetry",
  not_deployable: "sync.status.someNotDeployable",
  never_synced: "sync.status.neverSynced",
  paused: "sync.status.allTargetsPaused",
};

// The roll-up of a context card, as one comparable text so the selector's answer stays
// equal while nothing of this context changes.
// The refused sources count too, as `list_invalid_imports` names them.
export function contextSyncSummary(
  keys: readonly ArtifactKey[],
  targets: readonly SyncTarget[],
  states: SyncStates,
  paused: boolean,
  invalid: ReadonlySet<ArtifactKey> = new Set(),
): string {
  if (targets.length === 0) return "";
  const { state, conflicts } = setWorstState(states, keys, targets.map((target) => target.id));
  const refused = keys.filter((key) => invalid.has(key)).length;
  const worst = refused > 0 ? worstSyncState([state, "not_deployable"]) : state;
  return `${shownState(worst, targets, paused)}|${conflicts}|${refused}`;
}

export function ContextSyncBadge({ context, deployables }: { context: string; deployables: readonly ArtifactKey[] }) {
  const t = useTranslator();
  const targets = useTargetsOf(context);
  const paused = useGlobalPauseStore((state) => state.paused);
  const invalid = useInvalidImportsStore((state) => state.invalid);
  const summary = useSyncStateStore((state) => contextSyncSummary(deployables, targets, state.states, paused, invalid));
  if (summary === "") return null;
  const [shown, count, refusedCount] = summary.split("|") as [ShownSyncState, string, string];
  const conflicts = Number(count);
  const refused = Number(refusedCount);
  const look = LOOKS[shown];
  const Icon = look.icon;
  const tooltip =
    shown === "conflict"
      ? t("sync.status.conflictCountResolveViaBanner", { conflicts: t.plural("count.conflicts", conflicts) })
      : shown === "not_deployable" && refused > 0
        ? t.plural("sync.status.countNotDeployable", refused)
        : t(CONTEXT_TOOLTIPS[shown]);
  return (
    <Tooltip content={tooltip}>
      <span className="vlx-sync-badge" data-state={shown} data-tone={look.tone}>
        <Icon role="img" aria-label={t(look.name)} className={shown === "pending" ? "animate-spin" : undefined} />
        {shown === "conflict" && conflicts < deployables.length && <span className="tabular-nums">{conflicts}</span>}
        {shown === "not_deployable" && refused > 0 && <span className="tabular-nums">{refused}</span>}
      </span>
    </Tooltip>
  );
}
