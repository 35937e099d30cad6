// How each input type is drawn: its icon, label and description (the raw identifier in
// advanced mode), and the chooser over the offered types.
import { Braces, FileMinus, FileUp, List, ToggleLeft, Type, type LucideIcon } from "lucide-react";
import type { TextKey } from "../../../catalogue/en";
import { useTranslator } from "../../../catalogue/use-translator";
import { GridPicker } from "../../../components/pickers/grid-picker";
import type { InputType } from "../../../flow-inputs/input-row";
import { useAdvancedModeStore } from "../../../stores/preference-stores";

// `text` shows as the text card: the chooser offers `long_text` in its place.
export const OFFERED_TYPES: readonly InputType[] = ["long_text", "select", "file", "xml_filter", "simple_content", "boolean"];

export const INPUT_TYPE_ICONS: Record<InputType, LucideIcon> = {
  text: Type,
  long_text: Type,
  select: List,
  file: FileUp,
  xml_filter: Braces,
  simple_content: FileMinus,
  boolean: ToggleLeft,
};

export const INPUT_TYPE_LABELS: Record<InputType, TextKey> = {
  text: "blocks.typeLabelText",
  long_text: "blocks.typeLabelText",
  select: "blocks.typeLabelSelect",
  file: "blocks.typeLabelFile",
  xml_filter: "blocks.typeLabelXmlFilter",
  simple_content: "blocks.typeLabelSimpleContent",
  boolean: "blocks.typeLabelBoolean",
};

const INPUT_TYPE_DESCRIPTIONS: Record<InputType, TextKey> = {
  text: "blocks.typeDescText",
  long_text: "blocks.typeDescText",
  select: "blocks.typeDescSelect",
  file: "blocks.typeDescFile",
  xml_filter: "blocks.typeDescXmlFilter",
  simple_content: "blocks.typeDescSimpleContent",
  boolean: "blocks.typeDescBoolean",
};

export function useInputTypeLabel(): (type: InputType) => string {
  const t = useTranslator();
  const advanced = useAdvancedModeStore((state) => state.value);
  return (type) => (advanced ? type : t(INPUT_TYPE_LABELS[type]));
}

function Example({ type }: { type: InputType }) {
  const t = useTranslator();
  switch (type) {
    case "select":
      return <select className="vlx-input" disabled value="warning"><option>warning</option></select>;
    case "file":
      return (
        <span className="vlx-input-example">
          <button type="button" className="vlx-button" data-variant="outline" data-size="xs" disabled>{t("blocks.pmMiniPickFile")}</button>
          <span className="vlx-muted">{t("blocks.pmMiniNoFile")}</span>
        </span>
      );
    case "xml_filter":
      return (
        <span className="vlx-input-example">
          {["<style>", "<conventions>", "<scope>"].map((tag, index) => (
            <span key={tag} className="vlx-tag-chip" data-on={index < 2 || undefined}>{tag}</span>
          ))}
        </span>
      );
    case "boolean":
      return <span className="vlx-input-example"><span className="vlx-switch-example" data-on="" aria-hidden="true" /> {t("canvas.pvOn")}</span>;
    case "simple_content":
      return <select className="vlx-input" disabled value="cs-rules-brennick"><option>cs-rules-brennick</option></select>;
    default:
      return <textarea className="vlx-input" disabled rows={2} value={t("blocks.pmMiniTypeText")} readOnly />;
  }
}

export function InputTypePicker({ current, onPick, onClose }: { current: InputType; onPick(type: InputType): void; onClose(): void }) {
  const t = useTranslator();
  const label = useInputTypeLabel();
  const items = OFFERED_TYPES.map((type) => {
    const Icon = INPUT_TYPE_ICONS[type];
    return { key: type, name: label(type), token: type, desc: t(INPUT_TYPE_DESCRIPTIONS[type]), icon: <Icon aria-hidden="true" /> };
  });
  return (
    <GridPicker
      title={t("blocks.chooseInputType")}
      items={items}
      current={current === "text" ? "long_text" : current}
      onPick={(key) => onPick(key as InputType)}
      onClose={onClose}
      preview={(key) => (
        // One height for every example, so the centred dialog holds still under the pointer.
        <div className="vlx-input-example-pane">
          <Example type={key as InputType} />
        </div>
      )}
    />
  );
}
