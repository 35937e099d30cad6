// How each block kind is drawn: its icon, accent colour and label (the raw identifier in
// advanced mode).
import { useCallback } from "react";
import { FileMinus, FileText, MessageSquareText, TextCursorInput, Type, type LucideIcon } from "lucide-react";
import type { BlockType } from "../../../blocks/body-block";
import type { TextKey } from "../../../catalogue/en";
import type { Translator } from "../../../catalogue/translate";
import { useAdvancedModeStore } from "../../../stores/preference-stores";

export const DEFAULT_KINDS: readonly BlockType[] = ["rich_text", "content_ref", "prompt_ref"];

export const KIND_ICONS: Record<BlockType, LucideIcon> = {
  rich_text: Type,
  content_ref: FileText,
  simple_content_ref: FileMinus,
  prompt_ref: MessageSquareText,
  input_ref: TextCursorInput,
};

export const KIND_COLOURS: Record<BlockType, string> = {
  rich_text: "#9aa9c2",
  content_ref: "#8fd1b0",
  simple_content_ref: "#8fd1b0",
  prompt_ref: "#c3a6e8",
  input_ref: "#e3c08a",
};

export const KIND_LABELS: Record<BlockType, TextKey> = {
  rich_text: "blocks.kindLabelRichText",
  content_ref: "blocks.kindLabelContentRef",
  simple_content_ref: "blocks.kindLabelSimpleContentRef",
  prompt_ref: "blocks.kindLabelPromptRef",
  input_ref: "blocks.kindLabelInputRef",
};

export const KIND_DESCRIPTIONS: Record<BlockType, TextKey> = {
  rich_text: "blocks.kindDescRichText",
  content_ref: "blocks.kindDescContentRef",
  simple_content_ref: "blocks.kindDescSimpleContentRef",
  prompt_ref: "blocks.kindDescPromptRef",
  input_ref: "blocks.kindDescInputRef",
};

// The label of a kind, or its raw identifier in advanced mode.
export function useKindLabel(t: Translator): (type: BlockType) => string {
  const advanced = useAdvancedModeStore((state) => state.value);
  return useCallback((type: BlockType) => (advanced ? type : t(KIND_LABELS[type])), [advanced, t]);
}

export function KindLabel({ type, t }: { type: BlockType; t: Translator }) {
  const advanced = useAdvancedModeStore((state) => state.value);
  return advanced ? <code className="vlx-kind-raw">{type}</code> : <>{t(KIND_LABELS[type])}</>;
}

export function KindChip({ type, t }: { type: BlockType; t: Translator }) {
  const Icon = KIND_ICONS[type];
  return (
    <span className="vlx-kind-chip" style={{ color: KIND_COLOURS[type] }}>
      <Icon aria-hidden="true" />
      <KindLabel type={type} t={t} />
    </span>
  );
}
