// The buttons that pick an input's context value or source, drawn with what the value
// stands for; a value they cannot show is left as it is and shown broken.
import { useState } from "react";
import { X } from "lucide-react";
import type { ContextValues, ContextValueType } from "../../../blocks/body-block";
import type { TextKey } from "../../../catalogue/en";
import { useTranslator } from "../../../catalogue/use-translator";
import { contextValueStatus, sourceStatus, type BrokenReason, type PickStatus } from "../../../flow-inputs/source-status";
import { PlaceholderPicker } from "../blocks/placeholder-picker";

const REASONS: Record<BrokenReason, TextKey> = {
  invalid: "blocks.reasonInvalid",
  "no context": "blocks.reasonNoContext",
  broken: "blocks.reasonBroken",
  "wrong kind": "blocks.reasonWrongKind",
  missing: "blocks.reasonMissing",
};

interface PickButtonProps {
  value: string;
  status: PickStatus;
  emptyLabel: string;
  clearLabel: string;
  disabled?: boolean;
  onOpen(): void;
  onClear(): void;
}

function PickButton({ value, status, emptyLabel, clearLabel, disabled, onOpen, onClear }: PickButtonProps) {
  const t = useTranslator();
  const broken = status.kind === "broken";
  return (
    <span className="vlx-pick-field">
      <button type="button" className="vlx-button vlx-pick-button" data-variant="outline" data-size="xs" data-broken={broken || undefined} disabled={disabled} onClick={onOpen}>
        {status.kind === "empty" ? (
          emptyLabel
        ) : (
          <>
            <code>{value}</code>
            <span className="vlx-pick-badge" data-tone={broken ? "destructive" : undefined}>
              {status.kind === "ok" ? status.badge : t(REASONS[status.reason])}
            </span>
          </>
        )}
      </button>
      {value !== "" && !disabled && (
        <button type="button" className="vlx-button" data-variant="ghost" data-size="icon-xs" aria-label={clearLabel} title={clearLabel} onClick={onClear}>
          <X aria-hidden="true" />
        </button>
      )}
    </span>
  );
}

interface ContextValuePickerProps {
  value: string;
  values: ContextValues | undefined;
  types: readonly ContextValueType[];
  noMatch: string;
  disabled?: boolean;
  onChange(value: string): void;
}

export function ContextValuePicker({ value, values, types, noMatch, disabled, onChange }: ContextValuePickerProps) {
  const t = useTranslator();
  const [open, setOpen] = useState(false);
  return (
    <>
      <PickButton
        value={value}
        status={contextValueStatus(value, values, types)}
        emptyLabel={t("blocks.pickContextValue")}
        clearLabel={t("blocks.clearContextValue")}
        disabled={disabled}
        onOpen={() => setOpen(true)}
        onClear={() => onChange("")}
      />
      {open && (
        <PlaceholderPicker
          title={t("blocks.chooseContextValue")}
          sections={["context"]}
          contextValues={values}
          contextTypes={types}
          emptyMessages={{ noMatchingKind: noMatch }}
          onClose={() => setOpen(false)}
          onPick={(item) => {
            setOpen(false);
            onChange(`{{context.${item.name}}}`);
          }}
        />
      )}
    </>
  );
}

interface SourcePickerProps extends ContextValuePickerProps {
  contentSlugs: readonly string[];
  contentSet: ReadonlySet<string>;
}

export function SourcePicker({ value, values, types, noMatch, contentSlugs, contentSet, disabled, onChange }: SourcePickerProps) {
  const t = useTranslator();
  const [open, setOpen] = useState(false);
  return (
    <>
      <PickButton
        value={value}
        status={sourceStatus(value, values, types, contentSet, t("blocks.kindContent"))}
        emptyLabel={t("blocks.pickSource")}
        clearLabel={t("blocks.clearSource")}
        disabled={disabled}
        onOpen={() => setOpen(true)}
        onClear={() => onChange("")}
      />
      {open && (
        <PlaceholderPicker
          title={t("blocks.chooseSource")}
          sections={["context", "content"]}
          contextValues={values}
          contextTypes={types}
          contentSlugs={contentSlugs}
          emptyMessages={{ noMatchingKind: noMatch, content: t("blocks.noContentArtifacts") }}
          onClose={() => setOpen(false)}
          onPick={(item) => {
            setOpen(false);
            onChange(item.kind === "context" ? `{{context.${item.name}}}` : item.name);
          }}
        />
      )}
    </>
  );
}
