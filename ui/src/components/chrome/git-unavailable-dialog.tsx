import { Loader2 } from "lucide-react";
import { useTranslator } from "../../catalogue/use-translator";
import { useErrorReport } from "../../ipc/error-report";
import { useGitUnavailableStore } from "../../stores/git-unavailable";
import { AlertDialog } from "../ui/dialog";

// Holds a write while git cannot be run: no cancel, Escape does nothing, Retry runs the
// waiting operation again.
export function GitUnavailableDialog() {
  const t = useTranslator();
  const failure = useGitUnavailableStore((state) => state.failure);
  const retrying = useGitUnavailableStore((state) => state.retrying);
  const retry = useGitUnavailableStore((state) => state.retry);
  const saving = useGitUnavailableStore((state) => state.saving);
  useErrorReport(failure === null ? null : t("wizard.git.title"), failure);
  return (
    <AlertDialog
      open={failure !== null}
      onDismiss={() => {}}
      allowedDuringAccessCheck
      title={t("wizard.git.title")}
      description={
        <>
          {t(saving ? "wizard.git.bodyPrefix" : "wizard.git.checkPrefix")} <code>origin/main</code>
          {t(saving ? "wizard.git.bodySuffix" : "wizard.git.checkSuffix")}
        </>
      }
    >
      <div className="vlx-git-unavailable">
        <pre className="vlx-failure-text">{failure}</pre>
        <button type="button" className="vlx-button" disabled={retrying || retry === null} onClick={() => void retry?.()}>
          {retrying && <Loader2 className="animate-spin" aria-hidden="true" />}
          {retrying ? t("wizard.retrying") : t("wizard.retry")}
        </button>
      </div>
    </AlertDialog>
  );
}
