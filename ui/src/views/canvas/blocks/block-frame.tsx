// One block's card: drag handle, kind chip, options and delete in its header, the
// kind's editor below, and the keys that move it or insert a text block beside it.
import { memo, useEffect, useRef, type KeyboardEvent, type RefObject } from "react";
import { useDraggable } from "@dnd-kit/core";
import { GripVertical, Trash2 } from "lucide-react";
import type { BodyBlock, ContextValues } from "../../../blocks/body-block";
import type { Namespace } from "../../../blocks/placeholder-text";
import type { Candidates } from "../../../blocks/ref-resolution";
import { useTranslator } from "../../../catalogue/use-translator";
import type { ListPickerItem } from "../../../components/pickers/list-picker";
import type { InputRow } from "../../../flow-inputs/input-row";
import { KindChip } from "./block-kinds";
import { BlockOptionsPopover } from "./block-options-popover";
import type { BlocksListProps } from "./blocks-list-props";
import { InputRefBlockView } from "./input-ref-block-view";
import { RefBlockView } from "./ref-block-view";
import { RichTextBlockEditor } from "./rich-text-block-editor";

// What every frame of one list shares. It changes only when what all frames show does,
// so that a keystroke in one block redraws that block's frame alone.
export interface FrameShared {
  // The host's props of the latest render, read by the frames' callbacks only.
  latest: RefObject<BlocksListProps>;
  readOnly: boolean;
  inputs: readonly InputRow[];
  contextValues: ContextValues | undefined;
  namespaces: readonly Namespace[];
  noBindingMessage: string | undefined;
  contextFilter: string | null;
  listLoaded: boolean;
  // Which of the optional callbacks the host gives.
  options: boolean;
  visibility: boolean;
  tokens: boolean;
  candidates: Candidates;
  contentItems: readonly ListPickerItem[];
  promptItems: readonly ListPickerItem[];
  toggles: readonly string[];
}

export interface FrameProps {
  block: BodyBlock;
  index: number;
  shared: FrameShared;
  justAdded: boolean;
  broken: boolean;
  // Drawn faded while it (or its chain) is dragged.
  faded: boolean;
}

export const BlockFrame = memo(function BlockFrame({ block, index, shared, justAdded, broken, faded }: FrameProps) {
  const t = useTranslator();
  const { readOnly, latest } = shared;
  const host = () => latest.current;
  const position = index + 1;
  const frame = useRef<HTMLDivElement | null>(null);
  const drag = useDraggable({ id: `block-${block.id}`, data: { index }, disabled: readOnly });

  useEffect(() => {
    if (justAdded && block.type !== "rich_text") frame.current?.focus();
  }, [justAdded, block.type]);

  const onKeyDown = (event: KeyboardEvent) => {
    if (readOnly || !(event.ctrlKey || event.metaKey) || event.altKey) return;
    if (event.key === "ArrowUp" || event.key === "ArrowDown") {
      event.preventDefault();
      host().onMoveByOne(index, event.key === "ArrowUp" ? -1 : 1);
    } else if (event.key === "Enter") {
      event.preventDefault();
      host().onInsert("rich_text", event.shiftKey ? index : index + 1);
    }
  };

  return (
    <div className="vlx-block-wrapper" data-block-id={block.id} style={{ opacity: faded ? 0.3 : undefined }}>
      <div
        ref={frame}
        className="vlx-block-frame"
        tabIndex={0}
        data-block-position={position}
        data-just-added={justAdded || undefined}
        data-broken={broken || undefined}
        onFocus={() => host().onActivate(index)}
        onKeyDown={onKeyDown}
      >
        <div className="vlx-block-header">
          {!readOnly && (
            <button
              type="button"
              ref={(node) => {
                drag.setNodeRef(node);
                drag.setActivatorNodeRef(node);
              }}
              className="vlx-block-handle"
              aria-label={t("blocks.reorderBlock", { position })}
              {...drag.attributes}
              {...drag.listeners}
            >
              <GripVertical aria-hidden="true" />
            </button>
          )}
          <KindChip type={block.type} t={t} />
          <span className="vlx-block-header-end">
            {!readOnly && shared.options && (
              <BlockOptionsPopover
                block={block}
                first={index === 0}
                toggles={shared.toggles}
                onToggleOptional={() => host().onToggleOptional?.(index)}
                onToggleLink={() => host().onToggleLink(index)}
                onSetVisibleWhen={shared.visibility ? (rule) => host().onSetVisibleWhen?.(index, rule) : undefined}
              />
            )}
            {!readOnly && (
              <button type="button" className="vlx-button" data-variant="ghost" data-size="icon-xs" aria-label={t("blocks.deleteBlock", { position })} title={t("blocks.deleteBlock", { position })} onClick={() => host().onDelete(index)}>
                <Trash2 aria-hidden="true" />
              </button>
            )}
          </span>
        </div>
        <BlockBody block={block} index={index} shared={shared} justAdded={justAdded} />
      </div>
    </div>
  );
});

function BlockBody({ block, index, shared, justAdded }: { block: BodyBlock; index: number; shared: FrameShared; justAdded: boolean }) {
  const { readOnly } = shared;
  const host = () => shared.latest.current;
  switch (block.type) {
    case "rich_text":
      return (
        <RichTextBlockEditor
          blockId={block.id}
          content={block.content}
          inputs={shared.inputs}
          contextValues={shared.contextValues}
          namespaces={shared.namespaces}
          noBindingMessage={shared.noBindingMessage}
          readOnly={readOnly}
          autoFocus={justAdded}
          onEditText={(content) => host().onEditText(index, content)}
          onInsertToken={shared.tokens ? (insertion) => host().onInsertToken?.(index, insertion) : undefined}
          onInlineContext={(text) => host().onInlineContext(index, text)}
        />
      );
    case "input_ref":
      return <InputRefBlockView block={block} inputs={shared.inputs} readOnly={readOnly} onSetInput={(name) => host().onSetInput(index, name)} />;
    case "content_ref":
    case "simple_content_ref":
    case "prompt_ref":
      return (
        <RefBlockView
          block={block}
          candidates={shared.candidates}
          items={block.type === "prompt_ref" ? shared.promptItems : shared.contentItems}
          listLoaded={shared.listLoaded}
          contextValues={shared.contextValues}
          contextFilter={shared.contextFilter}
          readOnly={readOnly}
          onSetTarget={(slug) => host().onSetTarget(index, slug)}
          onDetach={(text) => host().onDetach(index, text)}
          onExpandList={(slugs) => host().onExpandList(index, slugs)}
        />
      );
  }
}
