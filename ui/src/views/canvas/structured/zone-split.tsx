// The row-resize handle between two open zones: the upper zone's share of the container
// follows the pointer within the bounds, text selection suspended while it drags.
import type { RefObject } from "react";
import { useSidebarStore } from "../../../stores/preference-stores";

interface Props {
  container: RefObject<HTMLElement | null>;
  ratio: number;
  bounds: readonly [number, number];
  onRatio(ratio: number): void;
  onStart?(): void;
}

export function ZoneSplit({ container, ratio, bounds, onRatio, onStart }: Props) {
  const metrics = useSidebarStore((state) => state.value);
  const percent = Math.round(ratio * 100);
  return (
    <div
      className="vlx-zone-split"
      role="separator"
      aria-orientation="horizontal"
      aria-valuenow={percent}
      onPointerDown={(event) => {
        event.currentTarget.setPointerCapture(event.pointerId);
        document.body.style.userSelect = "none";
        onStart?.();
      }}
      onPointerUp={(event) => {
        event.currentTarget.releasePointerCapture(event.pointerId);
        document.body.style.userSelect = "";
      }}
      onPointerMove={(event) => {
        if (!event.currentTarget.hasPointerCapture(event.pointerId) || !container.current) return;
        const box = container.current.getBoundingClientRect();
        const next = (event.clientY - box.top) / (box.height || 1);
        onRatio(Math.min(bounds[1], Math.max(bounds[0], next)));
      }}
    >
      {metrics && <span className="vlx-split-metrics">{percent} / {100 - percent}</span>}
    </div>
  );
}
