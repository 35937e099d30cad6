// An input block: the declared input it inserts, with a picker over the named inputs.
import { useMemo, useState } from "react";
import { TextCursorInput } from "lucide-react";
import type { BodyBlock } from "../../../blocks/body-block";
import { useTranslator } from "../../../catalogue/use-translator";
import { ListPicker } from "../../../components/pickers/list-picker";
import type { InputRow } from "../../../flow-inputs/input-row";

export function InputRefBlockView({ block, inputs, readOnly, onSetInput }: { block: BodyBlock; inputs: readonly InputRow[]; readOnly: boolean; onSetInput(name: string): void }) {
  const t = useTranslator();
  const [picking, setPicking] = useState(false);
  const declared = inputs.find((input) => input.name !== "" && input.name === block.input);
  const sections = useMemo(
    () => [{
      items: inputs.filter((input) => input.name !== "").map((input) => ({ key: input.name, title: input.name, badge: input.type, icon: <TextCursorInput aria-hidden="true" /> })),
      emptyMessage: t("blocks.pickerNoInputs"),
    }],
    [inputs, t],
  );
  return (
    <div className="vlx-ref-block" data-broken={!declared || undefined}>
      <div className="vlx-ref-row">
        <TextCursorInput aria-hidden="true" className="vlx-ref-icon" />
        <button type="button" className="vlx-ref-target" data-primary-field="" disabled={readOnly} onClick={() => setPicking(true)}>
          {block.input === "" ? t("blocks.pickInput") : block.input}
        </button>
        <span className="vlx-ref-badge" data-tone={declared ? undefined : "bad"}>{declared ? declared.type : t("blocks.reasonBroken")}</span>
      </div>
      {picking && (
        <ListPicker
          title={t("blocks.chooseInput")}
          sections={sections}
          current={block.input}
          onClose={() => setPicking(false)}
          onPick={(name) => {
            setPicking(false);
            if (name !== block.input) onSetInput(name);
          }}
        />
      )}
    </div>
  );
}
