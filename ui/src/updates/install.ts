// The user's install: asked first while edits are unsaved, then run; its end is told in a
// toast, since a run that returns did not restart the application.
import { toast } from "sonner";
import { currentLanguage } from "../catalogue/language-store";
import { translatorFor } from "../catalogue/translate";
import { discardAllEdits, saveOpenEditor } from "../frame/close-request";
import { useDirtyStore } from "../stores/dirty";
import { useUpdateStore, type UpdatePhase } from "../stores/update";
import { startUpdateRun, type RunResult } from "./update-run";

// The one listener that puts the run's phases into the store.
export const storePhase = (phase: UpdatePhase) => useUpdateStore.setState({ phase });

// One toast even when the start-up check and an install that joined it both fail.
export function toastInstallFailed(): void {
  const t = translatorFor(currentLanguage());
  toast.error(t("wizard.update.installFailed"), { id: "update-install-failed", description: t("wizard.update.installFailedDesc") });
}

export function requestInstall(): void {
  if (useDirtyStore.getState().anyDirty()) useUpdateStore.setState({ confirmOpen: true });
  else void proceedInstall();
}

export async function proceedInstall(): Promise<RunResult> {
  const result = await startUpdateRun(storePhase, "install");
  if (result.kind === "no-update") toast(translatorFor(currentLanguage())("wizard.update.alreadyUpToDate"));
  else if (result.kind !== "deferred") toastInstallFailed();
  return result;
}

const closeQuestion = () => useUpdateStore.setState({ confirmOpen: false });

export function cancelInstall(): void {
  closeQuestion();
}

export function discardAllAndInstall(): Promise<RunResult> {
  discardAllEdits();
  closeQuestion();
  return proceedInstall();
}

// Proceeds only once nothing is left unsaved; the question otherwise stays with the new count.
export async function saveAllAndInstall(): Promise<RunResult | null> {
  if (!(await saveOpenEditor())) return null;
  closeQuestion();
  return proceedInstall();
}
