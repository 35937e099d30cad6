// The read-only side-by-side comparison: reference left, edited right, with a split the
// user drags (applied once per frame) and a double-click puts back at half.
import { useRef, useState, type PointerEvent } from "react";
import { useSidebarStore } from "../../stores/preference-stores";
import { DiffSides } from "./code-editor";
import type { DiffViewProps } from "./editor-handle";

export const SPLIT_MIN = 0.2;
export const SPLIT_MAX = 0.8;

export function clampSplit(ratio: number): number {
  return Math.min(SPLIT_MAX, Math.max(SPLIT_MIN, ratio));
}

export function DiffView(props: DiffViewProps) {
  const [ratio, setRatio] = useState(0.5);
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
  return (
    <div className="vlx-diff-view">
      {(props.originalLabel || props.modifiedLabel) && (
        <div className="vlx-diff-labels">
          <span title={props.originalLabel} style={{ width: `${percent}%` }}>{props.originalLabel}</span>
          <span title={props.modifiedLabel}>{props.modifiedLabel}</span>
        </div>
      )}
      <div className="vlx-diff-row" ref={row}>
        <DiffSides {...props} ratio={ratio} />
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
      </div>
    </div>
  );
}
