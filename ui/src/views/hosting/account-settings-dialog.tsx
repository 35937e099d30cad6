// The hosting account's settings: who is signed in, the repository, changing the
// account, logging out, and changing the repository.
import { useState } from "react";
import { ExternalLink, Loader2 } from "lucide-react";
import { commands } from "../../bindings";
import { useTranslator } from "../../catalogue/use-translator";
import { Dialog } from "../../components/ui/dialog";
import { useErrorReport } from "../../ipc/error-report";
import { unwrapResult } from "../../ipc/results";
import { usePrRuntimeStore } from "../../stores/pr-runtime";
import { isAzureOrigin, useRepositorySessionStore } from "../../stores/repository-session";
import { ChangeRepositoryButton } from "../data-folder/repository-change-dialog";
import { AzureSignInForm, hostOf, useAzureFormKey } from "./azure-sign-in-form";
import { openExternalUrl } from "./open-url";
import { GITHUB_WEB_HOST } from "./texts";
import "./hosting.css";

export function AccountSettingsDialog() {
  const t = useTranslator();
  const open = useRepositorySessionStore((state) => state.settingsOpen);
  const origin = useRepositorySessionStore((state) => state.origin);
  const user = useRepositorySessionStore((state) => state.user);
  const confirmed = useRepositorySessionStore((state) => state.patValid);
  const azureKey = useAzureFormKey();
  const [loggingOut, setLoggingOut] = useState(false);
  const [changing, setChanging] = useState(false);
  const [failed, setFailed] = useState(false);
  const azure = isAzureOrigin(origin);
  const failureText = failed ? t("pr.sessionFailed") : null;
  useErrorReport(open ? failureText : null);

  const close = () => {
    if (loggingOut) return;
    setChanging(false);
    setFailed(false);
    useRepositorySessionStore.getState().closeSettings();
  };

  const logOut = async () => {
    setLoggingOut(true);
    setFailed(false);
    try {
      await unwrapResult(commands.logoutGithub());
      useRepositorySessionStore.getState().clear();
      usePrRuntimeStore.getState().clear();
      setChanging(false);
      setLoggingOut(false);
      useRepositorySessionStore.getState().closeSettings();
    } catch {
      setFailed(true);
      setLoggingOut(false);
    }
  };

  const changeAccount = () => {
    if (azure) {
      setChanging(true);
      return;
    }
    close();
    useRepositorySessionStore.getState().openWizard("pat-only");
  };

  const repoUrl = origin === null ? null : azure ? origin.azure_url! : `${GITHUB_WEB_HOST}/${origin.owner}/${origin.repo}`;
  return (
    <Dialog
      open={open}
      onOpenChange={(next) => !next && close()}
      title={t(azure ? "pr.settingsAzureTitle" : "pr.settingsGithubTitle")}
      description={t("pr.logOutBody")}
    >
      <div className="vlx-hosting-settings">
        {confirmed && user !== null && <p>{t("pr.authenticatedAs", { login: user.login })}</p>}
        {origin !== null && repoUrl !== null && (
          <div className="vlx-hosting-repo">
            <span>{azure ? hostOf(repoUrl) : hostOf(GITHUB_WEB_HOST)}</span>
            <button
              type="button"
              className="vlx-button vlx-mono"
              data-variant="link"
              data-size="sm"
              aria-label={t(azure ? "pr.openOnAzure" : "pr.openOnGithub", { owner: origin.owner, repo: origin.repo })}
              onClick={() => void openExternalUrl(repoUrl)}
            >
              {origin.owner}/{origin.repo}
              <ExternalLink aria-hidden="true" />
            </button>
          </div>
        )}
        {azure && (changing || !confirmed) ? (
          <AzureSignInForm key={azureKey} onConnected={() => setChanging(false)} />
        ) : (
          <button type="button" className="vlx-button" data-variant="outline" data-size="sm" disabled={loggingOut} onClick={changeAccount}>
            {t("pr.changeAccount")}
          </button>
        )}
        {confirmed && (
          <>
            <hr className="vlx-separator" />
            <button type="button" className="vlx-button" data-variant="destructive" data-size="sm" disabled={loggingOut} onClick={() => void logOut()}>
              {loggingOut && <Loader2 aria-hidden="true" className="animate-spin" />}
              {loggingOut ? t("pr.loggingOut") : t("pr.logOutFromGithub")}
            </button>
          </>
        )}
        {failureText !== null && (
          <p className="vlx-alert" role="alert">
            {failureText}
          </p>
        )}
        <hr className="vlx-separator" />
        <ChangeRepositoryButton before={close} />
      </div>
    </Dialog>
  );
}
