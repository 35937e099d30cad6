// The settings of one block: optional, chained to the previous block, and the toggle
// input that shows it.
import { useState } from "react";
import { Settings2 } from "lucide-react";
import type { BodyBlock, VisibleWhen } from "../../../blocks/body-block";
import { useTranslator } from "../../../catalogue/use-translator";
import { Popover } from "../../../components/ui/popover";
import { Switch } from "../../../components/ui/switch";

export interface BlockOptionsPopoverProps {
  block: BodyBlock;
  first: boolean;
  // The declared inputs of type boolean that have a name.
  toggles: readonly string[];
  onToggleOptional(): void;
  onToggleLink(): void;
  // Absent: the host has no visibility rules.
  onSetVisibleWhen?(rule: VisibleWhen | null): void;
}

const ALWAYS = "";

export function BlockOptionsPopover({ block, first, toggles, onToggleOptional, onToggleLink, onSetVisibleWhen }: BlockOptionsPopoverProps) {
  const t = useTranslator();
  const [open, setOpen] = useState(false);
  const rule = block.visibleWhen;
  const showRule = onSetVisibleWhen !== undefined && (toggles.length > 0 || rule !== undefined);
  const on = t("canvas.pvOn");
  const off = t("canvas.pvOff");
  return (
    <Popover
      open={open}
      onOpenChange={setOpen}
      align="end"
      className="vlx-block-options"
      trigger={
        <button type="button" className="vlx-button" data-variant="ghost" data-size="icon-xs" aria-label={t("blocks.blockOptions")} title={t("blocks.blockOptions")}>
          <Settings2 aria-hidden="true" />
        </button>
      }
    >
      <div className="vlx-block-option">
        <div>
          <p className="vlx-block-option-label">{t("blocks.settingsOptional")}</p>
          <p className="vlx-block-option-hint">{t("blocks.settingsOptionalHint")}</p>
        </div>
        <Switch checked={block.optional} onCheckedChange={onToggleOptional} label={t("blocks.settingsOptional")} />
      </div>
      {!first && (
        <div className="vlx-block-option">
          <p className="vlx-block-option-label">{t("blocks.settingsLinked")}</p>
          <Switch checked={block.linkedToPrev} onCheckedChange={onToggleLink} label={t("blocks.settingsLinked")} />
        </div>
      )}
      {showRule && (
        <label className="vlx-block-option">
          <span className="vlx-block-option-label">{t("blocks.settingsVisibleWhen")}</span>
          <select
            value={rule ? `${rule.input}:${rule.equals}` : ALWAYS}
            onChange={(event) => {
              const value = event.target.value;
              if (value === ALWAYS) return onSetVisibleWhen?.(null);
              const colon = value.lastIndexOf(":");
              onSetVisibleWhen?.({ input: value.slice(0, colon), equals: value.endsWith(":true") });
            }}
          >
            <option value={ALWAYS}>{t("blocks.settingsAlways")}</option>
            {rule && !toggles.includes(rule.input) && (
              <option value={`${rule.input}:${rule.equals}`}>{`${rule.input} = ${rule.equals ? on : off} (${t("blocks.reasonMissing")})`}</option>
            )}
            {toggles.flatMap((name) => [
              <option key={`${name}:true`} value={`${name}:true`}>{`${name} = ${on}`}</option>,
              <option key={`${name}:false`} value={`${name}:false`}>{`${name} = ${off}`}</option>,
            ])}
          </select>
        </label>
      )}
    </Popover>
  );
}
