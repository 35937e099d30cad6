// An editor header's Undo and Redo. `HistoryButtons` are the page history's own, with its
// notices, off when there is nothing to take back or bring again, or while the canvas is
// read-only; an editor with a history of its own draws `StepButtons` over it.
import { useTranslator } from "../../../catalogue/use-translator";
import { undoWithFeedback, useUndoStore } from "../../../stores/undo";

interface StepButtonsProps {
  undoDisabled: boolean;
  redoDisabled: boolean;
  onStep(redo: boolean): void;
}

export function StepButtons({ undoDisabled, redoDisabled, onStep }: StepButtonsProps) {
  const t = useTranslator();
  const button = (label: string, disabled: boolean, redo: boolean) => (
    <button type="button" className="vlx-button" data-variant="outline" data-size="xs" disabled={disabled} onClick={() => onStep(redo)}>
      {label}
    </button>
  );
  return (
    <>
      {button(t("common.undo"), undoDisabled, false)}
      {button(t("common.redo"), redoDisabled, true)}
    </>
  );
}

export function HistoryButtons({ readOnly }: { readOnly: boolean }) {
  const pastEmpty = useUndoStore((state) => state.past.length === 0);
  const futureEmpty = useUndoStore((state) => state.future.length === 0);
  return <StepButtons undoDisabled={pastEmpty || readOnly} redoDisabled={futureEmpty || readOnly} onStep={(redo) => undoWithFeedback(redo)} />;
}
