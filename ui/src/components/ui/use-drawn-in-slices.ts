import { useEffect, useState } from "react";
import { flushSync } from "react-dom";

const DRAW_EVERY_LIST = "vlx-draw-every-list";

// Draws every list still drawing in slices at once, before something looks for one of
// its items (a jump to a problem, an undo's reveal).
export function drawEveryList(): void {
  window.dispatchEvent(new Event(DRAW_EVERY_LIST));
}

// How many items of a long list to draw: `first` at once, then `slice` more per task until
// all are drawn, so that opening a list of hundreds of heavy items never holds the page
// for long. Every item is in the page a few frames later (for drag-and-drop, the browser's
// find and revealing an item); once all were drawn, an item added later is drawn at once.
export function useDrawnInSlices(total: number, first: number, slice: number): number {
  const [drawn, setDrawn] = useState(first);
  const done = drawn === Infinity || drawn >= total;
  useEffect(() => {
    if (done) return;
    const timer = setTimeout(() => setDrawn((count) => (count + slice >= total ? Infinity : count + slice)), 0);
    const drawAll = () => flushSync(() => setDrawn(Infinity));
    window.addEventListener(DRAW_EVERY_LIST, drawAll);
    return () => {
      clearTimeout(timer);
      window.removeEventListener(DRAW_EVERY_LIST, drawAll);
    };
  }, [done, drawn, total, slice]);
  if (done && drawn !== Infinity) setDrawn(Infinity);
  return Math.min(drawn, total);
}
