// How the page reads the answer of `start_triage`.
import type { TriageOutcomeDto } from "../../bindings";
import { errorText } from "../../ipc/results";
import type { TriageResult } from "../../stores/diagnose-dialog";

export function triageResult(outcome: TriageOutcomeDto): TriageResult {
  const sessionDir = outcome.session_dir ?? "";
  const promptFile = outcome.prompt_file ?? "";
  const error = outcome.error;
  if (error === null) return { kind: "opened", sessionDir };
  switch (error.kind) {
    case "claude_missing":
      return { kind: "claude_missing", sessionDir, promptFile };
    case "launch_failed":
      return { kind: "launch_failed", sessionDir, promptFile, detail: error.detail };
    case "session_failed":
      return { kind: "session_failed", detail: error.detail };
  }
}

// A command's error value or a thrown failure: the session could not be prepared.
export function failedTriage(error: unknown): TriageResult {
  return { kind: "session_failed", detail: errorText(error) ?? "" };
}
