// The block operations of the prompt and flow editors: each user action applies one list
// operation, and every change records one undo entry; a no-op records nothing.
import { toast } from "sonner";
import type { BlockType, BodyBlock, VisibleWhen } from "../../../blocks/body-block";
import { isReferenceBlock } from "../../../blocks/body-block";
import { applyStep, reinsertToken, removedBy, removeToken, sameBlocks } from "../../../blocks/history-steps";
import * as ops from "../../../blocks/list-operations";
import type { TokenInsertion } from "../../../blocks/placeholder-text";
import { textBlock } from "../../../blocks/prompt-body";
import type { TextKey } from "../../../catalogue/en";
import type { Translator } from "../../../catalogue/translate";
import type { UndoEntry } from "../../../stores/undo";

export interface BlockOperationsHost {
  blocks(): readonly BodyBlock[];
  commit(next: BodyBlock[]): void;
  // Typing into a block: committed with its text written after a pause.
  commitTyped?(next: BodyBlock[]): void;
  nextId(): number;
  t(): Translator;
  record(entry: Omit<UndoEntry, "at">): void;
  // The block just inserted (the just-added mark).
  added(block: BodyBlock): void;
  // Kinds this editor never inserts.
  refused?: readonly BlockType[];
  // Entries carry the body zone and the selectors of the blocks they touch (flows).
  reveals?: boolean;
}

export type BlockOperations = ReturnType<typeof createBlockOperations>;

const LISTABLE: readonly BlockType[] = ["content_ref", "simple_content_ref"];

const selector = (block: BodyBlock) => `[data-block-id="${block.id}"]`;

// A new block joins the chain it is inserted into; at the start or the end it never does.
export function newBlock(id: number, kind: BlockType, position: number, blocks: readonly BodyBlock[]): BodyBlock {
  return { ...textBlock(id, ""), type: kind, linkedToPrev: position > 0 && (blocks[position]?.linkedToPrev ?? false) };
}

export function createBlockOperations(host: BlockOperationsHost) {
  let tokens = 0;

  const where = () => (host.reveals ? { zone: "body" as const } : {});

  // Applies the operation's result; answers whether it changed anything.
  const apply = (key: TextKey, next: BodyBlock[], touched: readonly BodyBlock[] = []): boolean => {
    const before = host.blocks();
    if (sameBlocks(before, next)) return false;
    host.commit(next);
    const removed = removedBy(before, next);
    const t = host.t();
    host.record({
      label: t(key),
      undo: () => host.commit(applyStep(host.blocks(), before, next, removed)),
      redo: () => host.commit(applyStep(host.blocks(), next, before, removed)),
      ...where(),
      ...(host.reveals && touched.length > 0 ? { reveal: touched.map(selector) } : {}),
    });
    return true;
  };

  const at = (index: number) => host.blocks()[index];
  const one = (index: number) => (at(index) ? [at(index)] : []);

  const contentSet = (id: number, content: string) => host.blocks().map((block) => (block.id === id ? { ...block, content } : block));
  const setContent = (id: number, content: string) => host.commit(contentSet(id, content));

  return {
    onInsert(kind: BlockType, position: number) {
      if (host.refused?.includes(kind)) return;
      const blocks = host.blocks();
      const block = newBlock(host.nextId(), kind, position, blocks);
      if (apply("undo.label.blockAdded", ops.insert(blocks, position, block), [block])) host.added(block);
    },
    onDelete(index: number) {
      apply("undo.label.blockDeleted", ops.deleteBlock(host.blocks(), index), one(index));
    },
    onReorder(from: number, gap: number) {
      apply("undo.label.blockMoved", ops.drop(host.blocks(), from, gap), one(from));
    },
    onMoveByOne(index: number, direction: 1 | -1) {
      apply("undo.label.blockMoved", ops.moveByOne(host.blocks(), index, direction), one(index));
    },
    onToggleLink(index: number) {
      const linked = at(index)?.linkedToPrev ?? false;
      apply(linked ? "undo.label.blockUnlinked" : "undo.label.blockLinked", ops.toggleLink(host.blocks(), index), one(index));
    },
    onToggleOptional(index: number) {
      apply("undo.label.blockOptionalToggled", ops.toggleOptional(host.blocks(), index), one(index));
    },
    onSetVisibleWhen(index: number, rule: VisibleWhen | null) {
      apply("undo.label.blockVisibilityChanged", ops.setVisibleWhen(host.blocks(), index, rule), one(index));
    },
    onUnchain(index: number) {
      const blocks = host.blocks();
      const chain = ops.chainOf(blocks, index);
      apply("undo.label.groupUnlinked", ops.unchain(blocks, index), chain ? blocks.slice(chain.start, chain.end + 1) : []);
    },
    onSetTarget(index: number, slug: string) {
      apply("undo.label.targetChanged", ops.setTarget(host.blocks(), index, slug), one(index));
    },
    onSetInput(index: number, name: string) {
      apply("undo.label.targetChanged", ops.setInput(host.blocks(), index, name), one(index));
    },
    onDetach(index: number, text: string) {
      const block = at(index);
      if (!block || !isReferenceBlock(block)) return;
      if (apply("undo.label.detached", ops.detach(host.blocks(), index, text), [block])) toast.success(host.t()("blocks.detachedToast"));
    },
    onInlineContext(index: number, text: string) {
      const block = at(index);
      if (!block || block.type !== "rich_text" || block.content === text) return;
      apply("undo.label.inlinedContext", host.blocks().map((each, position) => (position === index ? { ...each, content: text } : each)), [block]);
    },
    onExpandList(index: number, slugs: string[]) {
      const block = at(index);
      if (!block || !LISTABLE.includes(block.type)) return;
      if (apply("undo.label.expandedListRef", ops.expandList(host.blocks(), index, slugs, host.nextId), [block])) {
        toast.success(host.t()("blocks.expandedListToast"));
      }
    },
    // Typing is the text area's own to undo.
    onEditText(index: number, content: string) {
      const block = at(index);
      if (block && block.content !== content) (host.commitTyped ?? host.commit)(contentSet(block.id, content));
    },
    onInsertToken(index: number, insertion: TokenInsertion) {
      const block = at(index);
      if (!block) return;
      setContent(block.id, insertion.after);
      tokens += 1;
      const stepText = { blockId: block.id, text: insertion.after };
      let pos = insertion.pos;
      const step = (change: typeof removeToken) => () => {
        const now = host.blocks().find((each) => each.id === block.id);
        if (!now) return;
        const result = change(now.content, stepText.text, insertion, pos);
        pos = result.pos;
        stepText.text = result.content;
        setContent(block.id, result.content);
      };
      host.record({
        label: host.t()("undo.label.tokenInserted", { token: insertion.token }),
        coalesceKey: `tok:${block.id}:${tokens}`,
        stepText,
        undo: step(removeToken),
        redo: step(reinsertToken),
        ...where(),
        ...(host.reveals ? { reveal: [selector(block)] } : {}),
      });
    },
  };
}
