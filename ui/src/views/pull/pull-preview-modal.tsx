// What a pull of main brings in, the per-file choice on conflicts, and the pull itself;
// an open artifact with unsaved edits that the pull would change is asked about first.
import { useMemo, useState, type ReactNode } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { AlertTriangle, Check, Download, Loader2 } from "lucide-react";
import { toast } from "sonner";
import { parseArtifactKey, type ArtifactKey } from "../../artifacts/artifact-key";
import { commands, type PrPreviewFileDto, type PrPullPreviewDto } from "../../bindings";
import { useTranslator } from "../../catalogue/use-translator";
import { Dialog } from "../../components/ui/dialog";
import { Tooltip } from "../../components/ui/tooltip";
import { WindowedList } from "../../components/ui/windowed-list";
import { useOpenArtifactKey } from "../../frame/navigation";
import { useErrorReport } from "../../ipc/error-report";
import { errorText, unwrapResult } from "../../ipc/results";
import { useActiveEditorStore } from "../../stores/active-editor";
import { useCanvasConflictStore } from "../../stores/canvas-conflict";
import { useDirtyStore } from "../../stores/dirty";
import { useNavigationGuardStore } from "../../stores/navigation-guard";
import { prEditLock, usePrRuntimeStore } from "../../stores/pr-runtime";
import { pathsTouchArtifact } from "./path-index";
import { reportPullFailure, routePullOutcome, STICKY } from "./pull-outcome";
import "./pull.css";

export const PULL_PREVIEW_KEY = ["pr-pull-preview"] as const;

export function nothingComesIn(preview: PrPullPreviewDto): boolean {
  return (
    preview.conflicts.length === 0 &&
    preview.updated_from_main.length === 0 &&
    preview.your_changes_kept.length === 0 &&
    preview.rewritten_remote === null
  );
}

const ROW_PX = 34;

function Bucket({ title, subtitle, icon, files, action }: {
  title: string;
  subtitle: string;
  icon?: ReactNode;
  files: readonly PrPreviewFileDto[];
  action?: (path: string) => ReactNode;
}) {
  if (files.length === 0) return null;
  return (
    <section className="vlx-pull-bucket" aria-label={title}>
      <h3>
        {icon}
        {title}
      </h3>
      <p className="vlx-pull-bucket-sub">{subtitle}</p>
      <WindowedList
        className="vlx-pull-rows"
        style={{ maxHeight: `${Math.min(files.length, 8) * ROW_PX}px`, height: `${Math.min(files.length, 8) * ROW_PX}px` }}
        items={files}
        itemKey={(file) => file.relative_path}
        estimateSize={() => ROW_PX}
        renderItem={(file) => (
          <div className="vlx-pull-row">
            <code>{file.relative_path}</code>
            {action?.(file.relative_path)}
          </div>
        )}
      />
    </section>
  );
}

interface GateState {
  key: ArtifactKey;
  merged: boolean;
  locked: boolean;
}

// The open artifact when it has unsaved edits the pull would change.
function useDirtyGate(preview: PrPullPreviewDto | undefined): GateState | null {
  const key = useOpenArtifactKey();
  const dirty = useDirtyStore((state) => key !== null && state.dirty.has(key));
  const fileState = usePrRuntimeStore((state) => (key === null ? undefined : state.fileStates[key]));
  const myPrs = usePrRuntimeStore((state) => state.myPrs);
  return useMemo(() => {
    if (!preview || key === null || !dirty) return null;
    const paths = [...preview.updated_from_main, ...preview.conflicts].map((file) => file.relative_path);
    if (!pathsTouchArtifact(paths, parseArtifactKey(key))) return null;
    const lock = prEditLock(fileState, myPrs, Date.now());
    return { key, locked: lock.locked, merged: lock.reason === "merged_pending_pull" };
  }, [preview, key, dirty, fileState, myPrs]);
}

function PullPreview({ onClose }: { onClose(): void }) {
  const t = useTranslator();
  const client = useQueryClient();
  const query = useQuery({
    queryKey: PULL_PREVIEW_KEY,
    queryFn: () => unwrapResult(commands.prPullPreview()),
    staleTime: 0,
    gcTime: 0,
    retry: false,
  });
  const preview = query.data;
  const [takeMain, setTakeMain] = useState<ReadonlySet<string>>(new Set());
  const [pulling, setPulling] = useState(false);
  const [gateShown, setGateShown] = useState(false);
  const gate = useDirtyGate(preview);
  const failure = query.isError ? t("pr.couldNotLoadPreview") : null;
  useErrorReport(failure, query.isError ? errorText(query.error) : null);

  const empty = preview !== undefined && nothingComesIn(preview);
  const description = query.isPending ? t("pr.checkingOriginForUpdates") : empty ? t("pr.alreadyUpToDate") : t("pr.reviewBeforePull");

  const pull = async () => {
    if (!preview) return;
    setPulling(true);
    try {
      const decisions = [...takeMain].map((path) => ({ relative_path: path, decision: "take_main" as const }));
      const outcome = await unwrapResult(commands.prPullMain({ decisions, expected_origin_main: preview.origin_main_sha }));
      routePullOutcome(outcome, t, client, onClose);
    } catch (error) {
      reportPullFailure(error, t, client);
    } finally {
      setPulling(false);
    }
  };
  const saveAndPull = async () => {
    const requestSave = useActiveEditorStore.getState().requestSave;
    let saved = false;
    try {
      saved = requestSave ? await requestSave() : true;
    } catch {
      saved = false;
    }
    if (!saved) {
      toast.error(t("pr.fixValidationBeforePull"), STICKY);
      return;
    }
    setGateShown(false);
    await pull();
  };
  const discardAndPull = async () => {
    if (gate) {
      useNavigationGuardStore.getState().handlers.discardCurrent();
      useCanvasConflictStore.getState().bumpReload(gate.key);
    }
    setGateShown(false);
    await pull();
  };
  const toggle = (path: string) =>
    setTakeMain((current) => {
      const next = new Set(current);
      if (!next.delete(path)) next.add(path);
      return next;
    });
  const togglesDisabled = pulling || gateShown;

  return (
    <Dialog
      open
      onOpenChange={(open) => !open && !pulling && onClose()}
      className="vlx-pull-preview"
      title={
        <span className="vlx-dialog-title-icon">
          <Download aria-hidden="true" />
          {t("pr.catchUpWithMain")}
        </span>
      }
      description={description}
    >
      <div className="vlx-pull-body">
        {query.isPending && <Loader2 className="animate-spin" aria-label={t("common.loading")} />}
        {query.isError && (
          <div className="vlx-pull-failure" role="alert">
            <p className="vlx-text-destructive">
              {t("pr.couldNotLoadPreview")} {errorText(query.error) || t("common.operationFailed")}
            </p>
            <button type="button" className="vlx-button" data-variant="outline" data-size="xs" disabled={query.isFetching} onClick={() => void query.refetch()}>
              {t("pr.retry")}
            </button>
          </div>
        )}
        {preview && (
          <>
            {preview.stale && (
              <div className="vlx-pull-failure" role="status">
                <p className="vlx-text-warning">{t("pr.previewStale")}</p>
                <button type="button" className="vlx-button" data-variant="outline" data-size="xs" disabled={query.isFetching} onClick={() => void query.refetch()}>
                  {t("pr.retry")}
                </button>
              </div>
            )}
            {preview.rewritten_remote !== null && (
              <p className="vlx-pull-notice">{t.plural("pr.previewRewrittenNotice", preview.rewritten_remote.dropped_commits)}</p>
            )}
            {preview.merged_prs.length > 0 && (
              <p>
                {t.plural("pr.includesMergedPrs", preview.merged_prs.length)} ({preview.merged_prs.map((number) => `#${number}`).join(", ")}).
              </p>
            )}
            <Bucket
              title={t("pr.bucketConflicts")}
              subtitle={t("pr.bucketConflictsSub")}
              icon={<AlertTriangle aria-hidden="true" className="vlx-text-warning" />}
              files={preview.conflicts}
              action={(path) => {
                const main = takeMain.has(path);
                return (
                  <Tooltip content={main ? t("pr.discardingMineWins") : t("pr.keepingMineClickTakeMain")}>
                    <button
                      type="button"
                      className="vlx-button"
                      data-variant={main ? "destructive" : "outline"}
                      data-size="sm"
                      aria-pressed={main}
                      disabled={togglesDisabled}
                      onClick={() => toggle(path)}
                    >
                      {main && <Check aria-hidden="true" />}
                      {main ? t("pr.takeMain") : t("pr.keepMine")}
                    </button>
                  </Tooltip>
                );
              }}
            />
            <Bucket title={t("pr.bucketUpdated")} subtitle={t("pr.bucketUpdatedSub")} files={preview.updated_from_main} />
            <Bucket title={t("pr.bucketYours")} subtitle={t("pr.bucketYoursSub")} files={preview.your_changes_kept} />
            {preview.commits.length > 0 && (
              <section className="vlx-pull-bucket" aria-label={t("pr.incomingCommits", { count: preview.commits.length })}>
                <h3>{t("pr.incomingCommits", { count: preview.commits.length })}</h3>
                <WindowedList
                  className="vlx-pull-rows"
                  style={{ height: `${Math.min(preview.commits.length, 6) * ROW_PX}px` }}
                  items={preview.commits}
                  itemKey={(commit) => commit.sha}
                  estimateSize={() => ROW_PX}
                  renderItem={(commit) => (
                    <div className="vlx-pull-row vlx-pull-commit">
                      <code>{commit.sha.slice(0, 7)}</code>
                      <span className="vlx-pull-summary">{commit.summary}</span>
                      {commit.author !== "" && <span className="vlx-pull-author">{commit.author}</span>}
                    </div>
                  )}
                />
              </section>
            )}
          </>
        )}
        {gateShown && gate && (
          <div className="vlx-pull-gate" role="alert">
            <p>{gate.merged ? t("pr.dirtyGateMergedNotice") : t("pr.dirtyGateNotice")}</p>
            <div className="vlx-dialog-footer">
              <button type="button" className="vlx-button" data-variant="outline" data-size="sm" onClick={() => setGateShown(false)}>
                {t("common.cancel")}
              </button>
              <button type="button" className="vlx-button" data-variant="destructive" data-size="sm" onClick={() => void discardAndPull()}>
                {t("pr.discardAndPull")}
              </button>
              {!gate.locked && (
                <button type="button" className="vlx-button" data-size="sm" onClick={() => void saveAndPull()}>
                  {t("pr.saveAndPull")}
                </button>
              )}
            </div>
          </div>
        )}
      </div>
      <div className="vlx-dialog-footer">
        <button type="button" className="vlx-button" data-variant="outline" disabled={pulling} onClick={onClose}>
          {t("common.cancel")}
        </button>
        <button
          type="button"
          className="vlx-button"
          disabled={pulling || query.isPending || !preview}
          onClick={() => (gate ? setGateShown(true) : void pull())}
        >
          {pulling ? <Loader2 className="animate-spin" aria-hidden="true" /> : <Download aria-hidden="true" />}
          {pulling ? t("pr.pulling") : empty ? t("pr.pullAnyway") : t("pr.pull")}
        </button>
      </div>
    </Dialog>
  );
}

export function PullPreviewModal() {
  const open = usePrRuntimeStore((state) => state.pullPreviewOpen);
  const close = usePrRuntimeStore((state) => state.closePullPreview);
  return open ? <PullPreview onClose={close} /> : null;
}
