// The header of a structured editor's pane: its label, Undo and Redo, the metadata button
// with its error badge, and the focus toggle.
import type { ReactNode } from "react";
import { Info } from "lucide-react";
import { useTranslator } from "../../../catalogue/use-translator";
import { BadgeButton } from "../toolbar-toggles";

interface EditorHeaderProps {
  undoDisabled: boolean;
  redoDisabled: boolean;
  onStep(redo: boolean): void;
  metadataCount: number;
  onMetadata(): void;
  focusToggle: ReactNode;
}

export function EditorHeader({ undoDisabled, redoDisabled, onStep, metadataCount, onMetadata, focusToggle }: EditorHeaderProps) {
  const t = useTranslator();
  const step = (label: string, disabled: boolean, redo: boolean) => (
    <button type="button" className="vlx-button" data-variant="outline" data-size="xs" disabled={disabled} onClick={() => onStep(redo)}>
      {label}
    </button>
  );
  return (
    <header className="vlx-pane-header">
      <span className="vlx-pane-label">{t("canvas.editorLabel")}</span>
      <span className="vlx-pane-tools">
        {step(t("common.undo"), undoDisabled, false)}
        {step(t("common.redo"), redoDisabled, true)}
        <span className="vlx-pane-separator" aria-hidden="true" />
        <BadgeButton label={t("canvas.metadata")} count={metadataCount} icon={<Info aria-hidden="true" />} onClick={onMetadata} />
        {focusToggle}
      </span>
    </header>
  );
}
