// The set-up wizard: the token, the repository confirmation, and done. Neither Escape nor
// an outside click closes it.
import { useCallback, useEffect, useRef, useState } from "react";
import { Check, Loader2, TriangleAlert } from "lucide-react";
import { useRouter } from "@tanstack/react-router";
import { commands } from "../../bindings";
import { useTranslator } from "../../catalogue/use-translator";
import { Dialog } from "../../components/ui/dialog";
import { requestNewPullRequest } from "../../frame/navigation";
import { useDataFolderStatusStore } from "../../stores/data-folder-status";
import { useRepositorySessionStore, type WizardMode } from "../../stores/repository-session";
import { originErrorTexts } from "./texts";
import { TokenForm, useTokenFormKey } from "./token-form";
import "./hosting.css";

const TITLES: Record<WizardMode, string> = {
  "pat-only": "pr.updateGithubToken",
  "repo-only": "pr.redetectRepository",
  full: "pr.setUpGithubPrFlow",
};
const DESCRIPTIONS: Record<number, string> = { 1: "pr.wizardPatDesc", 2: "pr.wizardRepoDesc", 3: "pr.wizardDoneDesc" };

function TokenStep({ mode }: { mode: WizardMode }) {
  const t = useTranslator();
  const close = useRepositorySessionStore((state) => state.closeWizard);
  const setStep = useRepositorySessionStore((state) => state.setWizardStep);
  const [login, setLogin] = useState<string | null>(null);
  const [validating, setValidating] = useState(false);
  const onValidating = useCallback((value: boolean) => setValidating(value), []);
  const cancel = (
    <button type="button" className="vlx-button" data-variant="outline" data-size="sm" disabled={validating && login === null} onClick={close}>
      {t("common.cancel")}
    </button>
  );
  // Until the token is validated, Cancel sits beside Validate in the form's own row.
  if (login === null) {
    return (
      <div className="vlx-wizard-step">
        <TokenForm submitLabel={t("pr.validate")} onConnected={(user) => setLogin(user.login)} onValidating={onValidating} beside={cancel} />
      </div>
    );
  }
  return (
    <div className="vlx-wizard-step">
      <p className="vlx-gate-checking">
        <Check aria-hidden="true" />
        {t("pr.authenticatedAsPlain", { login })}
      </p>
      <div className="vlx-dialog-footer">
        {cancel}
        {mode === "pat-only" ? (
          <button type="button" className="vlx-button" data-size="sm" onClick={close}>
            {t("pr.done")}
          </button>
        ) : (
          <button type="button" className="vlx-button" data-size="sm" onClick={() => setStep(2)}>
            {t("pr.nextArrow")}
          </button>
        )}
      </div>
    </div>
  );
}

function RepositoryStep({ mode }: { mode: WizardMode }) {
  const t = useTranslator();
  const origin = useRepositorySessionStore((state) => state.origin);
  const failure = useRepositorySessionStore((state) => state.originFailure);
  const close = useRepositorySessionStore((state) => state.closeWizard);
  const setStep = useRepositorySessionStore((state) => state.setWizardStep);
  const [detecting, setDetecting] = useState(origin === null && failure === null);
  const alive = useRef(true);

  useEffect(() => {
    alive.current = true;
    if (origin !== null || failure !== null) return;
    const path = useDataFolderStatusStore.getState().path;
    const current = () => alive.current && useDataFolderStatusStore.getState().path === path;
    commands.detectOrigin().then(
      (answer) => {
        if (!current()) return;
        if (answer.status === "ok") useRepositorySessionStore.getState().recordOrigin(answer.data);
        else useRepositorySessionStore.getState().recordOriginFailure(answer.error);
        setDetecting(false);
      },
      () => {
        if (!current()) return;
        useRepositorySessionStore.getState().recordOriginFailure({ kind: "unavailable" });
        setDetecting(false);
      },
    );
    return () => {
      alive.current = false;
    };
    // Detects once per mount; the step remounts with the origin.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const back = (
    <button type="button" className="vlx-button" data-variant="outline" data-size="sm" disabled={mode === "repo-only"} onClick={() => setStep(1)}>
      {t("pr.backArrow")}
    </button>
  );
  if (detecting) {
    return (
      <div className="vlx-wizard-step">
        <p className="vlx-gate-checking" role="status">
          <Loader2 aria-hidden="true" className="animate-spin" />
          {t("pr.detectingOrigin")}
        </p>
        <div className="vlx-dialog-footer">
          <button type="button" className="vlx-button" data-variant="outline" data-size="sm" onClick={close}>
            {t("common.cancel")}
          </button>
        </div>
      </div>
    );
  }
  if (failure !== null || origin === null) {
    const texts = failure === null ? originErrorTexts({ kind: "unavailable" }, t) : originErrorTexts(failure, t);
    return (
      <div className="vlx-wizard-step">
        <div className="vlx-warning-box" role="alert">
          <strong>{texts.title}</strong>
          <p>{texts.body}</p>
        </div>
        <div className="vlx-dialog-footer">
          {back}
          <button type="button" className="vlx-button" data-size="sm" onClick={close}>
            {t("pr.done")}
          </button>
        </div>
      </div>
    );
  }
  const onMain = origin.default_branch === "main";
  return (
    <div className="vlx-wizard-step">
      <p className="vlx-hosting-repo vlx-mono">
        {origin.owner}/{origin.repo}
      </p>
      {onMain ? (
        <p className="vlx-gate-checking">
          <Check aria-hidden="true" />
          {t("pr.defaultBranchMain")}
        </p>
      ) : (
        <p className="vlx-warning-box" role="alert">
          <TriangleAlert aria-hidden="true" /> {t("pr.defaultBranchPrefix")} <span className="vlx-mono">{origin.default_branch}</span>
          {t("pr.prFlowRequiresMain")} <span className="vlx-mono">main</span>.
        </p>
      )}
      <p className="vlx-hint">{t("pr.prsCreatedAgainstMain")}</p>
      <div className="vlx-dialog-footer">
        {back}
        <button type="button" className="vlx-button" data-variant="outline" data-size="sm" onClick={close}>
          {t("common.cancel")}
        </button>
        {mode === "repo-only" ? (
          <button type="button" className="vlx-button" data-size="sm" disabled={!onMain} onClick={close}>
            {t("pr.done")}
          </button>
        ) : (
          <button type="button" className="vlx-button" data-size="sm" disabled={!onMain} onClick={() => setStep(3)}>
            {t("pr.confirmArrow")}
          </button>
        )}
      </div>
    </div>
  );
}

function DoneStep() {
  const t = useTranslator();
  const router = useRouter();
  const user = useRepositorySessionStore((state) => state.user);
  const close = useRepositorySessionStore((state) => state.closeWizard);
  return (
    <div className="vlx-wizard-step">
      <p>
        {user === null ? t("pr.setupComplete") : t("pr.setupCompleteAuthed", { login: user.login })} {t("pr.readyToCreatePrs")}
      </p>
      <div className="vlx-dialog-footer">
        <button type="button" className="vlx-button" data-variant="outline" data-size="sm" onClick={close}>
          {t("common.close")}
        </button>
        <button
          type="button"
          className="vlx-button"
          data-size="sm"
          onClick={() => {
            close();
            void requestNewPullRequest(router);
          }}
        >
          {t("pr.continueToComposer")}
        </button>
      </div>
    </div>
  );
}

// The visible step and the total: pat-only and repo-only show their one step as 1 of 2.
export function wizardProgress(mode: WizardMode, step: number): { step: number; total: number } {
  if (mode === "full") return { step, total: 3 };
  return { step: 1, total: 2 };
}

export function AccountSetupWizard() {
  const t = useTranslator();
  const open = useRepositorySessionStore((state) => state.wizardOpen);
  const mode = useRepositorySessionStore((state) => state.wizardMode);
  const step = useRepositorySessionStore((state) => state.wizardStep);
  const originKey = useRepositorySessionStore((state) => JSON.stringify(state.origin));
  const tokenKey = useTokenFormKey();
  const progress = wizardProgress(mode, step);
  return (
    <Dialog
      open={open}
      onOpenChange={() => {}}
      title={t(TITLES[mode])}
      description={t(DESCRIPTIONS[step] ?? "pr.wizardPatDesc")}
      allowedDuringAccessCheck
      dismissible={false}
    >
      <div className="vlx-wizard-dots">
        {Array.from({ length: progress.total }, (_, index) => (
          <span key={index} className="vlx-wizard-dot" data-filled={index < progress.step} />
        ))}
        <span>{t("pr.stepOfTotal", progress)}</span>
      </div>
      {step === 1 && <TokenStep key={tokenKey} mode={mode} />}
      {step === 2 && <RepositoryStep key={originKey} mode={mode} />}
      {step === 3 && <DoneStep />}
    </Dialog>
  );
}
