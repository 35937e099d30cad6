// The questions an input change asks first: what a type or mode switch keeps and drops,
// and which references a deletion breaks.
import { Check } from "lucide-react";
import { useTranslator } from "../../../catalogue/use-translator";
import { AlertDialog } from "../../../components/ui/dialog";
import type { InputUsage } from "../../../flow-inputs/input-row";

function Lines({ items }: { items: readonly string[] }) {
  const t = useTranslator();
  if (items.length === 0) return <p className="vlx-muted">{t("blocks.nothing")}</p>;
  return (
    <>
      {items.map((item, index) => (
        <code key={index} className="vlx-switch-line">{item}</code>
      ))}
    </>
  );
}

interface TypeSwitchProps {
  name: string;
  from: string;
  to: string;
  preserved: readonly string[];
  discarded: readonly string[];
  onCancel(): void;
  onConfirm(): void;
}

export function TypeSwitchDialog({ name, from, to, preserved, discarded, onCancel, onConfirm }: TypeSwitchProps) {
  const t = useTranslator();
  const title = (
    <>
      {t("blocks.switchTitlePre")} <code>{name === "" ? t("canvas.unnamed") : name}</code>: {from} → {to}
    </>
  );
  return (
    <AlertDialog
      open
      onDismiss={onCancel}
      title={title}
      description={t("blocks.typeSwitchDesc")}
      body={
        <div className="vlx-switch-panels">
          <section className="vlx-switch-panel">
            <p className="vlx-switch-panel-title">
              <Check aria-hidden="true" /> {t("blocks.keeps")}
            </p>
            <Lines items={preserved} />
          </section>
          <section className="vlx-switch-panel" data-tone="destructive">
            <p className="vlx-switch-panel-title">{t("blocks.drops")}</p>
            <Lines items={discarded} />
          </section>
        </div>
      }
    >
      <button type="button" className="vlx-button" data-variant="outline" onClick={onCancel}>
        {t("common.cancel")}
      </button>
      <button type="button" className="vlx-button" onClick={onConfirm}>
        {t("blocks.switchConfirm")}
      </button>
    </AlertDialog>
  );
}

interface DeleteInputProps {
  name: string;
  usages: readonly InputUsage[];
  onCancel(): void;
  onConfirm(): void;
}

export function DeleteInputDialog({ name, usages, onCancel, onConfirm }: DeleteInputProps) {
  const t = useTranslator();
  const line = (usage: InputUsage) => {
    const block = `${t("blocks.bodyBlock")} ${usage.blockIndex + 1}`;
    if (usage.kind === "input_ref") return `${block} (input_ref) · ${t("blocks.willResolveBrokenNotFound")}`;
    if (usage.kind === "visible_when") return `${block} (visible_when) · ${t("blocks.settingsVisibleWhen")}`;
    return `${block} (rich_text) · {{input.${name}}}${t("blocks.literalRemains")}`;
  };
  return (
    <AlertDialog
      open
      onDismiss={onCancel}
      title={
        <>
          {t("blocks.deleteInputPre")}
          <code>{name}</code>
          {t("blocks.deleteInputPost")}
        </>
      }
      description={t("blocks.deleteInputDesc")}
      body={
        <section>
          <p className="vlx-switch-panel-title">{t("blocks.refsWillBreak")}</p>
          {usages.map((usage, index) => (
            <p key={index} className="vlx-usage-line">{line(usage)}</p>
          ))}
        </section>
      }
    >
      <button type="button" className="vlx-button" data-variant="outline" onClick={onCancel}>
        {t("common.cancel")}
      </button>
      <button type="button" className="vlx-button" data-variant="destructive" onClick={onConfirm}>
        {t("common.delete")}
      </button>
    </AlertDialog>
  );
}
