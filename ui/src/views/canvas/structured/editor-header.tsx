// The header of a structured editor's pane: its label, Undo and Redo, the metadata button
// with its error badge, and the focus toggle.
import type { ReactNode } from "react";
import { Info } from "lucide-react";
import { useTranslator } from "../../../catalogue/use-translator";
import { BadgeButton } from "../toolbar-toggles";

interface EditorHeaderProps {
  history: ReactNode;
  metadataCount: number;
  onMetadata(): void;
  focusToggle: ReactNode;
}

export function EditorHeader({ history, metadataCount, onMetadata, focusToggle }: EditorHeaderProps) {
  const t = useTranslator();
  return (
    <header className="vlx-pane-header">
      <span className="vlx-pane-label">{t("canvas.editorLabel")}</span>
      <span className="vlx-pane-tools">
        {history}
        <span className="vlx-pane-separator" aria-hidden="true" />
        <BadgeButton label={t("canvas.metadata")} count={metadataCount} icon={<Info aria-hidden="true" />} onClick={onMetadata} />
        {focusToggle}
      </span>
    </header>
  );
}
