// The dialog that replaces the mounted data folder by another clone, and the button that
// opens it. A change takes effect only once the core confirms it; the page then reloads.
import { useRef, useState } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { Loader2 } from "lucide-react";
import { commands, type RepositoryChangePreviewDto } from "../../bindings";
import type { TextKey } from "../../catalogue/en";
import { useTranslator } from "../../catalogue/use-translator";
import { Dialog } from "../../components/ui/dialog";
import { useErrorReport } from "../../ipc/error-report";
import { errorText, RepositoryChangeError, unwrapRepositoryChange } from "../../ipc/results";
import { page, pickFolder } from "../../ipc/shell";
import { useDataFolderStatusStore } from "../../stores/data-folder-status";
import { useDirtyStore } from "../../stores/dirty";
import { useRepositoryChangeDialogStore } from "../../stores/repository-change-dialog";
import { applyRepositoryChange, checkChangeOutcome, type ApplyResult, type ChangeChoice } from "./repository-change";
import "./data-folder.css";

const GITHUB_WEB_HOST = "https://github.com";

const APPLY_TEXTS: Record<Exclude<ApplyResult, "reloading">, TextKey> = {
  save_failed: "repositoryChange.saveFailed",
  unknown: "repositoryChange.unknown",
  unchanged: "repositoryChange.unchanged",
};

function prepareText(reason: unknown, dirty: boolean): TextKey {
  if (reason === "invalid_candidate") return "repositoryChange.invalid";
  if (reason === "changed") return dirty ? "repositoryChange.changedDirty" : "repositoryChange.changed";
  if (reason === "storage") return "repositoryChange.storage";
  return "repositoryChange.unavailable";
}

export function remoteText(origin: RepositoryChangePreviewDto["origin"]): string {
  return origin.azure_url ?? `${GITHUB_WEB_HOST}/${origin.owner}/${origin.repo}`;
}

type Busy = "preparing" | "applying" | null;

interface PrepareFailure {
  reason: unknown;
  message: string;
}

export function RepositoryChangeDialog() {
  const t = useTranslator();
  const client = useQueryClient();
  const open = useRepositoryChangeDialogStore((state) => state.open);
  const setOpen = useRepositoryChangeDialogStore((state) => state.setOpen);
  const current = useDataFolderStatusStore((state) => (state.valid ? state.path : null));
  const dirty = useDirtyStore((state) => state.dirty.size > 0);
  const [preview, setPreview] = useState<RepositoryChangePreviewDto | null>(null);
  const [failure, setFailure] = useState<PrepareFailure | null>(null);
  const [result, setResult] = useState<ApplyResult | null>(null);
  const [busy, setBusy] = useState<Busy>(null);
  const lastChoice = useRef<ChangeChoice>("save");
  const inFlight = useRef(false);

  const unknown = result === "unknown";
  const closable = busy === null && result !== "reloading" && !unknown;
  const shownResult = result !== null && result !== "reloading" ? t(APPLY_TEXTS[result]) : null;
  const shownFailure = failure === null ? null : t(prepareText(failure.reason, dirty));
  useErrorReport(open ? (shownResult ?? shownFailure) : null, shownResult === null ? (failure?.message ?? null) : null);

  const single = (action: () => Promise<void>) => async () => {
    if (inFlight.current) return;
    inFlight.current = true;
    try {
      await action();
    } finally {
      inFlight.current = false;
    }
  };

  const choose = single(async () => {
    setResult(null);
    setPreview(null);
    setFailure(null);
    let path: string | null;
    try {
      path = await pickFolder(t("repositoryChange.choose"));
    } catch (error) {
      setFailure({ reason: "unavailable", message: errorText(error) ?? "" });
      return;
    }
    if (path === null) return;
    setBusy("preparing");
    try {
      setPreview(await unwrapRepositoryChange(commands.prepareRepositoryChange(path)));
    } catch (error) {
      const reason = error instanceof RepositoryChangeError ? error.reason : "unavailable";
      setFailure({ reason, message: errorText(error) ?? "" });
    } finally {
      setBusy(null);
    }
  });

  const apply = (choice: ChangeChoice) =>
    single(async () => {
      if (preview === null) return;
      lastChoice.current = choice;
      setBusy("applying");
      try {
        setResult(await applyRepositoryChange(preview.id, choice, client));
      } finally {
        setBusy(null);
      }
    });

  const check = single(async () => {
    if (preview === null) return;
    setBusy("applying");
    try {
      setResult(await checkChangeOutcome(preview.id, lastChoice.current, client));
    } finally {
      setBusy(null);
    }
  });

  const close = (next: boolean) => {
    if (next || !closable) return;
    setOpen(false);
    setPreview(null);
    setFailure(null);
    setResult(null);
  };

  const applyDisabled = preview === null || busy !== null || result === "reloading";
  return (
    <Dialog
      open={open}
      onOpenChange={close}
      allowedDuringAccessCheck
      title={t("repositoryChange.title")}
      description={t("repositoryChange.body")}
    >
      <div className="vlx-repository-change">
        {current !== null && (
          <div>
            <div className="vlx-field-label">{t("repositoryChange.current")}</div>
            <div className="vlx-mono">{current}</div>
          </div>
        )}
        <button
          type="button"
          className="vlx-button"
          data-variant="outline"
          disabled={busy !== null || unknown || result === "reloading"}
          onClick={() => void choose()}
        >
          {t("repositoryChange.choose")}
        </button>
        {shownFailure !== null && (
          <div className="vlx-change-alert" role="alert">
            <p>{shownFailure}</p>
            {failure?.reason === "changed" && !dirty && (
              <button type="button" className="vlx-button" data-size="sm" onClick={() => page.reload()}>
                {t("session.reload")}
              </button>
            )}
          </div>
        )}
        {preview !== null && (
          <div className="vlx-change-preview">
            <div className="vlx-field-label">{t("repositoryChange.destination")}</div>
            <div className="vlx-mono">{preview.path}</div>
            <div className="vlx-mono">{remoteText(preview.origin)}</div>
            <p>{t.plural("repositoryChange.targets", preview.target_count)}</p>
          </div>
        )}
        {dirty && <p className="vlx-change-warning">{t("repositoryChange.dirty")}</p>}
        {(busy !== null || result === "reloading") && (
          <p className="vlx-wizard-progress" role="status">
            <Loader2 className="animate-spin" aria-hidden="true" />
            {t("repositoryChange.busy")}
          </p>
        )}
        {shownResult !== null && (
          <p className="vlx-change-alert" role="alert">
            {shownResult}
          </p>
        )}
        <div className="vlx-dialog-footer">
          {unknown ? (
            <button type="button" className="vlx-button" disabled={busy !== null} onClick={() => void check()}>
              {t("repositoryChange.check")}
            </button>
          ) : (
            <>
              <button type="button" className="vlx-button" data-variant="outline" disabled={!closable} onClick={() => close(false)}>
                {t("common.cancel")}
              </button>
              {dirty && (
                <button
                  type="button"
                  className="vlx-button"
                  data-variant="destructive"
                  disabled={applyDisabled}
                  onClick={() => void apply("discard")()}
                >
                  {t("repositoryChange.discard")}
                </button>
              )}
              <button type="button" className="vlx-button" disabled={applyDisabled} onClick={() => void apply("save")()}>
                {dirty ? t("repositoryChange.save") : t("repositoryChange.confirm")}
              </button>
            </>
          )}
        </div>
      </div>
    </Dialog>
  );
}

// Opens the dialog after the host's own step (closing the settings, say).
export function ChangeRepositoryButton({ before }: { before?: () => void }) {
  const t = useTranslator();
  const setOpen = useRepositoryChangeDialogStore((state) => state.setOpen);
  return (
    <button
      type="button"
      className="vlx-button"
      data-variant="outline"
      data-size="sm"
      onClick={() => {
        before?.();
        setOpen(true);
      }}
    >
      {t("repositoryChange.title")}
    </button>
  );
}
