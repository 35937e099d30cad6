// The grid picker of block kinds, each with a small example of what the block looks like.
import type { BlockType } from "../../../blocks/body-block";
import { GridPicker } from "../../../components/pickers/grid-picker";
import { useTranslator } from "../../../catalogue/use-translator";
import { KIND_COLOURS, KIND_DESCRIPTIONS, KIND_ICONS, useKindLabel } from "./block-kinds";

function Example({ type }: { type: BlockType }) {
  const t = useTranslator();
  const chip = (slug: string) => <span className="vlx-example-chip" style={{ color: KIND_COLOURS[type] }}>{slug}</span>;
  switch (type) {
    case "rich_text":
      return (
        <p>
          {t("blocks.pmMiniRichPre")}
          <span className="vlx-ph" data-tone="ok">{"{{input.severidad}}"}</span>.
        </p>
      );
    case "content_ref":
      return (
        <div>
          {chip("cs-rules-brennick")}
          <p className="vlx-example-sub">
            {t("blocks.pmMiniContentSub")} <span className="vlx-tag-chip">{"<style>"}</span>
          </p>
        </div>
      );
    case "simple_content_ref":
      return <div>{chip("cs-rules-brennick")}<p className="vlx-example-sub">{t("blocks.pmMiniSimpleSub")}</p></div>;
    case "prompt_ref":
      return <div>{chip("formato-hallazgos")}<p className="vlx-example-sub">{t("blocks.pmMiniPromptSub")}</p></div>;
    case "input_ref":
      return <div>{chip("pr_diff")}<p className="vlx-example-sub">{t("blocks.pmMiniInputSub")}</p></div>;
  }
}

export function BlockTypePicker({ kinds, onPick, onClose }: { kinds: readonly BlockType[]; onPick(type: BlockType): void; onClose(): void }) {
  const t = useTranslator();
  const kindLabel = useKindLabel(t);
  const items = kinds.map((type) => {
    const Icon = KIND_ICONS[type];
    return { key: type, name: kindLabel(type), token: type, desc: t(KIND_DESCRIPTIONS[type]), icon: <Icon aria-hidden="true" style={{ color: KIND_COLOURS[type] }} /> };
  });
  return (
    <GridPicker
      title={t("blocks.chooseBlockType")}
      items={items}
      onPick={(key) => onPick(key as BlockType)}
      onClose={onClose}
      preview={(key) => <Example type={key as BlockType} />}
    />
  );
}
