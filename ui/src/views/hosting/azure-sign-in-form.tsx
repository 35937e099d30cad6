// Connecting with the token git's credential storage holds for an Azure DevOps Server
// origin. The page never sees the token: it starts an attempt and asks the core to use it.
import { useEffect, useRef, useState } from "react";
import { ExternalLink, Loader2 } from "lucide-react";
import { commands, type AzureAuthFailure, type GhUserDto } from "../../bindings";
import { useTranslator } from "../../catalogue/use-translator";
import { useErrorReport } from "../../ipc/error-report";
import { useDataFolderStatusStore } from "../../stores/data-folder-status";
import { useRepositorySessionStore } from "../../stores/repository-session";
import { openExternalUrl } from "./open-url";
import { AZURE_HOW_TO, AZURE_NOTES, AZURE_TEXTS, GCM_INSTALL_GUIDE } from "./texts";

interface Attempt {
  serial: number;
  id: string | null;
  cancelled: boolean;
  cancelRefused: boolean;
}

export function hostOf(url: string): string {
  try {
    return new URL(url).hostname;
  } catch {
    return url;
  }
}

interface AzureSignInFormProps {
  onConnected?(user: GhUserDto): void;
}

// Remounted by its owner when the data folder or `azure_url` changes.
export function AzureSignInForm({ onConnected }: AzureSignInFormProps) {
  const t = useTranslator();
  const origin = useRepositorySessionStore((state) => state.origin);
  const confirmed = useRepositorySessionStore((state) => state.patValid);
  const user = useRepositorySessionStore((state) => state.user);
  const storeFailure = useRepositorySessionStore((state) => state.azureFailure);
  const [ownFailure, setOwnFailure] = useState<AzureAuthFailure | null>(null);
  const [running, setRunning] = useState(false);
  const [cancelRefused, setCancelRefused] = useState(false);
  const attempt = useRef<Attempt | null>(null);
  const serials = useRef(0);
  const mounted = useRef(true);
  const url = origin?.azure_url ?? "";

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      const running = attempt.current;
      attempt.current = null;
      if (running?.id) void commands.cancelAzureSignIn(running.id).catch(() => {});
    };
  }, []);

  const failure = ownFailure ?? storeFailure;
  const note = failure !== null && AZURE_NOTES.has(failure);
  const failureText = failure === null || failure === "not_accepted" ? null : t(AZURE_TEXTS[failure]);
  useErrorReport(failureText !== null && !note ? failureText : null);
  const offersConnect = failure === null || !(AZURE_HOW_TO.has(failure) || failure === "gcm_missing");

  const connect = async () => {
    const serial = ++serials.current;
    const mine: Attempt = { serial, id: null, cancelled: false, cancelRefused: false };
    attempt.current = mine;
    const path = useDataFolderStatusStore.getState().path;
    const current = () =>
      mounted.current &&
      attempt.current === mine &&
      !mine.cancelled &&
      useDataFolderStatusStore.getState().path === path &&
      (useRepositorySessionStore.getState().origin?.azure_url ?? "") === url;
    const end = (shown: AzureAuthFailure | null) => {
      if (attempt.current === mine) attempt.current = null;
      setRunning(false);
      setCancelRefused(false);
      setOwnFailure(shown);
    };
    setRunning(true);
    setCancelRefused(false);
    setOwnFailure(null);
    try {
      const begun = await commands.beginAzureSignIn(url, path ?? "");
      if (begun.status === "error") {
        if (current()) end(begun.error);
        return;
      }
      mine.id = begun.data;
      if (!current()) {
        void commands.cancelAzureSignIn(begun.data).catch(() => {});
        return;
      }
      const result = await commands.connectAzure(begun.data);
      // A failed connection is over: its attempt goes, so that a retry starts afresh.
      if (result.status !== "connected") void commands.cancelAzureSignIn(begun.data).catch(() => {});
      if (!current()) return;
      if (result.status === "connected") {
        end(null);
        useRepositorySessionStore.getState().recordPat(result.user);
        onConnected?.(result.user);
      } else end(result.reason);
    } catch {
      if (mine.id) void commands.cancelAzureSignIn(mine.id).catch(() => {});
      if (current()) end("network");
    }
  };

  const cancel = async () => {
    const mine = attempt.current;
    if (mine === null) return;
    const stop = () => {
      mine.cancelled = true;
      attempt.current = null;
      setRunning(false);
      setCancelRefused(false);
      setOwnFailure("cancelled");
    };
    if (mine.id === null) return stop();
    let cancelled = false;
    try {
      cancelled = await commands.cancelAzureSignIn(mine.id);
    } catch {
      cancelled = false;
    }
    if (attempt.current !== mine) return;
    if (cancelled) stop();
    else {
      mine.cancelRefused = true;
      setCancelRefused(true);
    }
  };

  const submitLabel = cancelRefused ? t("pr.azureFinishing") : running ? t("pr.azureConnecting") : t("pr.azureConnect");
  return (
    <div className="vlx-azure-form">
      {confirmed && user !== null && <p>{t("pr.authenticatedAs", { login: user.display_name || user.login })}</p>}
      {origin !== null && (
        <div className="vlx-hosting-repo">
          <span>{hostOf(url)}</span>
          <span className="vlx-mono">
            {origin.owner}/{origin.repo}
          </span>
        </div>
      )}
      {failure === "not_accepted" && <p className="vlx-hint">{t("pr.azureTokenStored")}</p>}
      {failureText !== null &&
        (note ? (
          <p className="vlx-hint">{failureText}</p>
        ) : (
          <p className="vlx-alert" role="alert">
            {failureText}
          </p>
        ))}
      {failure !== null && AZURE_HOW_TO.has(failure) && <p className="vlx-how-to">{t("pr.azureTokenHowTo")}</p>}
      {failure === "gcm_missing" && (
        <button type="button" className="vlx-button" data-variant="link" data-size="sm" onClick={() => void openExternalUrl(GCM_INSTALL_GUIDE)}>
          <ExternalLink aria-hidden="true" />
          {t("pr.azureGcmDocs")}
        </button>
      )}
      <div className="vlx-hosting-actions">
        {offersConnect && (
          <button type="button" className="vlx-button" data-size="sm" disabled={running} onClick={() => void connect()}>
            {running && <Loader2 aria-hidden="true" className="animate-spin" />}
            {submitLabel}
          </button>
        )}
        {running ? (
          <button type="button" className="vlx-button" data-variant="outline" data-size="sm" disabled={cancelRefused} onClick={() => void cancel()}>
            {t("pr.azureCancel")}
          </button>
        ) : (
          <button
            type="button"
            className="vlx-button"
            data-variant="outline"
            data-size="sm"
            onClick={() => void useRepositorySessionStore.getState().hydrate()}
          >
            {t("pr.azureRetryConnection")}
          </button>
        )}
      </div>
      <p className="vlx-hint">{t("pr.azureIdentityHelp")}</p>
    </div>
  );
}

export function useAzureFormKey(): string {
  const path = useDataFolderStatusStore((state) => state.path);
  const url = useRepositorySessionStore((state) => state.origin?.azure_url ?? "");
  return `${path ?? ""}\n${url}`;
}
