// The page-wide sync controls: the titlebar's pause toggle, the churn warning of the
// global target, and the prompt for a pending target-side deletion.
import { useState } from "react";
import { AlertTriangle, Pause, Play } from "lucide-react";
import { toast } from "sonner";
import { commands, type DeletePendingTargetDto, type SyncDeletePendingDto } from "../../bindings";
import { useTranslator } from "../../catalogue/use-translator";
import { CopyButton } from "../../components/chrome/copy";
import { AlertDialog } from "../../components/ui/dialog";
import { Tooltip } from "../../components/ui/tooltip";
import { unwrapResult } from "../../ipc/results";
import { useGlobalPauseStore } from "../../stores/global-pause";
import { deletePendingKey, useGlobalChurnStore, useSyncDeletePendingStore } from "../../stores/sync-targets";
import "./sync.css";

export function GlobalPauseButton() {
  const t = useTranslator();
  const paused = useGlobalPauseStore((state) => state.paused);
  const [running, setRunning] = useState(false);
  const click = async () => {
    setRunning(true);
    try {
      await unwrapResult(paused ? commands.resumeAll() : commands.pauseAll());
    } catch {
      toast.error(t(paused ? "sync.global.resumeFailed" : "sync.global.pauseFailed", { error: t("common.operationFailed") }));
    } finally {
      setRunning(false);
    }
  };
  const label = paused ? t("sync.global.resumeAria") : t("sync.global.pauseAria");
  return (
    <Tooltip content={paused ? t("sync.global.pausedTitle") : t("sync.global.pauseAria")} delay={300}>
      <button
        type="button"
        className="vlx-button vlx-pill vlx-global-pause"
        data-variant="ghost"
        data-size="icon-sm"
        data-paused={paused || undefined}
        aria-pressed={paused}
        aria-label={label}
        title={paused ? t("sync.global.pausedTitle") : t("sync.global.pauseAria")}
        disabled={running}
        onClick={() => void click()}
      >
        {paused ? <Play aria-hidden="true" /> : <Pause aria-hidden="true" />}
      </button>
    </Tooltip>
  );
}

export function GlobalChurnBanner() {
  const t = useTranslator();
  const warning = useGlobalChurnStore((state) => state.warning);
  const paused = useGlobalPauseStore((state) => state.paused);
  const [running, setRunning] = useState(false);
  if (warning === null || paused) return null;
  const pauseAll = async () => {
    setRunning(true);
    try {
      await unwrapResult(commands.pauseAll());
      useGlobalChurnStore.getState().dismiss();
    } catch {
      toast.error(t("sync.global.pauseFailed", { error: t("common.operationFailed") }));
    } finally {
      setRunning(false);
    }
  };
  return (
    <div className="vlx-churn-banner" role="alert" data-tone="amber">
      <AlertTriangle aria-hidden="true" />
      <div>
        <p>{t("sync.globalChurn.body")}</p>
        <code>{warning.relativePath}</code>
      </div>
      <button type="button" className="vlx-button" data-variant="outline" data-size="xs" disabled={running} onClick={() => void pauseAll()}>
        {t("sync.globalChurn.pauseAll")}
      </button>
      <button type="button" className="vlx-button" data-variant="ghost" data-size="xs" onClick={() => useGlobalChurnStore.getState().dismiss()}>
        {t("sync.globalChurn.dismiss")}
      </button>
    </div>
  );
}

function TargetLine({ target }: { target: DeletePendingTargetDto }) {
  const label = target.target_label?.trim() ?? "";
  const path = target.target_path ?? target.target_id;
  return (
    <li className="vlx-delete-target">
      {label !== "" && <span>{label}</span>}
      <code>{path}</code>
      <CopyButton text={path} label={path} size="icon-xs" />
    </li>
  );
}

function texts(record: SyncDeletePendingDto, removable: number): [string, string] {
  if (removable === 0) return ["sync.delete.allInsideWorktreeTitle", "sync.delete.allInsideWorktreeBody"];
  if (record.cause === "drafted") return ["sync.delete.draftTitle", "sync.delete.draftBody"];
  return ["sync.delete.title", "sync.delete.body"];
}

// One record at a time, in arrival order; only its buttons close it.
export function SyncDeletePrompt() {
  const t = useTranslator();
  const record = useSyncDeletePendingStore((state) => state.pending.values().next().value);
  const [running, setRunning] = useState(false);
  if (!record) return null;
  const removable = record.targets.filter((target) => !target.inside_git_worktree);
  const kept = record.targets.filter((target) => target.inside_git_worktree);
  const provider = record.provider ?? null;
  const key = deletePendingKey(record.context, record.provider, record.relative_path);
  const [title, body] = texts(record, removable.length);
  const run = async (work: () => Promise<void>, failure: string) => {
    setRunning(true);
    try {
      await work();
      useSyncDeletePendingStore.getState().remove(key);
    } catch {
      toast.error(t(failure, { error: t("common.operationFailed") }));
    } finally {
      setRunning(false);
    }
  };
  const keep = () =>
    run(async () => {
      await unwrapResult(commands.declineSyncDelete(record.context, record.relative_path, provider));
    }, "sync.delete.keepFailed");
  const remove = () =>
    run(async () => {
      for (const target of removable) {
        await unwrapResult(commands.confirmSyncDelete(record.context, record.relative_path, target.target_id, provider));
      }
    }, "sync.delete.confirmFailed");
  return (
    <AlertDialog open onDismiss={() => {}} title={t(title)} description={t(body, { path: record.relative_path })}>
      <div className="vlx-delete-lists">
        {removable.length > 0 && (
          <>
            <p>{t("sync.delete.targetsToRemove")}</p>
            <ul>{removable.map((target) => <TargetLine key={target.target_id} target={target} />)}</ul>
          </>
        )}
        {kept.length > 0 && (
          <>
            <p>{t("sync.delete.targetsKept")}</p>
            <ul>
              {kept.map((target) => (
                <div key={target.target_id}>
                  <TargetLine target={target} />
                  <span data-tone="amber">{t("sync.delete.insideWorktree")}</span>
                </div>
              ))}
            </ul>
          </>
        )}
      </div>
      <button type="button" className="vlx-button" data-variant="outline" disabled={running} onClick={() => void keep()}>
        {t("sync.delete.keep")}
      </button>
      {removable.length > 0 && (
        <button type="button" className="vlx-button" data-variant="destructive" disabled={running} onClick={() => void remove()}>
          {t("sync.delete.delete")}
        </button>
      )}
    </AlertDialog>
  );
}
