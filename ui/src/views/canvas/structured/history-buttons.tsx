// The editor header's Undo and Redo: the history's own, with its notices, off when there
// is nothing to take back or bring again, or while the canvas is read-only.
import { useTranslator } from "../../../catalogue/use-translator";
import { undoWithFeedback, useUndoStore } from "../../../stores/undo";

export function HistoryButtons({ readOnly }: { readOnly: boolean }) {
  const t = useTranslator();
  const pastEmpty = useUndoStore((state) => state.past.length === 0);
  const futureEmpty = useUndoStore((state) => state.future.length === 0);
  const button = (label: string, disabled: boolean, redo: boolean) => (
    <button type="button" className="vlx-button" data-variant="outline" data-size="xs" disabled={disabled} onClick={() => undoWithFeedback(redo)}>
      {label}
    </button>
  );
  return (
    <>
      {button(t("common.undo"), pastEmpty || readOnly, false)}
      {button(t("common.redo"), futureEmpty || readOnly, true)}
    </>
  );
}
