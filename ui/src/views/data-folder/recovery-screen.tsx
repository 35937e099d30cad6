// The recovery screens: the saved folder exists but cannot be used as it is. They only
// re-activate the folder already saved, or finish a repository change left pending.
import { useEffect, useRef, useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { AlertTriangle, Loader2 } from "lucide-react";
import { commands } from "../../bindings";
import { useTranslator } from "../../catalogue/use-translator";
import { useErrorReport } from "../../ipc/error-report";
import { RepositoryChangeError, unwrapRepositoryChange } from "../../ipc/results";
import { page } from "../../ipc/shell";
import { queryKeys } from "../../query/keys";
import { retryRecovery, useDataFolderStatusStore, type RecoveryReason } from "../../stores/data-folder-status";
import { pausePreferences } from "../../stores/preferences";
import { recoveryTexts } from "./recovery-texts";
import "./data-folder.css";

// The reasons for which the saved selection file itself could not be read: the pending
// change lives in that same file, so a failure to read it is the same fault and the
// reason's own text, which says how to mend it, stays.
const SELECTION_FILE_FAULTS = new Set<RecoveryReason>(["unreadable", "invalid", "incompatible"]);

function changeReason(error: unknown): unknown {
  return error instanceof RepositoryChangeError ? error.reason : "unavailable";
}

function useShown() {
  const shown = useRef(true);
  useEffect(() => {
    shown.current = true;
    return () => {
      shown.current = false;
    };
  }, []);
  return shown;
}

function RetryLabel({ running }: { running: boolean }) {
  const t = useTranslator();
  return (
    <>
      {running && <Loader2 className="animate-spin" aria-hidden="true" />}
      {running ? t("wizard.retrying") : t("wizard.retry")}
    </>
  );
}

function Card({ alert, path, children }: { alert: string; path: string | null; children: React.ReactNode }) {
  const t = useTranslator();
  return (
    <main className="vlx-wizard">
      <section className="vlx-wizard-card vlx-recovery">
        <h1>{t("folderRecovery.title")}</h1>
        <p className="vlx-recovery-alert" role="alert">
          <AlertTriangle aria-hidden="true" />
          {alert}
        </p>
        {path !== null && <p className="vlx-recovery-path">{path}</p>}
        {children}
      </section>
    </main>
  );
}

function PendingChangeScreen({ destination }: { destination: string }) {
  const t = useTranslator();
  const shown = useShown();
  const [running, setRunning] = useState(false);
  const [failure, setFailure] = useState<unknown>(null);
  const inFlight = useRef(false);
  const stale = failure === "changed";
  const retry = async () => {
    if (inFlight.current) return;
    inFlight.current = true;
    setRunning(true);
    try {
      await pausePreferences(async () => {
        await unwrapRepositoryChange(commands.recoverRepositoryChange());
        if (shown.current) page.reload();
      });
    } catch (error) {
      if (shown.current) setFailure(changeReason(error));
    } finally {
      inFlight.current = false;
      if (shown.current) setRunning(false);
    }
  };
  return (
    <Card alert={t("repositoryChange.recovery")} path={destination}>
      {failure !== null && (
        <p className="vlx-recovery-failure" role="alert">
          {stale ? t("session.repository.stale") : t("folderRecovery.activationFailed")}
        </p>
      )}
      {stale ? (
        <button type="button" className="vlx-button" onClick={() => page.reload()}>
          {t("session.reload")}
        </button>
      ) : (
        <button type="button" className="vlx-button" disabled={running} onClick={() => void retry()}>
          <RetryLabel running={running} />
        </button>
      )}
    </Card>
  );
}

export function RecoveryScreen({ reason }: { reason: RecoveryReason }) {
  const t = useTranslator();
  const path = useDataFolderStatusStore((state) => state.path);
  const shown = useShown();
  const [running, setRunning] = useState(false);
  const inFlight = useRef(false);
  const reloadOnly = reason === "reload_required";
  const pending = useQuery({
    queryKey: queryKeys.pendingRepositoryChange(),
    queryFn: () => unwrapRepositoryChange(commands.pendingRepositoryChange()),
    retry: false,
    enabled: !reloadOnly,
  });
  const destination = reloadOnly ? null : (pending.data ?? null);
  const pendingFailure = !reloadOnly && pending.isError ? changeReason(pending.error) : null;

  let alert: string;
  if (pendingFailure === "changed") alert = t("session.repository.stale");
  else if (pendingFailure === null || SELECTION_FILE_FAULTS.has(reason)) alert = t(recoveryTexts[reason]);
  else if (pendingFailure === "storage") alert = t("repositoryChange.storage");
  else alert = t("folderRecovery.pendingUnavailable");
  useErrorReport(destination === null ? alert : null, path);

  if (destination !== null) return <PendingChangeScreen destination={destination} />;

  const retry = async () => {
    if (inFlight.current) return;
    inFlight.current = true;
    setRunning(true);
    try {
      await retryRecovery(reason, () => shown.current);
    } finally {
      inFlight.current = false;
      if (shown.current) setRunning(false);
    }
  };

  let button: React.ReactNode;
  if (reloadOnly || pendingFailure === "changed") {
    button = (
      <button type="button" className="vlx-button" onClick={() => page.reload()}>
        {t("session.reload")}
      </button>
    );
  } else if (pendingFailure !== null) {
    button = (
      <button type="button" className="vlx-button" disabled={pending.isFetching} onClick={() => void pending.refetch()}>
        <RetryLabel running={pending.isFetching} />
      </button>
    );
  } else {
    button = (
      <button type="button" className="vlx-button" disabled={running || pending.isPending} onClick={() => void retry()}>
        <RetryLabel running={running} />
      </button>
    );
  }
  return (
    <Card alert={alert} path={path}>
      <p className="vlx-recovery-note">{t("folderRecovery.preserved")}</p>
      {button}
    </Card>
  );
}
