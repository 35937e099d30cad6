// The diagnose form: the package inbox and Open, which prepares the diagnosis session
// and opens Claude Code on it; the dialog and the crash screen both show it.
import { useState } from "react";
import { queryOptions, useQuery, useQueryClient } from "@tanstack/react-query";
import { commands } from "../../bindings";
import { useTranslator } from "../../catalogue/use-translator";
import type { ErrorReport } from "../../ipc/error-report";
import { unwrapResult } from "../../ipc/results";
import { queryKeys } from "../../query/keys";
import type { DiagnoseForm as FormState, TriageResult } from "../../stores/diagnose-dialog";
import { failedTriage, triageResult } from "./triage-result";
import "./diagnose.css";

// A failure reads as the empty text: the field stays usable.
export function triageInboxQuery() {
  return queryOptions({
    queryKey: queryKeys.triageInbox(),
    queryFn: () => unwrapResult(commands.triageInbox()).catch(() => ""),
    retry: false,
  });
}

interface DiagnoseFormProps {
  report: ErrorReport | null;
  form: FormState;
  onForm(form: FormState): void;
  // In the dialog the intro is the dialog's description.
  showIntro: boolean;
}

export function DiagnoseForm({ report, form, onForm, showIntro }: DiagnoseFormProps) {
  const t = useTranslator();
  const client = useQueryClient();
  const inbox = useQuery(triageInboxQuery());
  const [running, setRunning] = useState(false);
  const known = inbox.data !== undefined;
  const value = form.typed ?? inbox.data ?? "";

  const open = async () => {
    setRunning(true);
    let result: TriageResult;
    try {
      const answer = await commands.startTriage(value, report);
      result = answer.status === "ok" ? triageResult(answer.data) : failedTriage(answer.error);
    } catch (error) {
      result = failedTriage(error);
    }
    onForm({ typed: value, result });
    setRunning(false);
    void client.invalidateQueries({ queryKey: queryKeys.triageInbox() });
  };

  return (
    <div className="vlx-diagnose-form">
      {showIntro && <p>{t("diagnose.intro")}</p>}
      {report !== null && <p className="vlx-diagnose-report">{t("diagnose.reportIncluded")}</p>}
      <label className="vlx-diagnose-field">
        <span>{t("diagnose.inboxLabel")}</span>
        <input
          className="vlx-input vlx-mono"
          spellCheck={false}
          value={value}
          disabled={!known}
          onChange={(event) => onForm({ ...form, typed: event.target.value })}
        />
      </label>
      <p className="vlx-field-hint">{t("diagnose.inboxHint")}</p>
      {form.result && <ResultView result={form.result} />}
      <div className="vlx-dialog-footer">
        <button type="button" className="vlx-button" disabled={running || !known} onClick={() => void open()}>
          {running ? t("diagnose.opening") : t("diagnose.open")}
        </button>
      </div>
    </div>
  );
}

function PathLine({ label, path }: { label: string; path: string }) {
  return (
    <p className="vlx-diagnose-path">
      {label} <code className="vlx-mono">{path}</code>
    </p>
  );
}

function ResultView({ result }: { result: TriageResult }) {
  const t = useTranslator();
  let text: string;
  let promptFile: string | null = null;
  let sessionDir = "";
  switch (result.kind) {
    case "opened":
      text = t("diagnose.opened");
      sessionDir = result.sessionDir;
      break;
    case "claude_missing":
      text = t("diagnose.claudeMissing");
      ({ promptFile, sessionDir } = result);
      break;
    case "launch_failed":
      text = t("diagnose.launchFailed", { detail: result.detail });
      ({ promptFile, sessionDir } = result);
      break;
    case "session_failed":
      text = t("diagnose.sessionFailed", { detail: result.detail });
      break;
  }
  return (
    <div className="vlx-diagnose-result">
      <p role={result.kind === "opened" ? "status" : "alert"}>{text}</p>
      {promptFile !== null && <PathLine label={t("diagnose.promptFile")} path={promptFile} />}
      {sessionDir !== "" && <PathLine label={t("diagnose.sessionFolder")} path={sessionDir} />}
    </div>
  );
}
