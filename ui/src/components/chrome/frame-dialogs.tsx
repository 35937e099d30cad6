// The frame's own questions: leaving an artifact with unsaved changes, and closing the
// window with unsaved changes.
import { useRef } from "react";
import { displayName } from "../../artifacts/artifact-key";
import { useTranslator } from "../../catalogue/use-translator";
import { discardAllAndClose, saveAllAndClose } from "../../frame/close-request";
import { useOpenArtifactKey } from "../../frame/navigation";
import { useArtifactSummary } from "../../query/artifacts";
import { useActiveEditorStore } from "../../stores/active-editor";
import { useCloseQuestionStore } from "../../stores/close-question";
import { useDirtyStore } from "../../stores/dirty";
import { useNavigationGuardStore } from "../../stores/navigation-guard";
import { AlertDialog, AlertDialogCancel } from "../ui/dialog";

export function LeaveArtifactQuestion() {
  const t = useTranslator();
  const pending = useNavigationGuardStore((state) => state.pending);
  const dispatch = useNavigationGuardStore((state) => state.dispatch);
  const readOnly = useActiveEditorStore((state) => state.readOnly);
  const key = useOpenArtifactKey();
  const summary = useArtifactSummary(key);
  const name = summary ? displayName(summary) : t("chrome.thisArtifact");
  const save = useRef<HTMLButtonElement | null>(null);
  return (
    <AlertDialog
      open={pending !== null}
      onDismiss={() => void dispatch({ type: "cancel" })}
      title={t("chrome.navigateDirtyTitle", { name })}
      description={t("chrome.navigateDirtyBody", { name })}
      initialFocus={save}
    >
      <AlertDialogCancel className="vlx-button" data-variant="outline">
        {t("common.cancel")}
      </AlertDialogCancel>
      <button type="button" className="vlx-button" data-variant="destructive" onClick={() => void dispatch({ type: "discard" })}>
        {t("common.discard")}
      </button>
      {!readOnly && (
        <button ref={save} type="button" className="vlx-button" onClick={() => void dispatch({ type: "save" })}>
          {t("common.save")}
        </button>
      )}
    </AlertDialog>
  );
}

export function CloseQuestion() {
  const t = useTranslator();
  const open = useCloseQuestionStore((state) => state.open);
  const setOpen = useCloseQuestionStore((state) => state.setOpen);
  const count = useDirtyStore((state) => state.dirty.size);
  return (
    <AlertDialog
      open={open}
      onDismiss={() => setOpen(false)}
      title={t.plural("chrome.closeUnsavedTitle", count)}
      description={t("chrome.closeUnsavedBody")}
      allowedDuringAccessCheck
    >
      <AlertDialogCancel className="vlx-button" data-variant="outline">
        {t("common.cancel")}
      </AlertDialogCancel>
      <button type="button" className="vlx-button" data-variant="destructive" onClick={() => void discardAllAndClose()}>
        {t("chrome.discardAll")}
      </button>
      <button type="button" className="vlx-button" onClick={() => void saveAllAndClose()}>
        {t("chrome.saveAll")}
      </button>
    </AlertDialog>
  );
}
