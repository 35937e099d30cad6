// The read-only side-by-side comparison: reference left, edited right, with a split the
// user drags (applied once per frame) and a double-click puts back at half; with an
// automatic height it is as high as its taller side, within its bounds.
import { useRef, useState, type CSSProperties, type PointerEvent } from "react";
import { useSidebarStore } from "../../stores/preference-stores";
import { DiffSides } from "./code-editor";
import type { DiffAutoHeight, DiffViewProps } from "./editor-handle";

export const SPLIT_MIN = 0.2;
export const SPLIT_MAX = 0.8;

export function clampSplit(ratio: number): number {
  return Math.min(SPLIT_MAX, Math.max(SPLIT_MIN, ratio));
}

// The height of one line of either side before the editor has measured its content.
const LINE_PX = 19;

// The taller side's line count in lines of `LINE_PX`.
export function estimatedContentHeight(original: string, modified: string): number {
  return Math.max(original.split("\n").length, modified.split("\n").length) * LINE_PX;
}

// The automatic height: the taller side's content plus the label row, in its bounds.
export function autoHeightStyle(autoHeight: DiffAutoHeight, contentPx: number, labelled: boolean): CSSProperties {
  const content = labelled ? `calc(${contentPx}px + var(--vlx-diff-labels-height))` : `${contentPx}px`;
  return { height: `clamp(${autoHeight.minPx}px, ${content}, ${autoHeight.maxShare * 100}vh)`, flex: "none" };
}

export function DiffView(props: DiffViewProps) {
  const { autoHeight, ...shown } = props;
  const [ratio, setRatio] = useState(0.5);
  const [measured, setMeasured] = useState<number | null>(null);
  const row = useRef<HTMLDivElement>(null);
  const frame = useRef<number | null>(null);
  const metrics = useSidebarStore((state) => state.value);
  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    if (!event.currentTarget.hasPointerCapture(event.pointerId) || !row.current) return;
    const box = row.current.getBoundingClientRect();
    const next = clampSplit((event.clientX - box.left) / (box.width || 1));
    if (frame.current !== null) cancelAnimationFrame(frame.current);
    frame.current = requestAnimationFrame(() => {
      frame.current = null;
      setRatio(next);
    });
  };
  const percent = Math.round(ratio * 100);
  const labelled = Boolean(props.originalLabel || props.modifiedLabel);
  // A side with nothing on it is not drawn (a new or a removed file): nothing to split.
  const oneSided = (props.original === "") !== (props.modified === "");
  const contentPx = measured ?? estimatedContentHeight(props.original, props.modified);
  return (
    <div className="vlx-diff-view" style={autoHeight && autoHeightStyle(autoHeight, contentPx, labelled)}>
      {labelled && (
        <div className="vlx-diff-labels">
          <span title={props.originalLabel} style={{ width: `${percent}%` }}>{props.originalLabel}</span>
          <span title={props.modifiedLabel}>{props.modifiedLabel}</span>
        </div>
      )}
      <div className="vlx-diff-row" ref={row}>
        <DiffSides {...shown} ratio={ratio} onContentHeight={autoHeight && setMeasured} />
        {!oneSided && (
          <div
            className="vlx-diff-handle"
            role="separator"
            aria-orientation="vertical"
            aria-valuenow={percent}
            style={{ left: `${percent}%` }}
            onPointerDown={(event) => event.currentTarget.setPointerCapture(event.pointerId)}
            onPointerUp={(event) => event.currentTarget.releasePointerCapture(event.pointerId)}
            onPointerMove={onPointerMove}
            onDoubleClick={() => setRatio(0.5)}
          >
            {metrics && <span className="vlx-split-metrics">{percent} / {100 - percent}</span>}
          </div>
        )}
      </div>
    </div>
  );
}
