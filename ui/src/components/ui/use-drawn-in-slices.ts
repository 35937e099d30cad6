import { useEffect, useState } from "react";
import { flushSync } from "react-dom";

const DRAW_EVERY_LIST = "vlx-draw-every-list";

// Asks for `run` to draw the next slice and answers its cancel.
export type SliceScheduler = (run: () => void) => () => void;

// A slice is a task of its own, so that input and painting go between two slices.
const inATask: SliceScheduler = (run) => {
  const timer = setTimeout(run, 0);
  return () => clearTimeout(timer);
};
let scheduler: SliceScheduler = inATask;

// Where every drawing in slices asks for its next one. The component tests put their own
// in (none: a task each again), and draw the slices when they choose.
export function nextSlice(run: () => void): () => void {
  return scheduler(run);
}

export function setSliceScheduler(next: SliceScheduler | null): void {
  scheduler = next ?? inATask;
}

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
    const cancel = nextSlice(() => setDrawn((count) => (count + slice >= total ? Infinity : count + slice)));
    const drawAll = () => flushSync(() => setDrawn(Infinity));
    window.addEventListener(DRAW_EVERY_LIST, drawAll);
    return () => {
      cancel();
      window.removeEventListener(DRAW_EVERY_LIST, drawAll);
    };
  }, [done, drawn, total, slice]);
  if (done && drawn !== Infinity) setDrawn(Infinity);
  return Math.min(drawn, total);
}
