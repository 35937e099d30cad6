// Any selection of the local changes back to main's version: artifacts, renames as units,
// and the side files; a partial batch keeps exactly the failed rows selected.
import { useEffect, useMemo, useState, type KeyboardEvent, type MouseEvent } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useRouter } from "@tanstack/react-router";
import { Loader2, Undo2 } from "lucide-react";
import { toast } from "sonner";
import type { ArtifactKey } from "../../artifacts/artifact-key";
import { commands } from "../../bindings";
import { useTranslator } from "../../catalogue/use-translator";
import { AlertDialog } from "../../components/ui/dialog";
import { clickItem, toggleAll, type RangeSelection } from "../../components/ui/range-selection";
import { WindowedList } from "../../components/ui/windowed-list";
import { openArtifactKey } from "../../frame/navigation";
import { useErrorReport } from "../../ipc/error-report";
import { unwrapResult } from "../../ipc/results";
import { renamesQuery } from "../../query/pr";
import { useSideFilePrStatusFailure } from "../../query/side-files";
import { useDirtyStore } from "../../stores/dirty";
import { usePrRuntimeStore, usePublishableStore } from "../../stores/pr-runtime";
import { useWizardRequestStore } from "../../stores/wizard-requests";
import { OperationBadge } from "../pr-diff/diff-parts";
import { STICKY } from "../pull/pull-outcome";
import { useLegacyMemoriesQuery } from "./legacy-memories";
import { ListReadFailure, queryFailure } from "./list-read-failure";
import { batchOf, failedPathsOf, navigationAfterBatch, removesDeployedCopies, revertAllRows, rowFailed, type RevertRow } from "./revert-all-model";
import { navigateAfterRevert, revertFailureText, runRevertBatch } from "./revert-to-main";
import { DENYLIST_FILE, MEMORY_META_FILE, REGISTRY_FILE, usePathOnlyPending } from "./use-path-only-pending";
import "./revert.css";

const ROOT_CAPTIONS: [string, string][] = [
  [REGISTRY_FILE, "pr.revertRootCaptionRegistry"],
  [MEMORY_META_FILE, "pr.revertRootCaptionMemoryMeta"],
  [DENYLIST_FILE, "pr.revertRootCaptionDenylist"],
];

function Row({ row, checked, onClick }: { row: RevertRow; checked: boolean; onClick(shift: boolean): void }) {
  const t = useTranslator();
  const toggle = (event: KeyboardEvent) => {
    if (event.key !== " " && event.key !== "Enter") return;
    event.preventDefault();
    onClick(false);
  };
  const pendingPr = row.type === "path" ? null : row.pendingPr;
  return (
    <div
      role="checkbox"
      aria-checked={checked}
      tabIndex={0}
      className="vlx-revert-row"
      title={t("pr.shiftClickHint")}
      onClick={(event: MouseEvent) => onClick(event.shiftKey)}
      onKeyDown={toggle}
    >
      <input type="checkbox" checked={checked} readOnly tabIndex={-1} aria-hidden="true" />
      {row.type === "path" && <OperationBadge op={row.operation} />}
      {row.type === "rename" && <OperationBadge op="rename" />}
      {row.type === "single" && !row.noop && <OperationBadge op={row.operation} />}
      <code className="vlx-revert-path">{row.type === "rename" ? `${row.path} → ${row.newPath}` : row.path}</code>
      {pendingPr !== null && <span className="vlx-revert-chip">{t("pr.inPrNumber", { number: pendingPr })}</span>}
    </div>
  );
}

function RevertAll({ onClose }: { onClose(): void }) {
  const t = useTranslator();
  const client = useQueryClient();
  const router = useRouter();
  const dirty = useDirtyStore((state) => state.dirty);
  const publishable = usePublishableStore((state) => state.publishable);
  const fileStates = usePrRuntimeStore((state) => state.fileStates);
  const pathOnly = usePathOnlyPending();
  const renames = useQuery(renamesQuery());
  const legacy = useLegacyMemoriesQuery();
  const origin = useQuery({ queryKey: ["pr", "origin-main-resolves"], queryFn: () => unwrapResult(commands.prOriginMainResolves()), staleTime: 0, gcTime: 0 });
  // Without either list the rows are unknown: a rename would go back by halves, a legacy
  // memory as if main had it under its new name.
  const loading = renames.isPending || legacy.isPending;
  const sideFiles = useSideFilePrStatusFailure();
  const unread = renames.isError || legacy.isError || sideFiles.failure !== null || origin.isError;
  const computed = useMemo(
    () =>
      renames.data === undefined || legacy.data === undefined || unread
        ? { rows: [], heldBack: [] }
        : revertAllRows({ dirty, publishable, fileStates, renames: renames.data, pathOnly, legacy: legacy.data }),
    [unread, dirty, publishable, fileStates, renames.data, pathOnly, legacy.data],
  );
  const { rows, heldBack } = computed;
  const order = useMemo(() => rows.map((row) => row.rowKey), [rows]);
  const [selection, setSelection] = useState<RangeSelection | null>(null);
  const [running, setRunning] = useState(false);
  const originMissing = origin.data === false;
  useErrorReport(originMissing ? t("pr.revertOriginMainUnresolved") : null);

  useEffect(() => {
    if (loading || unread) return;
    if (rows.length === 0 && heldBack.length === 0 && !running) onClose();
    else if (selection === null) setSelection({ selected: new Set(order), anchor: null });
  }, [loading, unread, rows.length, heldBack.length, running, selection, order, onClose]);

  const selected = selection?.selected ?? new Set<string>();
  const chosen = rows.filter((row) => selected.has(row.rowKey));
  const allSelected = rows.length > 0 && chosen.length === rows.length;
  const click = (rowKey: string, shift: boolean) => setSelection((current) => clickItem(current ?? { selected: new Set(), anchor: null }, order, rowKey, shift));

  const confirm = async () => {
    const sent = new Set<ArtifactKey>(
      chosen.flatMap((row) => (row.type === "single" && (row.key in publishable || (fileStates[row.key]?.pendingPr ?? null) !== null) ? [row.key] : [])),
    );
    setRunning(true);
    try {
      const outcomes = await runRevertBatch(batchOf(chosen), client);
      const target = navigationAfterBatch(openArtifactKey(router), chosen, outcomes);
      if (target !== null) await navigateAfterRevert(client, target);
      const failed = chosen.filter((row) => rowFailed(row, outcomes, sent));
      if (failed.length === 0) {
        toast.success(t("pr.revertedNFiles", { files: t.plural("count.files", chosen.length) }));
        onClose();
        return;
      }
      toast.error(t("pr.revertedPartial", { done: chosen.length - failed.length, total: chosen.length, failed: failed.length }), {
        description: failed.flatMap((row) => failedPathsOf(row, outcomes)).join("\n"),
        ...STICKY,
      });
      setSelection({ selected: new Set(failed.map((row) => row.rowKey)), anchor: null });
    } catch (error) {
      toast.error(revertFailureText(error, t), STICKY);
    } finally {
      setRunning(false);
    }
  };

  const listed = rows.filter((row) => !(row.type === "path" && row.root));
  const roots = rows.filter((row) => row.type === "path" && row.root);
  const render = (row: RevertRow) => <Row row={row} checked={selected.has(row.rowKey)} onClick={(shift) => click(row.rowKey, shift)} />;
  const notePr = chosen.some((row) => row.type !== "path" && row.pendingPr !== null);
  const noteDeletion = chosen.some(removesDeployedCopies);

  let confirmLabel = t("pr.revertSelectedCount", { changes: t.plural("count.changes", chosen.length) });
  if (running) confirmLabel = t("pr.reverting");
  else if (allSelected) confirmLabel = t("pr.revertEverything");

  return (
    <AlertDialog
      open
      className="vlx-revert-all-dialog"
      onDismiss={() => !running && onClose()}
      title={
        <span className="vlx-dialog-title-icon">
          <Undo2 aria-hidden="true" className="vlx-text-destructive" />
          {t("pr.revertChangesTitle")}
        </span>
      }
      description={t("pr.revertSelectBody")}
      body={
        unread ? (
          <div className="vlx-revert-all">
            <ListReadFailure label={t("pr.revertRenamesUnread")} read={queryFailure(renames)} />
            <ListReadFailure label={t("pr.revertLegacyUnread")} read={queryFailure(legacy)} />
            <ListReadFailure label={t("pr.revertSideFilesUnread")} read={sideFiles} />
            <ListReadFailure label={t("pr.revertOriginUnread")} read={queryFailure(origin)} />
          </div>
        ) : loading ? (
          <p className="vlx-revert-note">{t("pr.checkingDirtyVsMain")}</p>
        ) : (
          <div className="vlx-revert-all">
            <div className="vlx-revert-count">
              <span>{t("pr.filesSelectedOf", { selected: chosen.length, total: rows.length })}</span>
              <button type="button" className="vlx-button" data-variant="ghost" data-size="xs" disabled={running} onClick={() => setSelection((current) => toggleAll(current ?? { selected: new Set(), anchor: null }, order))}>
                {allSelected ? t("pr.deselectAll") : t("pr.selectAll")}
              </button>
            </div>
            {listed.length > 0 && (
              <WindowedList
                className="vlx-revert-rows"
                style={{ height: `${Math.min(listed.length, 10) * 32}px` }}
                items={listed}
                itemKey={(row) => row.rowKey}
                estimateSize={() => 32}
                renderItem={render}
              />
            )}
            {roots.length > 0 && (
              <section aria-label={t("pr.revertRootFilesGroup")}>
                <h3 className="vlx-revert-group">{t("pr.revertRootFilesGroup")}</h3>
                {roots.map((row) => (
                  <div key={row.rowKey}>{render(row)}</div>
                ))}
                {ROOT_CAPTIONS.filter(([path]) => roots.some((row) => row.path === path)).map(([path, caption]) => (
                  <p key={path} className="vlx-revert-note">
                    {t(caption)}
                  </p>
                ))}
              </section>
            )}
            {heldBack.length > 0 && (
              <section className="vlx-revert-note">
                <p>{t("pr.revertLegacyMemories")}</p>
                <ul>
                  {heldBack.map((row) => (
                    <li key={row.rowKey}>
                      <code>{row.path}</code>
                    </li>
                  ))}
                </ul>
              </section>
            )}
            {notePr && <p className="vlx-revert-note">{t("pr.revertAllNote")}</p>}
            {noteDeletion && <p className="vlx-revert-note vlx-text-warning">{t("pr.revertTargetDeletionNote")}</p>}
            {originMissing && (
              <p className="vlx-text-destructive" role="alert">
                {t("pr.revertOriginMainUnresolved")}
              </p>
            )}
          </div>
        )
      }
    >
      <button type="button" className="vlx-button" data-variant="outline" disabled={running} onClick={onClose}>
        {t("common.cancel")}
      </button>
      <button
        type="button"
        className="vlx-button"
        data-variant="destructive"
        disabled={running || loading || unread || origin.isPending || chosen.length === 0 || originMissing}
        onClick={() => void confirm()}
      >
        {running && <Loader2 className="animate-spin" aria-hidden="true" />}
        {confirmLabel}
      </button>
    </AlertDialog>
  );
}

export function RevertAllDialog() {
  const open = useWizardRequestStore((state) => state.revertAllOpen);
  const close = useWizardRequestStore((state) => state.close);
  return open ? <RevertAll onClose={close} /> : null;
}
