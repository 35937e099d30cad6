// The blocks editor: a body as block cards between insertion gaps, runs of chained
// blocks grouped, blocks dragged by their handles onto the gaps (never onto blocks), and
// moved blocks sliding to their new places. A long body is drawn in slices, and a frame
// redraws only when its own block (or what every frame shows) changes.
import { Fragment, memo, useCallback, useLayoutEffect, useMemo, useRef, useState, type RefObject } from "react";
import { DndContext, DragOverlay, type DragEndEvent, type DragStartEvent } from "@dnd-kit/core";
import { Link2, Link2Off, Plus } from "lucide-react";
import type { BlockType, BodyBlock } from "../../../blocks/body-block";
import { isEmptyBody } from "../../../blocks/body-block";
import { allowedDrops, chainOf } from "../../../blocks/list-operations";
import { candidatesOf } from "../../../blocks/ref-resolution";
import { useTranslator } from "../../../catalogue/use-translator";
import { DropTarget } from "../../../components/ui/drop-target";
import { useDragSensors } from "../../../components/ui/use-drag-sensors";
import { useDrawnInSlices } from "../../../components/ui/use-drawn-in-slices";
import { useItemProps, useKeyedProps, type KeyedProps } from "../../../components/ui/keyed-props";
import type { InputRow } from "../../../flow-inputs/input-row";
import { BlockFrame, type FrameProps, type FrameShared } from "./block-frame";
import { DEFAULT_KINDS, KIND_COLOURS, KIND_ICONS, useKindLabel } from "./block-kinds";
import type { BlocksListProps } from "./blocks-list-props";
import { BlockTypePicker } from "./block-type-picker";
import { ChainGroupView } from "./chain-group-view";
import { targetItems } from "./ref-block-view";
import "./blocks.css";

const ContentIcon = KIND_ICONS.content_ref;
const PromptIcon = KIND_ICONS.prompt_ref;
const SLIDE = "transform 380ms cubic-bezier(.2,.8,.2,1)";
const NO_INPUTS: readonly InputRow[] = [];
const NONE_FADED: ReadonlySet<number> = new Set();
// Frames drawn with the first paint (more than a tall window shows of text blocks), then
// per task: the first beside the editor's own first draw, and each slice with the frame
// that lays it out, stay well under a task's budget of 50 ms on a loaded machine.
const FIRST_FRAMES = 8;
const FRAMES_PER_SLICE = 4;

// Runs start at index 0 and at every block that is not linked.
export function runsOf(blocks: readonly BodyBlock[]): number[][] {
  const runs: number[][] = [];
  blocks.forEach((block, index) => {
    if (index === 0 || !block.linkedToPrev) runs.push([index]);
    else runs[runs.length - 1].push(index);
  });
  return runs;
}

interface GapProps {
  gap: number;
  // Whether the block after the gap is chained to the one before it.
  linked: boolean;
  dragging: boolean;
  allowed: boolean;
  linkToggle: boolean;
  insert: boolean;
  short: boolean;
  readOnly: boolean;
  // Stable: called with the gap.
  onToggleLink(gap: number): void;
  onInsert(gap: number): void;
}

const InsertionGap = memo(function InsertionGap({ gap, linked, dragging, allowed, linkToggle, insert, short, readOnly, onToggleLink, onInsert }: GapProps) {
  const t = useTranslator();
  const node = useRef<HTMLDivElement | null>(null);
  const linkLabel = t(linked ? "blocks.unlinkPrev" : "blocks.linkPrev");
  return (
    <div ref={node} className="vlx-gap" data-gap={gap} data-short={short || undefined} data-dimmed={(dragging && !allowed) || undefined}>
      {dragging && allowed && <DropTarget id={`gap-${gap}`} data={{ gap }} node={node} attribute="data-over" />}
      <span className="vlx-gap-line" />
      {!dragging && !readOnly && (linkToggle || insert) && (
        <span className="vlx-gap-buttons">
          {linkToggle && (
            <button type="button" className="vlx-gap-button" aria-pressed={linked} aria-label={linkLabel} title={linkLabel} onClick={() => onToggleLink(gap)}>
              {linked ? <Link2Off aria-hidden="true" /> : <Link2 aria-hidden="true" />}
            </button>
          )}
          {insert && (
            <button type="button" className="vlx-gap-button" aria-label={t("blocks.insertBlockHere")} title={t("blocks.insertBlockHere")} onClick={() => onInsert(gap)}>
              <Plus aria-hidden="true" />
            </button>
          )}
        </span>
      )}
    </div>
  );
});

// Moved blocks slide from where they were; skipped while dragging and just after a drop,
// which already shows the result. Only a new order measures: a keystroke lays out nothing.
// `key` names the data attribute that keys the moving elements (blockId: data-block-id).
export function useSlide(container: RefObject<HTMLDivElement | null>, order: string, skip: RefObject<boolean>, key = "blockId") {
  const previousOrder = useRef(order);
  const before = useRef<Map<string, number> | null>(null);
  const attribute = `data-${key.replace(/[A-Z]/g, (letter) => `-${letter.toLowerCase()}`)}`;
  const tops = (root: HTMLElement) => new Map([...root.querySelectorAll<HTMLElement>(`[${attribute}]`)].map((element) => [element.dataset[key]!, element.getBoundingClientRect().top]));
  // The render of a new order still has the old page to measure.
  if (order !== previousOrder.current && before.current === null && !skip.current && container.current) before.current = tops(container.current);
  useLayoutEffect(() => {
    const root = container.current;
    const was = before.current;
    before.current = null;
    const slide = !skip.current;
    skip.current = false;
    if (order === previousOrder.current) return;
    previousOrder.current = order;
    if (!root || !was || !slide) return;
    for (const element of root.querySelectorAll<HTMLElement>(`[${attribute}]`)) {
      const from = was.get(element.dataset[key]!);
      const delta = from === undefined ? 0 : from - element.getBoundingClientRect().top;
      if (Math.abs(delta) < 1) continue;
      element.style.transition = "none";
      element.style.transform = `translateY(${delta}px)`;
      requestAnimationFrame(() => {
        element.style.transition = SLIDE;
        element.style.transform = "";
      });
    }
  });
}

const FrameSlot = memo(function FrameSlot({ id, store }: { id: number; store: KeyedProps<FrameProps> }) {
  const props = useItemProps(store, id);
  return props ? <BlockFrame {...props} /> : null;
});

export function BlocksList(props: BlocksListProps) {
  const t = useTranslator();
  const kindLabel = useKindLabel(t);
  const { blocks, contentSummaries, promptSummaries } = props;
  const readOnly = props.readOnly ?? false;
  const kinds = props.kinds ?? DEFAULT_KINDS;
  const [dragged, setDragged] = useState<number | null>(null);
  const [picking, setPicking] = useState<number | null>(null);
  const [collapsed, setCollapsed] = useState<ReadonlySet<number>>(() => new Set());
  const container = useRef<HTMLDivElement | null>(null);
  const sensors = useDragSensors();

  const candidates = useMemo(() => candidatesOf([...(contentSummaries ?? []), ...(promptSummaries ?? [])]), [contentSummaries, promptSummaries]);
  const contentItems = useMemo(() => targetItems(contentSummaries ?? [], <ContentIcon aria-hidden="true" />), [contentSummaries]);
  const promptItems = useMemo(() => targetItems(promptSummaries ?? [], <PromptIcon aria-hidden="true" />), [promptSummaries]);
  const inputs = props.inputs ?? NO_INPUTS;
  const toggles = useMemo(() => inputs.filter((input) => input.name !== "" && input.type === "boolean").map((input) => input.name), [inputs]);
  const latest = useRef(props);
  latest.current = props;
  // The order, the kinds and the links: what a drag and the list's element depend on,
  // unchanged by typing.
  const structure = blocks.map((block) => `${block.id}${block.type}${block.linkedToPrev ? "~" : ""}`).join(",");
  const allowed = useMemo(
    () => (dragged === null ? null : allowedDrops(latest.current.blocks, dragged)),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [structure, dragged],
  );
  const faded = useMemo(() => {
    if (dragged === null) return NONE_FADED;
    const chain = chainOf(latest.current.blocks, dragged);
    return new Set(chain ? Array.from({ length: chain.end - chain.start + 1 }, (_, i) => chain.start + i) : [dragged]);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [structure, dragged]);
  const { contextValues, namespaces, noBindingMessage, contextFilter } = props;
  const listLoaded = contentSummaries !== undefined && promptSummaries !== undefined;
  const options = props.onToggleOptional !== undefined;
  const visibility = props.onSetVisibleWhen !== undefined;
  const tokens = props.onInsertToken !== undefined;
  const shared = useMemo<FrameShared>(
    () => ({ latest, readOnly, inputs, contextValues, namespaces, noBindingMessage, contextFilter, listLoaded, options, visibility, tokens, candidates, contentItems, promptItems, toggles }),
    [readOnly, inputs, contextValues, namespaces, noBindingMessage, contextFilter, listLoaded, options, visibility, tokens, candidates, contentItems, promptItems, toggles],
  );
  const onToggleLink = useCallback((gap: number) => latest.current.onToggleLink(gap), []);
  const order = blocks.map((block) => block.id).join(",");
  const skipSlide = useRef(false);
  if (dragged !== null) skipSlide.current = true;
  useSlide(container, order, skipSlide);
  const drawn = useDrawnInSlices(blocks.length, FIRST_FRAMES, FRAMES_PER_SLICE);

  const onDragStart = useCallback((event: DragStartEvent) => setDragged((event.active.data.current?.index as number | undefined) ?? null), []);
  const onDragEnd = useCallback((event: DragEndEvent) => {
    const from = event.active.data.current?.index as number | undefined;
    const gap = event.over?.data.current?.gap as number | undefined;
    setDragged(null);
    skipSlide.current = true;
    if (from !== undefined && gap !== undefined) latest.current.onReorder(from, gap);
  }, []);
  const onDragCancel = useCallback(() => setDragged(null), []);
  const onToggleCollapsed = useCallback((runId: number) => setCollapsed((current) => {
    const next = new Set(current);
    if (!next.delete(runId)) next.add(runId);
    return next;
  }), []);

  // Each frame's props go through a store: the list's element stays the same while a
  // block's text changes, so a keystroke draws its own frame and not the drag-and-drop
  // context with every frame under it.
  const frameProps = new Map<number, FrameProps>();
  blocks.forEach((block, index) =>
    frameProps.set(block.id, { block, index, shared, justAdded: props.justAddedId === block.id, broken: props.brokenIndexes.has(index), faded: faded.has(index) }),
  );
  const frameStore = useKeyedProps(frameProps);
  // What the list's element draws besides the frames: the order, the kinds and the links.
  const allDrawn = drawn === blocks.length;

  const list = useMemo(() => {
    const shown = latest.current.blocks.slice(0, drawn);
    const gapAt = (gap: number, options: { linkToggle: boolean; insert: boolean; short?: boolean }) => (
      <InsertionGap
        key={`gap-${gap}`}
        gap={gap}
        linked={shown[gap]?.linkedToPrev ?? false}
        dragging={dragged !== null}
        allowed={allowed?.has(gap) ?? true}
        linkToggle={options.linkToggle}
        insert={options.insert}
        short={options.short ?? false}
        readOnly={readOnly}
        onToggleLink={onToggleLink}
        onInsert={setPicking}
      />
    );
    const draggedBlocks = [...faded].sort((a, b) => a - b).map((index) => latest.current.blocks[index]).filter(Boolean);
    return (
      <DndContext sensors={sensors} onDragStart={onDragStart} onDragEnd={onDragEnd} onDragCancel={onDragCancel}>
        {shown.length > 0 && gapAt(0, { linkToggle: false, insert: true })}
        {runsOf(shown).map((run, runIndex) => {
          const start = run[0];
          const frames = run.map((index, position) => (
            <Fragment key={shown[index].id}>
              {position > 0 && gapAt(index, { linkToggle: true, insert: true, short: true })}
              <FrameSlot id={shown[index].id} store={frameStore} />
            </Fragment>
          ));
          const runId = shown[start].id;
          return (
            <Fragment key={`run-${runId}`}>
              {runIndex > 0 && gapAt(start, { linkToggle: true, insert: true })}
              {run.length === 1 ? (
                frames
              ) : (
                <ChainGroupView
                  members={run.map((index) => shown[index])}
                  collapsed={collapsed.has(runId)}
                  readOnly={readOnly}
                  onToggleCollapsed={() => onToggleCollapsed(runId)}
                  onUnchain={() => latest.current.onUnchain(start)}
                >
                  {frames}
                </ChainGroupView>
              )}
            </Fragment>
          );
        })}
        {shown.length > 0 && allDrawn && gapAt(shown.length, { linkToggle: false, insert: false })}
        <DragOverlay dropAnimation={null}>
          {dragged !== null && (
            <div className="vlx-drag-stack">
              {draggedBlocks.map((block) => {
                const Icon = KIND_ICONS[block.type];
                return (
                  <span key={block.id} className="vlx-drag-chip">
                    <Icon aria-hidden="true" style={{ color: KIND_COLOURS[block.type] }} />
                    {kindLabel(block.type)}
                  </span>
                );
              })}
            </div>
          )}
        </DragOverlay>
      </DndContext>
    );
    // `structure` stands for the blocks' order, kinds and links; their texts reach the
    // frames through the store.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [structure, drawn, allDrawn, dragged, allowed, faded, readOnly, collapsed, sensors, frameStore, kindLabel, onDragStart, onDragEnd, onDragCancel, onToggleLink, onToggleCollapsed]);

  return (
    <div className="vlx-blocks-list" ref={container}>
      {list}
      {isEmptyBody(blocks) && <p className="vlx-body-empty" role="status">{t("blocks.bodyEmpty")}</p>}
      {blocks.length === 0 && !readOnly && (
        <button type="button" className="vlx-add-block" onClick={() => setPicking(0)}>
          <Plus aria-hidden="true" />
          {t("blocks.addBlock")}
        </button>
      )}
      {picking !== null && (
        <BlockTypePicker
          kinds={kinds}
          onClose={() => setPicking(null)}
          onPick={(kind: BlockType) => {
            setPicking(null);
            props.onInsert(kind, picking);
          }}
        />
      )}
    </div>
  );
}
