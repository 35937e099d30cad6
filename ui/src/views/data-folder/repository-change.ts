// Applying a prepared repository change: save or discard the unsaved edits, confirm
// inside the preferences pause, and when the confirmation's answer is lost, ask the
// core what happened. Edits are discarded only once the change is known to be committed.
import type { QueryClient } from "@tanstack/react-query";
import { commands } from "../../bindings";
import { unwrapRepositoryChange, unwrapResult } from "../../ipc/results";
import { page } from "../../ipc/shell";
import { useActiveEditorStore } from "../../stores/active-editor";
import { useDirtyStore } from "../../stores/dirty";
import { pausePreferences, resumePreferences } from "../../stores/preferences";
import { clearArtifact } from "../../stores/drafts";

export type ChangeChoice = "save" | "discard";
export type ApplyResult = "save_failed" | "unchanged" | "unknown" | "reloading";

function discardEdits(choice: ChangeChoice): void {
  if (choice !== "discard") return;
  const dirty = useDirtyStore.getState();
  for (const key of dirty.dirtyKeys()) {
    dirty.markClean(key);
    clearArtifact(key);
  }
}

async function saveOpenEditor(): Promise<boolean> {
  const requestSave = useActiveEditorStore.getState().requestSave;
  if (requestSave === null) return false;
  try {
    if (!(await requestSave())) return false;
  } catch {
    return false;
  }
  return !useDirtyStore.getState().anyDirty();
}

// What became of the change `id`, after a confirmation whose answer did not arrive.
export async function checkChangeOutcome(id: string, choice: ChangeChoice, client: QueryClient): Promise<ApplyResult> {
  let outcome;
  try {
    outcome = await unwrapRepositoryChange(commands.repositoryChangeOutcome(id));
  } catch {
    return "unknown";
  }
  switch (outcome.kind) {
    case "not_committed":
      await resumePreferences().catch(() => {});
      try {
        await unwrapResult(commands.reloadWorkspace());
      } catch (error) {
        console.warn("reload_workspace failed", error);
      }
      await client.invalidateQueries();
      return "unchanged";
    case "unknown":
      return "unknown";
    case "selected":
      discardEdits(choice);
      page.reload();
      return "reloading";
  }
}

export async function applyRepositoryChange(id: string, choice: ChangeChoice, client: QueryClient): Promise<ApplyResult> {
  if (choice === "save" && useDirtyStore.getState().anyDirty() && !(await saveOpenEditor())) return "save_failed";
  let sent = false;
  try {
    await pausePreferences(async () => {
      sent = true;
      await unwrapRepositoryChange(commands.confirmRepositoryChange(id));
      discardEdits(choice);
      page.reload();
    });
    return "reloading";
  } catch {
    if (!sent) return "unchanged";
    return checkChangeOutcome(id, choice, client);
  }
}
