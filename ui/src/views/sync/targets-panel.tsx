// The target list of one context: one row per target with its state and actions, the
// collapsed summary, and the activity under it.
import { useMemo, useState } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { useRouter } from "@tanstack/react-router";
import { ChevronDown, ChevronRight, Folder, Loader2, MoreHorizontal } from "lucide-react";
import { toast } from "sonner";
import { artifactKey } from "../../artifacts/artifact-key";
import { commands, type SyncTargetDto } from "../../bindings";
import { useTranslator } from "../../catalogue/use-translator";
import { AlertDialog, AlertDialogCancel } from "../../components/ui/dialog";
import { Popover } from "../../components/ui/popover";
import { Tooltip } from "../../components/ui/tooltip";
import { requestNavigation } from "../../frame/navigation";
import { errorText, unwrapResult } from "../../ipc/results";
import { pickFolder } from "../../ipc/shell";
import { queryKeys } from "../../query/keys";
import { reconcileAfterTargetAdd, useContextTargets } from "../../query/sync-targets";
import { useGlobalPauseStore } from "../../stores/global-pause";
import { useTargetsZoneStore } from "../../stores/preference-stores";
import { targetWorstState, useSyncStateStore } from "../../stores/sync-state";
import { useRegisterOrigin } from "../discovery/register-origin";
import { SyncActivitySection } from "./activity";
import { GlobalChurnBanner } from "./global-sync";
import { WindowedPaths } from "./windowed-paths";
import { cutPath, memoryPublisherNotes, sortTargets, targetDisplayLabel, targetDisplayStatus, type TargetDisplayStatus } from "./target-model";
import "./sync.css";

function RepositoryNotes({ target }: { target: SyncTargetDto }) {
  const t = useTranslator();
  const [open, setOpen] = useState(false);
  const notes = useMemo(() => memoryPublisherNotes(target.repository_published), [target.repository_published]);
  return (
    <>
      {target.label_fault != null && (
        <p role="alert" className="vlx-target-alert">{t("sync.target.labelFault", { error: target.label_fault })}</p>
      )}
      {target.repository_error !== null && (
        <p role="alert" className="vlx-target-alert">{t("sync.target.repositoryError", { error: target.repository_error })}</p>
      )}
      {target.repository_published.length > 0 && (
        <div className="vlx-target-published">
          <button type="button" className="vlx-target-toggle" aria-expanded={open} onClick={() => setOpen(!open)}>
            {open ? <ChevronDown aria-hidden="true" /> : <ChevronRight aria-hidden="true" />}
            {t.plural("sync.target.repositoryPublished", target.repository_published.length)}
          </button>
          {open && (
            <>
              <WindowedPaths paths={target.repository_published} />
              {notes.map((note) => (
                <p key={note.dir} className="vlx-target-note">
                  {t(note.file === "CLAUDE.md" ? "sync.target.memoryPublisher.claude" : "sync.target.memoryPublisher.agents", {
                    dir: note.dir === "" ? t("sync.target.memoryPublisher.root") : note.dir,
                  })}
                </p>
              ))}
            </>
          )}
        </div>
      )}
      {target.repository_leftovers.length > 0 && (
        <div className="vlx-target-leftovers" data-tone="amber">
          <p>{t.plural("sync.target.repositoryLeftovers", target.repository_leftovers.length)}</p>
          <WindowedPaths paths={target.repository_leftovers} />
        </div>
      )}
    </>
  );
}

export function SyncTargetRow({ target }: { target: SyncTargetDto }) {
  const t = useTranslator();
  const client = useQueryClient();
  const [busy, setBusy] = useState(false);
  const [menuOpen, setMenuOpen] = useState(false);
  const [unlinking, setUnlinking] = useState(false);
  const registerOrigin = useRegisterOrigin(target);
  const router = useRouter();
  const label = targetDisplayLabel(target, t);
  const missing = target.root_missing && !target.read_only;
  const pausedAll = useGlobalPauseStore((state) => state.paused);
  const refresh = () => client.invalidateQueries({ queryKey: queryKeys.syncTargets(target.context) });

  // One action at a time; failures show the action's text with the core's own text.
  const act = async (run: () => Promise<void>, failure: string) => {
    setBusy(true);
    try {
      await run();
    } catch (error) {
      toast.error(t(failure, { error: errorText(error) || t("common.operationFailed") }));
    } finally {
      setBusy(false);
    }
  };
  const syncNow = () =>
    act(async () => {
      const report = await unwrapResult(commands.syncTarget(target.id));
      void refresh();
      // The target's whole state, whether this call wrote, joined a run or found nothing to do.
      const parts = [
        t.plural("sync.target.copiesWritten", report.copies_written),
        t("sync.target.copiesInPlace", { count: String(report.copies_in_place) }),
      ];
      if (report.not_deployable.length > 0) parts.push(t.plural("sync.target.sourcesRefused", report.not_deployable.length));
      if (report.failed.length > 0) parts.push(t.plural("sync.target.copiesFailed", report.failed.length));
      const text = t("sync.target.syncedState", { label, state: parts.join(", ") });
      if (report.not_deployable.length === 0 && report.failed.length === 0) {
        toast.success(text);
        return;
      }
      // A partial result: what was refused or failed, and why, in the notice itself.
      const first = report.not_deployable[0]?.artifact_id ?? report.failed[0].artifact_id;
      toast.warning(text, {
        description: [...report.not_deployable, ...report.failed].map((row) => row.reason).join("\n"),
        duration: 15_000,
        action: {
          label: t("sync.target.openRefused"),
          onClick: () => void requestNavigation(router, artifactKey(first)),
        },
      });
    }, "sync.target.syncFailed");
  const togglePause = () =>
    act(async () => {
      await unwrapResult(target.paused ? commands.resumeTarget(target.id) : commands.pauseTarget(target.id));
      void refresh();
    }, target.paused ? "sync.target.resumeFailed" : "sync.target.pauseFailed");
  const reconfigure = async () => {
    setMenuOpen(false);
    const folder = await pickFolder(t("sync.target.reconfigureDialogTitle"), target.path).catch(() => null);
    if (folder === null) return;
    await act(async () => {
      await unwrapResult(commands.reconfigureTarget(target.id, folder, null));
      useSyncStateStore.getState().clearTarget(target.id);
      void refresh();
      await reconcileAfterTargetAdd(client, { context: target.context, addedPaths: [], settledPaths: [folder] });
      toast.success(t("sync.target.pathUpdated"));
    }, "sync.target.reconfigureFailed");
  };
  const unlink = () => {
    setUnlinking(false);
    void act(async () => {
      await unwrapResult(commands.removeTarget(target.id, null));
      useSyncStateStore.getState().clearTarget(target.id);
      void refresh();
      void client.invalidateQueries({ queryKey: queryKeys.artifacts() });
      toast.success(t("sync.target.removed"));
    }, "sync.target.removeFailed");
  };

  return (
    <li className="vlx-target-row" data-target={target.id} data-paused={target.paused || undefined} style={target.paused ? { opacity: 0.6 } : undefined}>
      <Folder aria-hidden="true" className="vlx-target-icon" />
      <div className="vlx-target-main">
        <span className="vlx-target-label">{label}</span>
        <span className="vlx-target-path" title={target.path}>{cutPath(target.path)}</span>
        <div className="vlx-target-badges">
          {target.is_reparse_point &&
            (target.canonical_path ? (
              <Tooltip content={t("sync.target.junctionResolvesTo", { path: target.canonical_path })}>
                <span className="vlx-target-badge">{t("sync.target.junction")}</span>
              </Tooltip>
            ) : (
              <span className="vlx-target-badge">{t("sync.target.junction")}</span>
            ))}
          {missing && (
            <Tooltip content={t("sync.target.rootMissingTooltip")}>
              <span className="vlx-target-badge" data-tone="amber">{t("sync.target.rootMissing")}</span>
            </Tooltip>
          )}
        </div>
        <RepositoryNotes target={target} />
      </div>
      <div className="vlx-target-controls">
        <button
          type="button"
          className="vlx-button"
          data-variant="outline"
          data-size="xs"
          disabled={busy || target.root_missing || pausedAll}
          title={
            target.root_missing
              ? t("sync.target.rootMissingTooltip")
              : pausedAll
                ? t("sync.target.pausedAllTooltip")
                : t("sync.target.syncNowTooltip")
          }
          onClick={() => void syncNow()}
        >
          {busy && <Loader2 aria-hidden="true" className="animate-spin" />}
          {t("sync.target.syncNow")}
        </button>
        {target.read_only ? (
          <span className="vlx-target-badge">{t("sync.target.readOnly")}</span>
        ) : missing ? (
          <>
            <button type="button" className="vlx-button" data-variant="outline" data-size="xs" disabled={busy} onClick={() => void reconfigure()}>
              {t("sync.target.reconfigurePath")}
            </button>
            <button type="button" className="vlx-button" data-variant="destructive" data-size="xs" disabled={busy} onClick={() => setUnlinking(true)}>
              {t("sync.target.removeConfirm")}
            </button>
          </>
        ) : (
          <>
            <button
              type="button"
              className="vlx-button vlx-target-pause"
              data-variant="outline"
              data-size="xs"
              data-paused={target.paused || undefined}
              aria-pressed={target.paused || pausedAll}
              disabled={busy || pausedAll}
              title={pausedAll ? t("sync.target.pausedAllTooltip") : target.paused ? t("sync.target.resumeTooltip") : t("sync.target.pauseTooltip")}
              onClick={() => void togglePause()}
            >
              {pausedAll ? t("sync.target.pausedAll") : target.paused ? t("sync.target.paused") : t("sync.target.pause")}
            </button>
            <Popover
              open={menuOpen}
              onOpenChange={setMenuOpen}
              align="end"
              trigger={
                <button type="button" className="vlx-button" data-variant="ghost" data-size="icon-xs" aria-label={t("sync.target.menuAria")} disabled={busy}>
                  <MoreHorizontal aria-hidden="true" />
                </button>
              }
            >
              <div role="menu" className="vlx-menu">
                {registerOrigin.item && (
                  <button
                    type="button"
                    role="menuitem"
                    onClick={() => {
                      setMenuOpen(false);
                      void registerOrigin.start();
                    }}
                  >
                    {t("sync.target.registerOrigin")}
                  </button>
                )}
                <button type="button" role="menuitem" onClick={() => void reconfigure()}>
                  {t("sync.target.reconfigurePath")}
                </button>
                <button
                  type="button"
                  role="menuitem"
                  data-destructive
                  onClick={() => {
                    setMenuOpen(false);
                    setUnlinking(true);
                  }}
                >
                  {t("sync.target.remove")}
                </button>
              </div>
            </Popover>
          </>
        )}
      </div>
      {registerOrigin.dialog}
      <AlertDialog
        open={unlinking}
        onDismiss={() => setUnlinking(false)}
        title={t("sync.target.removeTitle")}
        description={t("sync.target.removeBody", { path: target.path })}
      >
        <AlertDialogCancel className="vlx-button" data-variant="outline">{t("common.cancel")}</AlertDialogCancel>
        <button type="button" className="vlx-button" data-variant="destructive" onClick={unlink}>
          {t("sync.target.removeConfirm")}
        </button>
      </AlertDialog>
    </li>
  );
}

const SUMMARY: [TargetDisplayStatus, string, string][] = [
  ["conflict", "sync.targets.summaryConflict", "red"],
  ["failed", "sync.targets.summaryFailed", "red"],
  ["root_missing", "sync.targets.summaryRootMissing", "amber"],
  ["paused", "sync.targets.summaryPaused", "amber"],
];

export function SyncTargetsPanel({ context }: { context: string }) {
  const t = useTranslator();
  const query = useContextTargets(context);
  const states = useSyncStateStore((state) => state.states);
  const collapsed = useTargetsZoneStore((state) => state.value);
  const toggle = useTargetsZoneStore((state) => state.toggle);
  const { sorted, counts } = useMemo(() => {
    const status = new Map(query.targets.map((target) => [target.id, targetDisplayStatus(target, targetWorstState(states, target.id))]));
    const counts: Partial<Record<TargetDisplayStatus, number>> = {};
    for (const value of status.values()) counts[value] = (counts[value] ?? 0) + 1;
    return { sorted: sortTargets(query.targets, (target) => status.get(target.id) ?? "ok"), counts };
  }, [query.targets, states]);

  let body;
  if (query.isPending) body = <p className="vlx-targets-loading">{t("canvas.loadingTargets")}</p>;
  else if (query.isError && query.data === undefined)
    body = (
      <div role="alert" className="vlx-targets-failed">
        <p>{t("sync.targets.loadFailed")}</p>
        <p>{t("common.operationFailed")}</p>
        <button type="button" className="vlx-button" data-variant="outline" data-size="xs" onClick={() => void query.refetch()}>
          {t("wizard.retry")}
        </button>
      </div>
    );
  else if (sorted.length === 0) body = <p className="vlx-targets-empty">{t("canvas.noTargetsConfigured")}</p>;
  else
    body = (
      <section className="vlx-targets">
        <div className="vlx-targets-header">
          <button type="button" className="vlx-target-toggle" aria-label={t("sync.targets.toggleAria")} aria-expanded={!collapsed} onClick={toggle}>
            {collapsed ? <ChevronRight aria-hidden="true" /> : <ChevronDown aria-hidden="true" />}
            {t.plural("count.targets", sorted.length)}
          </button>
          {collapsed && (
            <span className="vlx-targets-summary">
              {SUMMARY.filter(([status]) => (counts[status] ?? 0) > 0).map(([status, key, tone], index) => (
                <span key={status} data-tone={tone}>
                  {index > 0 && " · "}
                  {t.plural(key, counts[status] ?? 0)}
                </span>
              ))}
            </span>
          )}
        </div>
        {!collapsed && (
          <ul className="vlx-target-list">
            {sorted.map((target) => <SyncTargetRow key={target.id} target={target} />)}
          </ul>
        )}
      </section>
    );
  return (
    <div className="vlx-targets-panel" data-context={context}>
      {context === "global" && <GlobalChurnBanner />}
      {body}
      <SyncActivitySection context={context} />
    </div>
  );
}
