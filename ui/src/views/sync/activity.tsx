// The Activity section under a context's targets: the sync log, newest first.
import { useMemo, useState } from "react";
import { useQueryClient } from "@tanstack/react-query";
import {
  AlertTriangle, ArrowDownToLine, ArrowUpFromLine, CheckCircle2, ChevronDown, ChevronRight, FilePen, FolderMinus,
  FolderPlus, FolderSymlink, FolderX, Pause, Play, Settings, Trash2, Wrench,
} from "lucide-react";
import { toast } from "sonner";
import { commands } from "../../bindings";
import { useTranslator } from "../../catalogue/use-translator";
import { AlertDialog, AlertDialogCancel } from "../../components/ui/dialog";
import { WindowedList } from "../../components/ui/windowed-list";
import { unwrapResult } from "../../ipc/results";
import { queryKeys } from "../../query/keys";
import { useSyncActivitySectionStore } from "../../stores/preference-stores";
import { entriesOf, useSyncLogStore } from "../../stores/sync-activity";
import { useTargetsByContextStore } from "../../stores/sync-targets";
import { activityLine, clockTime, targetNamer, type LineIcon } from "./activity-lines";

const ICONS: Record<LineIcon, typeof Pause> = {
  push: ArrowUpFromLine,
  pull: ArrowDownToLine,
  alert: AlertTriangle,
  check: CheckCircle2,
  "folder-minus": FolderMinus,
  "folder-plus": FolderPlus,
  "folder-link": FolderSymlink,
  "folder-cross": FolderX,
  pause: Pause,
  play: Play,
  settings: Settings,
  "file-pen": FilePen,
  trash: Trash2,
  wrench: Wrench,
};

// A line's height before it is drawn: one line of extra-small text; a detail adds a line.
const ACTIVITY_LINE_PX = 20;

export function SyncActivitySection({ context }: { context: string }) {
  const t = useTranslator();
  const client = useQueryClient();
  const all = useSyncLogStore((state) => state.entries);
  const byContext = useTargetsByContextStore((state) => state.byContext);
  const collapsed = useSyncActivitySectionStore((state) => state.value);
  const toggle = useSyncActivitySectionStore((state) => state.toggle);
  const [confirming, setConfirming] = useState(false);
  const entries = useMemo(() => [...entriesOf(all, context)].reverse(), [all, context]);
  const lines = useMemo(() => {
    if (collapsed) return [];
    const name = targetNamer(Object.values(byContext), t);
    return entries.map((entry) => ({ at: clockTime(entry.at), ...activityLine(entry.event, t, name) }));
  }, [collapsed, entries, byContext, t]);

  const clear = async () => {
    setConfirming(false);
    try {
      await unwrapResult(commands.clearSyncLog());
      useSyncLogStore.getState().clear();
      void client.invalidateQueries({ queryKey: queryKeys.syncTargets(context) });
      toast.success(t("sync.activityCleared"));
    } catch {
      toast.error(t("sync.clearFailed", { error: t("common.operationFailed") }));
    }
  };

  return (
    <section className="vlx-activity">
      <div className="vlx-activity-header">
        <button type="button" className="vlx-target-toggle" aria-expanded={!collapsed} onClick={toggle}>
          {collapsed ? <ChevronRight aria-hidden="true" /> : <ChevronDown aria-hidden="true" />}
          {`${t("sync.activity")} (${t.plural("sync.entries", entries.length)})`}
        </button>
        {!collapsed && entries.length > 0 && (
          <button type="button" className="vlx-button" data-variant="ghost" data-size="xs" data-tone="red" onClick={() => setConfirming(true)}>
            <Trash2 aria-hidden="true" />
            {t("sync.clear")}
          </button>
        )}
      </div>
      {!collapsed &&
        (lines.length === 0 ? (
          <div className="vlx-activity-body">
            <p className="vlx-activity-empty">{t("sync.noActivity")}</p>
          </div>
        ) : (
          // Newest first: a line's key counts from the oldest entry, so it keeps its key as
          // newer entries arrive (until the log's limit drops the oldest).
          <WindowedList
            role="list"
            className="vlx-activity-body"
            items={lines}
            itemKey={(_, index) => String(lines.length - index)}
            estimateSize={() => ACTIVITY_LINE_PX}
            overscan={8}
            renderItem={(line) => {
              const Icon = ICONS[line.icon];
              return (
                <div role="listitem" className="vlx-activity-line" data-tone={line.tone}>
                  <Icon aria-hidden="true" />
                  <span className="vlx-activity-time">{line.at}</span>
                  <span className="vlx-activity-summary" title={line.summary}>{line.summary}</span>
                  {line.detail !== null && line.detail !== "" && <span className="vlx-activity-detail">{line.detail}</span>}
                </div>
              );
            }}
          />
        ))}
      <AlertDialog open={confirming} onDismiss={() => setConfirming(false)} title={t("sync.clearActivityTitle")} description={t("sync.clearActivityBody")}>
        <AlertDialogCancel className="vlx-button" data-variant="outline">{t("common.cancel")}</AlertDialogCancel>
        <button type="button" className="vlx-button" data-variant="destructive" onClick={() => void clear()}>
          {t("sync.clear")}
        </button>
      </AlertDialog>
    </section>
  );
}
