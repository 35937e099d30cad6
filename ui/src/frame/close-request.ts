// The window's close: with unsaved changes the close is held and the question asked;
// without, the window goes at once.
import { plugin, seam } from "../ipc/seam";
import { useActiveEditorStore } from "../stores/active-editor";
import { useCloseQuestionStore } from "../stores/close-question";
import { useDirtyStore } from "../stores/dirty";
import { clearArtifact } from "../stores/drafts";

export const CLOSE_REQUESTED = "window-close-requested";

function destroyWindow(): Promise<void> {
  return plugin<void>("window|destroy").catch(() => {});
}

export function onCloseRequested(): void {
  if (useDirtyStore.getState().anyDirty()) useCloseQuestionStore.getState().setOpen(true);
  else void destroyWindow();
}

// Answers the unsubscribe; a shell that cannot tell of close requests closes by itself.
export async function listenForCloseRequests(): Promise<() => void> {
  const unlisten = await seam().listen(CLOSE_REQUESTED, () => onCloseRequested());
  return () => void unlisten();
}

export function discardAllAndClose(): Promise<void> {
  const dirty = useDirtyStore.getState();
  for (const key of dirty.dirtyKeys()) {
    dirty.markClean(key);
    clearArtifact(key);
  }
  useCloseQuestionStore.getState().setOpen(false);
  return destroyWindow();
}

// Only the open editor can save; drafts of other artifacts live only in memory, so the
// window goes only once nothing is left unsaved. Otherwise the question stays open with
// the new count, for the rest to be saved from their editors or discarded.
export async function saveAllAndClose(): Promise<void> {
  const requestSave = useActiveEditorStore.getState().requestSave;
  if (requestSave) await requestSave().catch(() => false);
  if (useDirtyStore.getState().anyDirty()) return;
  useCloseQuestionStore.getState().setOpen(false);
  await destroyWindow();
}
