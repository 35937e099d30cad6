// One block's card: drag handle, kind chip, options and delete in its header, the
// kind's editor below, and the keys that move it or insert a text block beside it.
import { useEffect, useRef, type KeyboardEvent } from "react";
import { useDraggable } from "@dnd-kit/core";
import { GripVertical, Trash2 } from "lucide-react";
import type { BodyBlock } from "../../../blocks/body-block";
import type { Candidates } from "../../../blocks/ref-resolution";
import { useTranslator } from "../../../catalogue/use-translator";
import type { ListPickerItem } from "../../../components/pickers/list-picker";
import { KindChip } from "./block-kinds";
import { BlockOptionsPopover } from "./block-options-popover";
import type { BlocksListProps } from "./blocks-list-props";
import { InputRefBlockView } from "./input-ref-block-view";
import { RefBlockView } from "./ref-block-view";
import { RichTextBlockEditor } from "./rich-text-block-editor";

// What every frame of one list shares.
export interface FrameShared {
  props: BlocksListProps;
  candidates: Candidates;
  contentItems: readonly ListPickerItem[];
  promptItems: readonly ListPickerItem[];
  toggles: readonly string[];
  // Indexes drawn faded while a block (and its chain) is dragged.
  faded: ReadonlySet<number>;
}

export function BlockFrame({ block, index, shared }: { block: BodyBlock; index: number; shared: FrameShared }) {
  const t = useTranslator();
  const { props } = shared;
  const readOnly = props.readOnly ?? false;
  const position = index + 1;
  const frame = useRef<HTMLDivElement | null>(null);
  const justAdded = props.justAddedId === block.id;
  const drag = useDraggable({ id: `block-${block.id}`, data: { index }, disabled: readOnly });

  useEffect(() => {
    if (justAdded && block.type !== "rich_text") frame.current?.focus();
  }, [justAdded, block.type]);

  const onKeyDown = (event: KeyboardEvent) => {
    if (readOnly || !(event.ctrlKey || event.metaKey) || event.altKey) return;
    if (event.key === "ArrowUp" || event.key === "ArrowDown") {
      event.preventDefault();
      props.onMoveByOne(index, event.key === "ArrowUp" ? -1 : 1);
    } else if (event.key === "Enter") {
      event.preventDefault();
      props.onInsert("rich_text", event.shiftKey ? index : index + 1);
    }
  };

  return (
    <div className="vlx-block-wrapper" data-block-id={block.id} style={{ opacity: shared.faded.has(index) ? 0.3 : undefined }}>
      <div
        ref={frame}
        className="vlx-block-frame"
        tabIndex={0}
        data-block-position={position}
        data-just-added={justAdded || undefined}
        data-broken={props.brokenIndexes.has(index) || undefined}
        onFocus={() => props.onActivate(index)}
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
            {!readOnly && props.onToggleOptional && (
              <BlockOptionsPopover
                block={block}
                first={index === 0}
                toggles={shared.toggles}
                onToggleOptional={() => props.onToggleOptional?.(index)}
                onToggleLink={() => props.onToggleLink(index)}
                onSetVisibleWhen={props.onSetVisibleWhen && ((rule) => props.onSetVisibleWhen?.(index, rule))}
              />
            )}
            {!readOnly && (
              <button type="button" className="vlx-button" data-variant="ghost" data-size="icon-xs" aria-label={t("blocks.deleteBlock", { position })} title={t("blocks.deleteBlock", { position })} onClick={() => props.onDelete(index)}>
                <Trash2 aria-hidden="true" />
              </button>
            )}
          </span>
        </div>
        <BlockBody block={block} index={index} shared={shared} justAdded={justAdded} />
      </div>
    </div>
  );
}

function BlockBody({ block, index, shared, justAdded }: { block: BodyBlock; index: number; shared: FrameShared; justAdded: boolean }) {
  const { props } = shared;
  const readOnly = props.readOnly ?? false;
  switch (block.type) {
    case "rich_text":
      return (
        <RichTextBlockEditor
          blockId={block.id}
          content={block.content}
          inputs={props.inputs ?? []}
          contextValues={props.contextValues}
          namespaces={props.namespaces}
          noBindingMessage={props.noBindingMessage}
          readOnly={readOnly}
          autoFocus={justAdded}
          onEditText={(content) => props.onEditText(index, content)}
          onInsertToken={props.onInsertToken && ((insertion) => props.onInsertToken?.(index, insertion))}
          onInlineContext={(text) => props.onInlineContext(index, text)}
        />
      );
    case "input_ref":
      return <InputRefBlockView block={block} inputs={props.inputs ?? []} readOnly={readOnly} onSetInput={(name) => props.onSetInput(index, name)} />;
    case "content_ref":
    case "simple_content_ref":
    case "prompt_ref":
      return (
        <RefBlockView
          block={block}
          candidates={shared.candidates}
          items={block.type === "prompt_ref" ? shared.promptItems : shared.contentItems}
          listLoaded={props.contentSummaries !== undefined && props.promptSummaries !== undefined}
          contextValues={props.contextValues}
          contextFilter={props.contextFilter}
          readOnly={readOnly}
          onSetTarget={(slug) => props.onSetTarget(index, slug)}
          onDetach={(text) => props.onDetach(index, text)}
          onExpandList={(slugs) => props.onExpandList(index, slugs)}
        />
      );
  }
}
