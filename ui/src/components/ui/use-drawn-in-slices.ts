import { useEffect, useState } from "react";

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
    return () => clearTimeout(timer);
  }, [done, drawn, total, slice]);
  if (done && drawn !== Infinity) setDrawn(Infinity);
  return Math.min(drawn, total);
}
