// The sync badge of a deployable artifact: its worst state over the targets of its
// context. Without targets nothing shows.
import { AlertTriangle, Check, Circle, Pause, RefreshCw } from "lucide-react";
import type { ArtifactKey } from "../../artifacts/artifact-key";
import type { TextKey } from "../../catalogue/en";
import { useTranslator } from "../../catalogue/use-translator";
import { useGlobalPauseStore } from "../../stores/global-pause";
import { useAdvancedModeStore } from "../../stores/preference-stores";
import { useSyncStateStore, worstSyncState, type SyncState } from "../../stores/sync-state";
import { Tooltip } from "../ui/tooltip";
import "./badges.css";

export type ShownSyncState = SyncState | "paused";

export interface SyncTarget {
  id: string;
  paused: boolean;
}

// A target without a recorded state counts as never synced; conflicts and failures show
// through a pause.
export function artifactSyncState(
  key: ArtifactKey,
  targets: readonly SyncTarget[],
  states: Record<string, Record<ArtifactKey, SyncState>>,
  globallyPaused: boolean,
): ShownSyncState | null {
  if (targets.length === 0) return null;
  const worst = worstSyncState(targets.map((target) => states[target.id]?.[key] ?? "never_synced"));
  if (worst === "conflict" || worst === "failed") return worst;
  return globallyPaused || targets.every((target) => target.paused) ? "paused" : worst;
}

const LOOKS: Record<ShownSyncState, { icon: typeof Check; tone: string; tooltip: TextKey; label: TextKey; name: TextKey }> = {
  synced: { icon: Check, tone: "success", tooltip: "sync.status.syncedAllTargets", label: "sync.label.synced", name: "sync.status.synced" },
  pending: { icon: RefreshCw, tone: "warning", tooltip: "sync.status.pending", label: "sync.label.pending", name: "sync.status.pending" },
  failed: { icon: AlertTriangle, tone: "warning", tooltip: "sync.status.failedWillRetry", label: "sync.label.failed", name: "sync.status.failedWillRetry" },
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

export function SyncBadge({ artifact, targets }: { artifact: ArtifactKey; targets: readonly SyncTarget[] }) {
  const t = useTranslator();
  const states = useSyncStateStore((state) => state.states);
  const paused = useGlobalPauseStore((state) => state.paused);
  const advanced = useAdvancedModeStore((state) => state.value);
  const shown = artifactSyncState(artifact, targets, states, paused);
  if (shown === null) return null;
  const look = LOOKS[shown];
  const Icon = look.icon;
  return (
    <Tooltip content={t(look.tooltip)}>
      <span className="vlx-sync-badge" data-state={shown} data-tone={look.tone}>
        <Icon role="img" aria-label={t(look.name)} className={shown === "pending" ? "animate-spin" : undefined} />
        {!advanced && !QUIET.has(shown) && <span>{t(look.label)}</span>}
      </span>
    </Tooltip>
  );
}
