// The gate over the workspace while the hosting session is not usable: it neither
// closes on Escape nor on an outside click, and the canvas under it stays mounted.
import { useEffect, useState, type ReactNode } from "react";
import { Loader2 } from "lucide-react";
import type { Translator } from "../../catalogue/translate";
import { useTranslator } from "../../catalogue/use-translator";
import { Dialog } from "../../components/ui/dialog";
import { useErrorReport } from "../../ipc/error-report";
import { useCloseQuestionStore } from "../../stores/close-question";
import { useRepositoryChangeDialogStore } from "../../stores/repository-change-dialog";
import { isAzureOrigin, useRepositorySessionStore } from "../../stores/repository-session";
import { useUpdateStore } from "../../stores/update";
import { ChangeRepositoryButton } from "../data-folder/repository-change-dialog";
import { AzureSignInForm, useAzureFormKey } from "./azure-sign-in-form";
import { NETWORK_FAILURES, originErrorTexts, probeFailureText } from "./texts";
import { TokenForm, useTokenFormKey } from "./token-form";
import "./hosting.css";

type SessionView = Pick<
  ReturnType<typeof useRepositorySessionStore.getState>,
  "authProbeComplete" | "patValid" | "originFailure" | "probeOutcome" | "origin" | "githubFailure" | "githubUnreachable"
>;

export type GateContent = "checking" | "origin-retry" | "signed-out" | "token" | "azure" | "retry";

export interface GateView {
  title: string;
  body: string;
  content: GateContent;
  // The retry block's own text.
  retryText?: string;
  // Shown as a failure (registered as an error report).
  failure: boolean;
}

export function gateShown(session: Pick<SessionView, "authProbeComplete" | "patValid" | "originFailure">): boolean {
  return !session.authProbeComplete || !session.patValid || session.originFailure !== null;
}

// The gate's title, body and content: the first row that matches.
export function gateView(session: SessionView, t: Translator): GateView {
  if (!session.authProbeComplete) {
    return { title: t("session.checkingAccess"), body: t("session.checkingAccessBody"), content: "checking", failure: false };
  }
  if (session.originFailure !== null) {
    const texts = originErrorTexts(session.originFailure, t);
    return { ...texts, content: "origin-retry", retryText: t("pr.originRetry"), failure: true };
  }
  if (session.probeOutcome === "signed_out") {
    return { title: t("pr.signedOutTitle"), body: t("pr.signedOutBody"), content: "signed-out", failure: false };
  }
  const azure = isAzureOrigin(session.origin);
  if (session.probeOutcome === "connection_incomplete" && !azure) {
    return { title: t("pr.signInToContinue"), body: t("session.connectionIncomplete"), content: "token", failure: false };
  }
  if (azure) {
    const body = session.probeOutcome === "connection_incomplete" ? t("session.connectionIncomplete") : t("pr.azureCredentialHelp");
    return { title: t("pr.azureSignIn"), body, content: "azure", failure: false };
  }
  if (session.githubFailure !== null) {
    const body = session.githubFailure === "forbidden" ? t("pr.githubForbidden") : t("pr.githubNotFound");
    return { title: t("pr.signInToContinue"), body, content: "token", failure: true };
  }
  if (session.probeOutcome === "unreachable") {
    const kind = session.githubUnreachable ?? "unavailable";
    // A server that answered with an error of its own was reached.
    const unreached = NETWORK_FAILURES.has(kind) && kind !== "server_error";
    const title = unreached || kind === "rate_limit" ? t("pr.couldntReachGithub") : t("pr.githubAccessCheckFailed");
    return {
      title,
      body: t(probeFailureText(kind)),
      content: "retry",
      retryText: unreached ? t("pr.githubUnreachableRetry") : undefined,
      failure: true,
    };
  }
  return { title: t("pr.signInToContinue"), body: t("pr.authGateTokenBody"), content: "token", failure: false };
}

function RetryBlock({ text }: { text?: string }) {
  const t = useTranslator();
  const [running, setRunning] = useState(false);
  const retry = async () => {
    setRunning(true);
    try {
      await useRepositorySessionStore.getState().hydrate();
    } finally {
      setRunning(false);
    }
  };
  return (
    <div className="vlx-retry-block">
      {text !== undefined && <p>{text}</p>}
      <button type="button" className="vlx-button" data-variant="outline" data-size="sm" disabled={running} onClick={() => void retry()}>
        {running && <Loader2 aria-hidden="true" className="animate-spin" />}
        {t("pr.retry")}
      </button>
    </div>
  );
}

// A check that has not answered after this long may never answer: the row offers a retry.
export const CHECKING_RETRY_AFTER_MS = 10_000;

function CheckingRow() {
  const t = useTranslator();
  const [slow, setSlow] = useState(false);
  useEffect(() => {
    const timer = setTimeout(() => setSlow(true), CHECKING_RETRY_AFTER_MS);
    return () => clearTimeout(timer);
  }, []);
  return (
    <>
      <p className="vlx-gate-checking" role="status">
        <Loader2 aria-hidden="true" className="animate-spin" />
        {t("session.checkingAccess")}
      </p>
      {slow && <RetryBlock text={t("pr.gateCheckingSlow")} />}
    </>
  );
}

function AccountForm() {
  const t = useTranslator();
  const azure = useRepositorySessionStore((state) => isAzureOrigin(state.origin));
  const tokenKey = useTokenFormKey();
  const azureKey = useAzureFormKey();
  return azure ? <AzureSignInForm key={azureKey} /> : <TokenForm key={tokenKey} submitLabel={t("pr.signIn")} />;
}

function SignedOutChoice() {
  const t = useTranslator();
  const [resuming, setResuming] = useState(false);
  const [changing, setChanging] = useState(false);
  const resume = async () => {
    setResuming(true);
    try {
      await useRepositorySessionStore.getState().hydrate(true);
    } finally {
      setResuming(false);
    }
  };
  return (
    <div className="vlx-signed-out">
      <div className="vlx-hosting-actions">
        <button type="button" className="vlx-button" data-size="sm" disabled={resuming} onClick={() => void resume()}>
          {resuming && <Loader2 aria-hidden="true" className="animate-spin" />}
          {t("pr.useSavedAccount")}
        </button>
        <button type="button" className="vlx-button" data-variant="outline" data-size="sm" onClick={() => setChanging(true)}>
          {t("pr.changeAccount")}
        </button>
      </div>
      {changing && <AccountForm />}
    </div>
  );
}

export function SignInGate() {
  const t = useTranslator();
  const session = useRepositorySessionStore();
  const changingRepository = useRepositoryChangeDialogStore((state) => state.open);
  const updateConfirm = useUpdateStore((state) => state.confirmOpen);
  const closeQuestion = useCloseQuestionStore((state) => state.open);
  const shown = gateShown(session);
  const view = gateView(session, t);
  useErrorReport(shown && view.failure ? view.title : null, view.body);
  const open = shown && !changingRepository && !updateConfirm && !closeQuestion;

  let content: ReactNode;
  switch (view.content) {
    case "checking":
      content = <CheckingRow />;
      break;
    case "origin-retry":
    case "retry":
      content = <RetryBlock text={view.retryText} />;
      break;
    case "signed-out":
      content = <SignedOutChoice />;
      break;
    case "token":
    case "azure":
      content = <AccountForm />;
      break;
  }
  return (
    <Dialog
      open={open}
      onOpenChange={() => {}}
      title={view.title}
      description={view.body}
      allowedDuringAccessCheck
      dismissible={false}
      className="vlx-sign-in-gate"
    >
      {content}
      <hr className="vlx-separator" />
      <ChangeRepositoryButton />
    </Dialog>
  );
}
