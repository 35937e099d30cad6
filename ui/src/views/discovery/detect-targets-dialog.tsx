// Detect targets of one context: the scan's finds that are not targets yet, folders
// picked by hand and checked by the core, and adding the checked ones.
import { useEffect, useRef, useState, type KeyboardEvent, type MouseEvent } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { Loader2 } from "lucide-react";
import { toast } from "sonner";
import { commands, type SyncTargetDto } from "../../bindings";
import { useTranslator } from "../../catalogue/use-translator";
import { Dialog } from "../../components/ui/dialog";
import { WindowedList } from "../../components/ui/windowed-list";
import { useErrorReport } from "../../ipc/error-report";
import { errorText, unwrapResult } from "../../ipc/results";
import { pickFolder } from "../../ipc/shell";
import { reconcileAfterTargetAdd } from "../../query/sync-targets";
import { cutPath } from "../sync/target-model";
import { addInOrder, duplicateWarning } from "./add-candidate";
import { samePath, scanRows, toggleAll, toggleRow, validationText, type DetectionRow } from "./detection-model";
import "./discovery.css";

interface DetectTargetsDialogProps {
  context: string;
  label: string;
  targets: readonly SyncTargetDto[];
  onClose(): void;
  onGoToOrigins?: () => void;
}

type ScanState = "scanning" | "done" | "failed";

// The height .vlx-detect-row gives a row.
const ROW_PX = 30;
const rowHeight = () => ROW_PX;
const rowKey = (row: DetectionRow) => row.path;

export function DetectTargetsDialog({ context, label, targets, onClose, onGoToOrigins }: DetectTargetsDialogProps) {
  const t = useTranslator();
  const client = useQueryClient();
  const [state, setState] = useState<ScanState>("scanning");
  const [rows, setRows] = useState<DetectionRow[]>([]);
  const [scanned, setScanned] = useState({ count: 0, timedOut: false });
  const [adding, setAdding] = useState(false);
  const [noOrigins, setNoOrigins] = useState(false);
  const anchor = useRef<number | null>(null);
  const targetPaths = useRef(targets.map((target) => target.path));
  useErrorReport(state === "failed" ? t("canvas.detectFailed") : null);

  useEffect(() => {
    let live = true;
    unwrapResult(commands.scanForTargetCandidates(null)).then(
      (scan) => {
        if (!live) return;
        setRows(scanRows(scan.candidates, context, targetPaths.current));
        setScanned({ count: scan.folders_scanned, timedOut: scan.timed_out });
        setState("done");
      },
      (error: unknown) => {
        if (!live) return;
        toast.error(t("canvas.failedToAddTarget", { error: errorText(error) ?? "" }));
        setState("failed");
      },
    );
    return () => {
      live = false;
    };
    // One scan per open dialog.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const toggle = (index: number, shift: boolean) => {
    if (adding) return;
    setRows((current) => {
      const next = toggleRow(current, index, shift, anchor.current);
      anchor.current = next.anchor;
      return next.rows;
    });
  };

  const addManual = async () => {
    let folder: string | null;
    try {
      folder = await pickFolder(t("canvas.detectPickTitle", { label }));
      if (folder === null) return;
      const outcome = await unwrapResult(commands.validateTargetPath(folder, context, null));
      if (outcome.status !== "ok") {
        setNoOrigins(outcome.status === "no_origins_registered");
        toast.error(validationText(outcome, t));
        return;
      }
      setNoOrigins(false);
      const candidate = outcome.candidate;
      if (rows.some((row) => samePath(row.path, candidate.path))) {
        toast(t("canvas.detectAlreadyListed"));
        return;
      }
      setRows((current) => [...current, { contextSlug: context, path: candidate.path, matchedUrl: candidate.matched_url, source: "manual", checked: true }]);
    } catch (error) {
      toast.error(t("canvas.failedToAddTarget", { error: errorText(error) ?? "" }));
    }
  };

  const addSelected = async () => {
    setAdding(true);
    const checked = rows.filter((row) => row.checked).map((row) => ({ context, path: row.path }));
    const result = await addInOrder(checked, {
      duplicate: (_row, duplicate) => toast.warning(duplicateWarning(t, duplicate, context)),
      failed: (_row, error) => toast.error(t("canvas.failedToAddTarget", { error: errorText(error) ?? "" })),
    });
    await reconcileAfterTargetAdd(client, { context, ...result });
    if (result.addedPaths.length === 0) {
      setAdding(false);
      return;
    }
    toast.success(t("canvas.targetAdded"));
    onClose();
  };

  const goToOrigins = onGoToOrigins && (
    <button type="button" className="vlx-link" onClick={onGoToOrigins}>
      {t("canvas.detectGoToOrigins")}
    </button>
  );
  const allChecked = rows.length > 0 && rows.every((row) => row.checked);
  const anyChecked = rows.some((row) => row.checked);

  return (
    <Dialog
      open
      onOpenChange={(open) => !open && onClose()}
      title={t("canvas.detectTitle", { label })}
      description={t("canvas.detectSubtitle", { label })}
    >
      <div className="vlx-detect" data-detect-state={state}>
        {state === "scanning" && (
          <p className="vlx-detect-scanning">
            <Loader2 aria-hidden="true" className="animate-spin" />
            {t("canvas.detectScanning", { label })}
          </p>
        )}
        {state === "failed" && (
          <div role="alert" className="vlx-detect-box" data-tone="red">
            <p>{t("canvas.detectFailed")}</p>
            {goToOrigins}
          </div>
        )}
        {noOrigins && (
          <div className="vlx-detect-box" data-tone="amber">
            <p>{t("sync.validate.noOriginsRegistered", { context: label })}</p>
            {goToOrigins}
          </div>
        )}
        {state === "done" && (
          <>
            {scanned.timedOut && (
              <p className="vlx-detect-note" data-tone="amber">{t.plural("canvas.detectTimedOut", scanned.count)}</p>
            )}
            {rows.length > 1 && !anyChecked && (
              <p className="vlx-detect-note" data-tone="amber">{t("canvas.detectAmbiguity", { label })}</p>
            )}
            <div className="vlx-detect-scanned">
              <span>{t.plural("canvas.detectScanned", scanned.count)}</span>
              {rows.length > 0 && (
                <button type="button" className="vlx-link" disabled={adding} onClick={() => setRows(toggleAll(rows))}>
                  {allChecked ? t("canvas.detectDeselectAll") : t("canvas.detectSelectAll")}
                </button>
              )}
            </div>
            {rows.length === 0 ? (
              <div className="vlx-detect-empty">
                <p>{t("canvas.detectNoNew")}</p>
                {goToOrigins}
              </div>
            ) : (
              <WindowedList
                role="list"
                className="vlx-detect-list"
                items={rows}
                itemKey={rowKey}
                estimateSize={rowHeight}
                overscan={6}
                renderItem={(row, index) => (
                  <div role="listitem">
                    <DetectionRowView row={row} disabled={adding} onToggle={(shift) => toggle(index, shift)} />
                  </div>
                )}
              />
            )}
          </>
        )}
      </div>
      <div className="vlx-dialog-footer">
        <button type="button" className="vlx-button" data-variant="outline" disabled={state === "scanning" || adding} onClick={() => void addManual()}>
          {t("canvas.detectAddManual")}
        </button>
        <button type="button" className="vlx-button" disabled={!anyChecked || adding} onClick={() => void addSelected()}>
          {adding && <Loader2 aria-hidden="true" className="animate-spin" />}
          {t("canvas.detectAddSelected")}
        </button>
      </div>
    </Dialog>
  );
}

function DetectionRowView({ row, disabled, onToggle }: { row: DetectionRow; disabled: boolean; onToggle(shift: boolean): void }) {
  const t = useTranslator();
  const onClick = (event: MouseEvent) => onToggle(event.shiftKey);
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== " " && event.key !== "Enter") return;
    event.preventDefault();
    onToggle(event.shiftKey);
  };
  return (
    <div
      role="checkbox"
      tabIndex={0}
      aria-checked={row.checked}
      aria-disabled={disabled || undefined}
      className="vlx-detect-row"
      title={row.path}
      onClick={onClick}
      onKeyDown={onKeyDown}
    >
      <input type="checkbox" tabIndex={-1} aria-hidden="true" checked={row.checked} readOnly />
      <span className="vlx-detect-path">{cutPath(row.path)}</span>
      {row.source === "manual" && <span className="vlx-target-badge">{t("canvas.detectTargets.manual")}</span>}
    </div>
  );
}
