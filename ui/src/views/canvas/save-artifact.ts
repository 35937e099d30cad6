// Saving an artifact from the canvas: the shared save mutation and the procedure every
// kind editor runs around it, with each outcome of `save` as the user sees it.
import type { QueryClient, QueryKey } from "@tanstack/react-query";
import { toast } from "sonner";
import { artifactKey, type ArtifactKey } from "../../artifacts/artifact-key";
import { commands, type ArtifactIdDto, type ArtifactSummary, type SaveOutcome } from "../../bindings";
import type { TextKey } from "../../catalogue/en";
import { currentLanguage } from "../../catalogue/language-store";
import { translatorFor } from "../../catalogue/translate";
import { RepositoryAccessError } from "../../ipc/gate";
import { errorText, unwrapResult } from "../../ipc/results";
import { queryKeys } from "../../query/keys";
import { useCanvasConflictStore } from "../../stores/canvas-conflict";
import { useDataFolderStatusStore } from "../../stores/data-folder-status";
import { useDraftStore } from "../../stores/drafts";
import { withGitRetry } from "../../stores/git-unavailable";
import { findingMessage } from "../../validation/finding-message";
import { afterArtifactSaved, checkEditLockBeforeSave, EditLockedError } from "../../stores/pr-save-steps";
import { syncConflictBlocksSave } from "./deployed-copy";

export interface SaveInput {
  id: ArtifactIdDto;
  text: string;
  expectedMtimeMs: number;
  expectedDiskText: string;
}

export const LONG_TOAST_MS = 10_000;

// One refused-save toast per artifact: the next refusal replaces it, and a save that
// goes through ends it.
export const saveFailureToastId = (key: ArtifactKey) => `save-failure:${key}`;

// The shared save mutation: the pull-request edit lock, the git probe (held by the retry
// dialog while git fails), then `save`. "repo_missing" is reported here.
export async function saveArtifact(input: SaveInput): Promise<SaveOutcome> {
  try {
    checkEditLockBeforeSave(artifactKey(input.id));
  } catch (error) {
    if (error instanceof EditLockedError) throw new Error(translatorFor(currentLanguage())(error.textKey, { number: error.number }));
    throw error;
  }
  await withGitRetry(() => unwrapResult(commands.gitProbe()), undefined, "save");
  const outcome = await callSave(input);
  if (outcome.status === "repo_missing") {
    toast.error(outcome.message, { duration: Infinity });
    const status = useDataFolderStatusStore.getState();
    status.setStatus({ ready: true, valid: false, path: status.path, lastError: null, recovery: "invalid_folder" });
  }
  return outcome;
}

// A clone the core already holds for recovery refuses the call itself; the user meets it
// as the missing clone it is.
export async function callSave(input: SaveInput): Promise<SaveOutcome> {
  try {
    const result = await commands.save(input.id, input.text, input.expectedMtimeMs, input.expectedDiskText);
    if (result.status === "error") throw new Error(errorText(result.error) ?? "");
    return result.data;
  } catch (error) {
    if (error instanceof RepositoryAccessError && error.reason === "recovery") return { status: "repo_missing", message: error.message };
    throw error;
  }
}

// Raised by a save answered "conflict": the query refetches the disk's text and time.
export function raiseModifiedConflict(key: ArtifactKey, summary: ArtifactSummary, client: QueryClient): void {
  useCanvasConflictStore.getState().setConflict({ key, kind: "modified", summary });
  void client.invalidateQueries({ queryKey: queryKeys.artifact(key) });
}

// What one editor gives its save: its state at this moment and how it takes the answer.
export interface SaveRequest {
  id: ArtifactIdDto;
  key: ArtifactKey;
  summary: ArtifactSummary;
  text: string;
  baseline: string;
  loadedMtimeMs: number;
  errorCount: number;
  force: boolean;
  // Skill, command, agent and memory: the deployed copies are pushed after a save, and a
  // pending sync conflict on that copy refuses it.
  deployed: boolean;
  // Query keys besides ["artifacts"] that a save makes stale.
  invalidates?: readonly QueryKey[];
  // Shown on the saved toast, which then warns (the content editor's warnings).
  warningCount?: number;
  // An editor outside the canvas tells of a changed file instead of raising the canvas's
  // conflict.
  conflictNotice?: TextKey;
}

export interface SaveEffects {
  client: QueryClient;
  mutate(input: SaveInput): Promise<SaveOutcome>;
  // The editor takes the written text as its baseline and the new time as its own.
  onSaved(text: string, mtimeMs: number): void;
  onConflict(diskMtimeMs: number): void;
  discardEdits(): void;
}

function discardAction(effects: SaveEffects, label: string) {
  return { label, onClick: () => effects.discardEdits() };
}

// A "saved" answer: the editor, the draft and the caches take the written text; the
// pull-request re-checks and the push of the deployed copies run without waiting.
function applySaved(request: SaveRequest, effects: SaveEffects, mtimeMs: number): void {
  effects.client.setQueryData(queryKeys.artifact(request.key), { text: request.text, mtimeMs });
  toast.dismiss(saveFailureToastId(request.key));
  useDraftStore.getState().clear(request.key);
  effects.onSaved(request.text, mtimeMs);
  void effects.client.invalidateQueries({ queryKey: queryKeys.artifacts() });
  for (const queryKey of request.invalidates ?? []) void effects.client.invalidateQueries({ queryKey: [...queryKey] });
  void afterArtifactSaved(request.key, effects.client).catch((error: unknown) =>
    console.warn("the pull-request re-checks after a save failed", error),
  );
  if (request.deployed) {
    void commands.syncPushArtifact(request.id).then(
      (result) => result.status === "error" && console.warn("sync_push_artifact failed", result.error),
    );
  }
}

// Answers true when the file on disk now holds the editor's text. Nothing here retries;
// every refusal leaves the editor's text, draft and dirty flag as they were.
export async function runSaveProcedure(request: SaveRequest, effects: SaveEffects): Promise<boolean> {
  const t = translatorFor(currentLanguage());
  if (request.errorCount > 0) {
    toast.error(t.plural("validation.resolveBeforeSaving", request.errorCount), {
      id: saveFailureToastId(request.key),
      duration: LONG_TOAST_MS,
      action: discardAction(effects, t("validation.discardEdits")),
    });
    return false;
  }
  if (request.text === request.baseline && !request.force) return true;
  if (request.deployed && syncConflictBlocksSave(request.id)) {
    toast.warning(t("canvas.resolveConflict"));
    return false;
  }
  let outcome: SaveOutcome;
  try {
    outcome = await effects.mutate({
      id: request.id,
      text: request.text,
      expectedMtimeMs: request.loadedMtimeMs,
      expectedDiskText: request.baseline,
    });
  } catch (error) {
    toast.error(t("canvas.saveFailedError", { error: errorText(error) ?? "" }), { id: saveFailureToastId(request.key) });
    return false;
  }
  const saved = settleOutcome(outcome, request, effects, { parseError: "canvas.saveFailedParse", validationFailed: "validation.saveFailed" });
  if (saved && request.warningCount) toast.warning(t("canvas.saved"), { description: t.plural("count.warnings", request.warningCount) });
  else if (saved) toast.success(t("canvas.saved"));
  return saved;
}

// How an editor words a refused save: {message} of a parse error, {detail} of a finding.
export interface OutcomeTexts {
  parseError: TextKey;
  validationFailed: TextKey;
}

// Takes `save`'s answer: a saved text is applied (without a toast), a conflict raised, a
// refusal told. Answers whether the text was saved.
export function settleOutcome(outcome: SaveOutcome, request: SaveRequest, effects: SaveEffects, texts: OutcomeTexts): boolean {
  const t = translatorFor(currentLanguage());
  switch (outcome.status) {
    case "saved":
      applySaved(request, effects, outcome.mtime_ms);
      return true;
    case "conflict":
      effects.onConflict(outcome.disk_mtime_ms);
      if (request.conflictNotice) toast.error(t(request.conflictNotice), { id: saveFailureToastId(request.key) });
      else raiseModifiedConflict(request.key, request.summary, effects.client);
      return false;
    case "parse_error":
      toast.error(t(texts.parseError, { message: outcome.message }), { id: saveFailureToastId(request.key) });
      return false;
    case "repo_missing":
      return false;
    case "validation_failed": {
      const first = outcome.findings[0];
      const detail = first ? findingMessage(first, t) : t("validation.failed");
      toast.error(t(texts.validationFailed, { detail }), {
        id: saveFailureToastId(request.key),
        duration: LONG_TOAST_MS,
        action: discardAction(effects, t("validation.discardEdits")),
      });
      return false;
    }
  }
}
