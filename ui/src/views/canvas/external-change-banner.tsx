// The strip above the canvas while the open file changed or went away on disk.
import { useState } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { useNavigate } from "@tanstack/react-router";
import { displayName, parseArtifactKey } from "../../artifacts/artifact-key";
import { useTranslator } from "../../catalogue/use-translator";
import { queryKeys } from "../../query/keys";
import { useActiveEditorStore } from "../../stores/active-editor";
import { useCanvasConflictStore, type CanvasConflict } from "../../stores/canvas-conflict";
import { useDirtyStore } from "../../stores/dirty";
import { clearArtifact } from "../../stores/drafts";
import { CompareWithDiskDialog } from "./diff-dialogs";

export function keepYourChanges(): void {
  useCanvasConflictStore.getState().clearConflict();
}

export function discardAndReload(conflict: CanvasConflict): void {
  useDirtyStore.getState().markClean(conflict.key);
  clearArtifact(conflict.key);
  const store = useCanvasConflictStore.getState();
  store.clearConflict();
  store.bumpReload(conflict.key);
}

export function ExternalChangeBanner({ conflict }: { conflict: CanvasConflict }) {
  const t = useTranslator();
  const navigate = useNavigate();
  const client = useQueryClient();
  const [comparing, setComparing] = useState(false);
  const id = parseArtifactKey(conflict.key);
  if (conflict.kind === "deleted") {
    const close = () => {
      useDirtyStore.getState().markClean(conflict.key);
      clearArtifact(conflict.key);
      useCanvasConflictStore.getState().clearConflict();
      void navigate({ to: "/" });
    };
    const saveAsNew = async () => {
      const requestSave = useActiveEditorStore.getState().requestSave;
      if (!requestSave || !(await requestSave({ force: true }))) return;
      // The conflict holds the file open until the list has it again.
      await client.refetchQueries({ queryKey: queryKeys.artifacts() }).catch(() => {});
      useCanvasConflictStore.getState().clearConflict();
    };
    return (
      <div className="vlx-change-banner" data-tone="destructive" role="alert">
        <span>{t("wizard.conflict.deletedExternally")}</span>
        <button type="button" className="vlx-button" data-variant="outline" data-size="xs" onClick={close}>{t("wizard.conflict.closeEditor")}</button>
        <button type="button" className="vlx-button" data-size="xs" onClick={() => void saveAsNew()}>{t("wizard.conflict.saveAsNew")}</button>
      </div>
    );
  }
  return (
    <div className="vlx-change-banner" data-tone="warning" role="alert">
      <span>{t("wizard.conflict.changedExternally")}</span>
      <button type="button" className="vlx-button" data-variant="outline" data-size="xs" onClick={() => setComparing(true)}>{t("wizard.diff.view")}</button>
      <button type="button" className="vlx-button" data-variant="outline" data-size="xs" onClick={() => discardAndReload(conflict)}>{t("wizard.conflict.discardReload")}</button>
      <button type="button" className="vlx-button" data-size="xs" onClick={keepYourChanges}>{t("wizard.conflict.keepYours")}</button>
      <CompareWithDiskDialog
        open={comparing}
        id={id}
        name={displayName(conflict.summary)}
        onClose={() => setComparing(false)}
        onDiscardReload={() => discardAndReload(conflict)}
        onKeep={keepYourChanges}
      />
    </div>
  );
}
