// The notice of many files changed on disk at once: one toast that grows instead of one
// per file, hidden while a modal locks the page and back when it closes.
import { useEffect, useRef, useState } from "react";
import { useRouter } from "@tanstack/react-router";
import { FilePen, FilePlus, FileX, TriangleAlert } from "lucide-react";
import { toast } from "sonner";
import type { ArtifactChangeKind } from "../bindings";
import { useTranslator } from "../catalogue/use-translator";
import { requestNavigation } from "../frame/navigation";
import { pointerLockedByModal } from "../frame/pointer-lock";
import { useBulkChangeStore } from "./bulk-changes";

export const BULK_CHANGE_TOAST = "bulk-change";

const KIND_TEXT: Record<ArtifactChangeKind, string> = {
  created: "watcher.kindCreated",
  modified: "watcher.kindModified",
  deleted: "watcher.kindDeleted",
};
const KIND_ICON = { created: FilePlus, modified: FilePen, deleted: FileX };

function BulkChangeToast() {
  const t = useTranslator();
  const router = useRouter();
  const current = useBulkChangeStore((state) => state.entries);
  // Dismissing empties the store while the toast is still leaving: it keeps the changes it showed.
  const last = useRef(current);
  if (current.length > 0) last.current = current;
  const entries = last.current;
  const [expanded, setExpanded] = useState(false);
  const open = (key: string) => {
    const guard = useBulkChangeStore.getState().guard;
    if (!guard?.() || pointerLockedByModal.current()) return;
    toast.dismiss(BULK_CHANGE_TOAST);
    void requestNavigation(router, key);
  };
  return (
    <div className="vlx-bulk-change" role="status">
      <div className="vlx-bulk-change-head">
        <TriangleAlert aria-hidden="true" className="vlx-bulk-change-icon" />
        <span>
          {t.plural("watcher.bulkChange", entries.length)} {t("watcher.gitPullHint")}
        </span>
      </div>
      <div className="vlx-bulk-change-actions">
        <button type="button" className="vlx-button" data-variant="ghost" data-size="xs" aria-expanded={expanded} onClick={() => setExpanded(!expanded)}>
          {t("watcher.viewChanges")}
        </button>
        <button type="button" className="vlx-button" data-variant="ghost" data-size="xs" onClick={() => toast.dismiss(BULK_CHANGE_TOAST)}>
          {t("watcher.dismiss")}
        </button>
      </div>
      {expanded && (
        <ul className="vlx-bulk-change-list">
          {entries.map(({ key, change, name }) => {
            const Icon = KIND_ICON[change.kind];
            const row = (
              <>
                <Icon aria-hidden="true" />
                <span className="vlx-bulk-change-name">{name}</span>
                <span className="vlx-bulk-change-kind">{t(KIND_TEXT[change.kind])}</span>
              </>
            );
            return (
              <li key={key}>
                {change.kind === "deleted" ? (
                  <span className="vlx-bulk-change-row">{row}</span>
                ) : (
                  <button type="button" className="vlx-bulk-change-row" onClick={() => open(key)}>
                    {row}
                  </button>
                )}
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}

// Shows the notice while changes are collected and no modal locks the page; closing it
// (its button, or any other dismissal) drops the collected changes.
export function useBulkChangeNotice(): void {
  useEffect(() => {
    let hiddenByModal = false;
    let shown = false;
    const show = () => {
      const count = useBulkChangeStore.getState().entries.length;
      if (count > 0 && !pointerLockedByModal.current()) {
        hiddenByModal = false;
        shown = true;
        toast.custom(() => <BulkChangeToast />, {
          id: BULK_CHANGE_TOAST,
          duration: Infinity,
          onDismiss: () => {
            shown = false;
            if (!hiddenByModal) useBulkChangeStore.getState().clear();
          },
        });
      } else if (shown) {
        hiddenByModal = count > 0;
        shown = false;
        toast.dismiss(BULK_CHANGE_TOAST);
      }
    };
    const unsubscribeStore = useBulkChangeStore.subscribe((state, previous) => {
      if (state.entries !== previous.entries) show();
    });
    const unsubscribeLock = pointerLockedByModal.subscribe(show);
    show();
    return () => {
      unsubscribeStore();
      unsubscribeLock();
      toast.dismiss(BULK_CHANGE_TOAST);
    };
  }, []);
}
