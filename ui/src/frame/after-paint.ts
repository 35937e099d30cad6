// Work that waits for the browser's next paint: a long preview drawn in the same task as
// its editor would hold the editor's first frame back by as long as the preview takes.
import { startTransition, useEffect, useState } from "react";

// Calls `callback` in a task after the next frame is painted; answers the cancel.
export function afterNextPaint(callback: () => void): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const frame = requestAnimationFrame(() => {
    timer = setTimeout(callback, 0);
  });
  return () => {
    cancelAnimationFrame(frame);
    clearTimeout(timer);
  };
}

// Calls `callback` when the page is next idle, or after `timeoutMs` if given and never
// idle before; answers the cancel.
export function whenIdle(callback: () => void, timeoutMs?: number): () => void {
  if (typeof requestIdleCallback !== "function") {
    const timer = setTimeout(callback, 0);
    return () => clearTimeout(timer);
  }
  const idle = requestIdleCallback(callback, timeoutMs === undefined ? undefined : { timeout: timeoutMs });
  return () => cancelIdleCallback(idle);
}

// False until the frame that mounted the component has been painted. The render that
// follows is a transition, so keystrokes meanwhile go first.
export function usePainted(): boolean {
  const [painted, setPainted] = useState(false);
  useEffect(() => afterNextPaint(() => startTransition(() => setPainted(true))), []);
  return painted;
}
