// While automatic adding is off: the titlebar pill counting the found clones and the
// modal that syncs or dismisses them.
import { useMemo, useState } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { FolderPlus, X } from "lucide-react";
import { toast } from "sonner";
import { commands, type TargetCandidateDto } from "../../bindings";
import { useTranslator } from "../../catalogue/use-translator";
import { Dialog } from "../../components/ui/dialog";
import { Tooltip } from "../../components/ui/tooltip";
import { WindowedList } from "../../components/ui/windowed-list";
import { unwrapResult } from "../../ipc/results";
import { queryKeys } from "../../query/keys";
import { originSummariesQuery } from "../../query/side-files";
import { reconcileAfterTargetAdd, useUnconfiguredTargets } from "../../query/sync-targets";
import { useAutoSyncNewTargetsStore } from "../../stores/preference-stores";
import { useNewTargetsStore } from "../../stores/sync-targets";
import { cutPath } from "../sync/target-model";
import { addInOrder, duplicateWarning } from "./add-candidate";
import "./discovery.css";

export function NewTargetsPill() {
  const t = useTranslator();
  const feed = useUnconfiguredTargets();
  const auto = useAutoSyncNewTargetsStore((state) => state.enabled);
  const open = useNewTargetsStore((state) => state.open);
  const count = feed.data?.length ?? 0;
  if (auto || count === 0) return null;
  const label = t.plural("sync.newTargets.review", count);
  return (
    <Tooltip content={label} delay={300}>
      <button type="button" className="vlx-button vlx-pill" data-variant="ghost" data-size="sm" aria-label={label} onClick={open}>
        <FolderPlus aria-hidden="true" />
        <span>{count}</span>
      </button>
    </Tooltip>
  );
}

// The key of a row: one folder can be offered to one context only.
const rowKey = (row: TargetCandidateDto) => `${row.context_slug}\n${row.path}`;

export function NewTargetsModal() {
  const open = useNewTargetsStore((state) => state.modalOpen);
  // A new body per opening: the rows are the feed at that moment.
  return open ? <NewTargetsBody /> : null;
}

// The height .vlx-new-target-row gives a row.
const ROW_PX = 34;
const rowHeight = () => ROW_PX;

function NewTargetsBody() {
  const t = useTranslator();
  const client = useQueryClient();
  const close = useNewTargetsStore((state) => state.close);
  const settled = useNewTargetsStore((state) => state.settled);
  const [rows, setRows] = useState<TargetCandidateDto[]>(() => client.getQueryData<TargetCandidateDto[]>(queryKeys.unconfiguredTargets()) ?? []);
  const [selected, setSelected] = useState<ReadonlySet<string>>(() => new Set(rows.map(rowKey)));
  const [syncing, setSyncing] = useState(false);
  const summaries = useQuery(originSummariesQuery());
  const titles = useMemo(
    () => new Map((summaries.data ?? []).map((summary) => [summary.context_slug, summary.title.trim() || summary.context_slug])),
    [summaries.data],
  );
  const pending = rows.filter((row) => selected.has(rowKey(row)) && !settled.has(row.path));

  const dismiss = async (row: TargetCandidateDto) => {
    try {
      await unwrapResult(commands.dismissCandidate(row.context_slug, row.path));
    } catch {
      toast.error(t("sync.newTargets.dismissFailed", { error: t("common.operationFailed") }));
      return;
    }
    setRows((current) => current.filter((other) => rowKey(other) !== rowKey(row)));
    setSelected((current) => {
      const next = new Set(current);
      next.delete(rowKey(row));
      return next;
    });
    client.setQueryData<TargetCandidateDto[]>(queryKeys.unconfiguredTargets(), (feed) => feed?.filter((other) => other.path !== row.path));
  };

  const syncSelected = async () => {
    setSyncing(true);
    const result = await addInOrder(
      pending.map((row) => ({ context: row.context_slug, path: row.path })),
      {
        duplicate: (row, duplicate) => toast.warning(duplicateWarning(t, duplicate, row.context)),
        failed: (row) => toast.error(t("sync.newTargets.syncFailed", { path: row.path, error: t("common.operationFailed") })),
      },
    );
    if (result.addedPaths.length > 0) toast.success(t.plural("sync.newTargets.syncedToast", result.addedPaths.length));
    await reconcileAfterTargetAdd(client, result);
    setSyncing(false);
    close();
  };

  return (
    <Dialog
      open
      onOpenChange={(next) => !next && !syncing && close()}
      title={t("sync.newTargets.modalTitle")}
      description={t("sync.newTargets.modalIntro")}
    >
      {rows.length === 0 ? (
        <p className="vlx-new-targets-empty">{t("sync.newTargets.empty")}</p>
      ) : (
        <WindowedList
          role="list"
          className="vlx-new-targets-list"
          items={rows}
          itemKey={rowKey}
          estimateSize={rowHeight}
          overscan={6}
          renderItem={(row) => {
            const isSettled = settled.has(row.path);
            const key = rowKey(row);
            return (
              <div role="listitem" className="vlx-new-target-row" data-settled={isSettled || undefined}>
                <input
                  type="checkbox"
                  aria-label={row.path}
                  checked={selected.has(key) && !isSettled}
                  disabled={syncing || isSettled}
                  onChange={(event) =>
                    setSelected((current) => {
                      const next = new Set(current);
                      if (event.target.checked) next.add(key);
                      else next.delete(key);
                      return next;
                    })
                  }
                />
                <span className="vlx-detect-path" title={row.path}>{cutPath(row.path)}</span>
                <span className="vlx-target-badge">
                  {isSettled ? t("sync.newTargets.alreadyTarget") : (titles.get(row.context_slug) ?? row.context_slug)}
                </span>
                <Tooltip content={t("sync.newTargets.dismissTooltip")}>
                  <button
                    type="button"
                    className="vlx-button"
                    data-variant="ghost"
                    data-size="icon-xs"
                    aria-label={t("sync.newTargets.dismiss")}
                    disabled={syncing || isSettled}
                    onClick={() => void dismiss(row)}
                  >
                    <X aria-hidden="true" />
                  </button>
                </Tooltip>
              </div>
            );
          }}
        />
      )}
      <div className="vlx-dialog-footer">
        <button type="button" className="vlx-button" data-variant="outline" disabled={syncing} onClick={close}>
          {t("common.cancel")}
        </button>
        <button type="button" className="vlx-button" disabled={syncing || pending.length === 0} onClick={() => void syncSelected()}>
          {t("sync.newTargets.syncSelected")}
        </button>
      </div>
    </Dialog>
  );
}
