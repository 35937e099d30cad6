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

// Marks every artifact clean and drops its draft.
export function discardAllEdits(): void {
  const dirty = useDirtyStore.getState();
  for (const key of dirty.dirtyKeys()) {
    dirty.markClean(key);
    clearArtifact(key);
  }
}

// Only the open editor can save; drafts of other artifacts live only in memory. True
// once nothing is left unsaved; otherwise the caller keeps its question open with the
// new count, for the rest to be saved from their editors or discarded.
export async function saveOpenEditor(): Promise<boolean> {
  const requestSave = useActiveEditorStore.getState().requestSave;
  if (requestSave) await requestSave().catch(() => false);
  return !useDirtyStore.getState().anyDirty();
}

export function discardAllAndClose(): Promise<void> {
  discardAllEdits();
  useCloseQuestionStore.getState().setOpen(false);
  return destroyWindow();
}

export async function saveAllAndClose(): Promise<void> {
  if (!(await saveOpenEditor())) return;
  useCloseQuestionStore.getState().setOpen(false);
  await destroyWindow();
}
