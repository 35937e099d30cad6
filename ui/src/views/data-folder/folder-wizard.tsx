// The first-run wizard: the user picks a data folder (or takes the one a set-up script
// cloned into the home folder); it is validated, saved, activated and the page reloads.
// Nothing is applied unless validation passed.
import { Fragment, useEffect, useRef, useState } from "react";
import { AlertTriangle, FolderOpen, Loader2 } from "lucide-react";
import { toast } from "sonner";
import { commands, type DataFolderValidationDto } from "../../bindings";
import { useTranslator } from "../../catalogue/use-translator";
import { copyToClipboard } from "../../components/chrome/copy";
import { dataRepositoryCloneUrl, dataRepositoryUrl, DEFAULT_FOLDER_NAME } from "../../config/deployment";
import { isStaleRefusal } from "../../ipc/gate";
import { errorText, unwrapResult } from "../../ipc/results";
import { homeFolder, openInBrowser, page, pickFolder, quitApplication } from "../../ipc/shell";
import { useDataFolderStatusStore } from "../../stores/data-folder-status";
import { pausePreferences, resumePreferences } from "../../stores/preferences";
import { wizardErrorState } from "./wizard-errors";
import "./data-folder.css";

type Phase = "idle" | "validating" | "applying" | "stale";

interface OwnError {
  path: string;
  result: DataFolderValidationDto;
}

const INTRO_FOLDERS = ["contexts/", "contents/", "flows/", "prompts/"];

// The default folder when a data folder is present there, else null.
function useDetectedFolder(): string | null {
  const [detected, setDetected] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    void (async () => {
      try {
        const path = `${(await homeFolder()).replace(/\/+$/, "")}/${DEFAULT_FOLDER_NAME}`;
        if ((await unwrapResult(commands.dataFolderCandidatePresent(path))) && live) setDetected(path);
      } catch {
        // Not present, as far as the wizard can tell.
      }
    })();
    return () => {
      live = false;
    };
  }, []);
  return detected;
}

function Intro() {
  const t = useTranslator();
  return (
    <p className="vlx-wizard-intro">
      {t("wizard.folder.introPrefix")}{" "}
      {INTRO_FOLDERS.map((folder, index) => (
        <Fragment key={folder}>
          {index > 0 && (index === INTRO_FOLDERS.length - 1 ? ` ${t("wizard.folder.introAnd")} ` : ", ")}
          <code>{folder}</code>
        </Fragment>
      ))}{" "}
      {t("wizard.folder.introDirectly")}
    </p>
  );
}

export function FolderWizard() {
  const t = useTranslator();
  const statusPath = useDataFolderStatusStore((state) => state.path);
  const statusError = useDataFolderStatusStore((state) => state.lastError);
  const detected = useDetectedFolder();
  const [phase, setPhase] = useState<Phase>("idle");
  const [ownError, setOwnError] = useState<OwnError | null>(null);
  const inFlight = useRef(false);
  const shown = useRef(true);
  useEffect(() => {
    shown.current = true;
    return () => {
      shown.current = false;
    };
  }, []);
  const busy = phase !== "idle";

  async function apply(path: string): Promise<void> {
    setPhase("applying");
    let sent = false;
    try {
      await pausePreferences(async () => {
        sent = true;
        await unwrapResult(commands.setDataFolderPath(path));
        await unwrapResult(commands.remountWorkspace(path));
        if (shown.current) page.reload();
      });
    } catch (error) {
      if (!shown.current) return;
      if (!sent) {
        toast.error(t("wizard.folder.preferencesFailed"));
        setPhase("idle");
        return;
      }
      if (isStaleRefusal(error)) {
        setPhase("stale");
      } else {
        await resumePreferences().catch(() => {});
        setPhase("idle");
      }
      toast.error(t("wizard.folder.applyFailed", { error: errorText(error) ?? "" }));
    }
  }

  async function validateThenApply(path: string): Promise<void> {
    setPhase("validating");
    let result: DataFolderValidationDto;
    try {
      result = await unwrapResult(commands.validateDataFolder(path));
    } catch (error) {
      if (!shown.current) return;
      toast.error(t("wizard.folder.validationFailed", { error: errorText(error) ?? "" }));
      setPhase(isStaleRefusal(error) ? "stale" : "idle");
      return;
    }
    if (!shown.current) return;
    if (result.status !== "ok") {
      setOwnError({ path, result });
      setPhase("idle");
      return;
    }
    setOwnError(null);
    await apply(path);
  }

  // Single-flight: the flag is set before anything is sent.
  const run = (action: () => Promise<void>) => () => {
    if (inFlight.current || busy) return;
    inFlight.current = true;
    void action().finally(() => {
      inFlight.current = false;
    });
  };

  const browse = run(async () => {
    let picked: string | null;
    try {
      picked = await pickFolder(t("wizard.folder.pickerTitle"));
    } catch (error) {
      toast.error(t("wizard.folder.pickerFailed", { error: errorText(error) ?? "" }));
      return;
    }
    if (picked !== null) await validateThenApply(picked);
  });
  const takeDetected = run(async () => {
    if (detected !== null) await validateThenApply(detected);
  });
  const retry = run(async () => {
    const path = ownError?.path ?? statusPath;
    if (path !== null) await validateThenApply(path);
  });
  const openRepo = async () => {
    try {
      await openInBrowser(dataRepositoryUrl);
    } catch (error) {
      toast.error(t("wizard.browserFailed", { error: errorText(error) ?? "" }));
    }
  };

  const shownError = wizardErrorState(ownError?.result ?? statusError ?? { status: "ok", repo_url: "" });

  return (
    <main className="vlx-wizard" data-veltrix-drag-region="">
      <section className="vlx-wizard-card">
        <h1>{t("wizard.folder.welcome")}</h1>
        <Intro />
        {detected !== null && (
          <>
            <p className="vlx-wizard-detected">
              {t("wizard.folder.detectedPrefix")} <code>{detected}</code>.
            </p>
            {/* No native tooltip: the path shows above, and the window's tooltip outlived the click over the next screen. */}
            <button type="button" className="vlx-button" data-size="lg" disabled={busy} onClick={takeDetected}>
              {t("wizard.folder.useDetected")}
            </button>
          </>
        )}
        <button
          type="button"
          className="vlx-button"
          data-variant={detected !== null ? "secondary" : undefined}
          disabled={busy}
          onClick={browse}
        >
          <FolderOpen aria-hidden="true" />
          {detected !== null ? t("wizard.folder.browseDifferent") : t("wizard.folder.browseFolder")}
        </button>
        <div className="vlx-wizard-repo">
          <span>{t("wizard.folder.dontHaveRepo")}</span>
          <button
            type="button"
            className="vlx-button"
            data-variant="outline"
            data-size="xs"
            disabled={busy}
            onClick={() => void copyToClipboard(dataRepositoryCloneUrl, { message: t("wizard.folder.cloneUrlCopied") })}
          >
            {t("wizard.folder.copyCloneUrl")}
          </button>
          <button type="button" className="vlx-button" data-variant="outline" data-size="xs" disabled={busy} onClick={openRepo}>
            {t("wizard.folder.openRepo")}
          </button>
        </div>
        {phase === "stale" ? (
          <div className="vlx-wizard-panel" role="alert" data-tone="error">
            <p>{t("session.repository.stale")}</p>
            <button type="button" className="vlx-button" onClick={() => page.reload()}>
              {t("session.reload")}
            </button>
          </div>
        ) : busy ? (
          <p className="vlx-wizard-progress" role="status">
            <Loader2 className="animate-spin" aria-hidden="true" />
            {t("wizard.folder.validating")}
          </p>
        ) : (
          shownError !== null && (
            <div className="vlx-wizard-panel" role="alert" data-tone={shownError.retry ? "warning" : "error"}>
              <h2>
                <AlertTriangle aria-hidden="true" />
                {t(shownError.title)}
              </h2>
              <p>{t(shownError.body)}</p>
              <div className="vlx-wizard-actions">
                {shownError.retry ? (
                  <button type="button" className="vlx-button" onClick={retry}>
                    {t("wizard.retry")}
                  </button>
                ) : (
                  <button type="button" className="vlx-button" data-variant="outline" onClick={browse}>
                    {t("wizard.folder.pickDifferent")}
                  </button>
                )}
                <button type="button" className="vlx-button" data-variant="ghost" onClick={() => void quitApplication().catch(() => {})}>
                  {t("wizard.folder.quit")}
                </button>
              </div>
            </div>
          )
        )}
      </section>
    </main>
  );
}
