// The slices of the drawings in slices, held until a test draws them: the test then
// waits on no task timing of the machine's, only on what it draws.
import { act, waitFor } from "@testing-library/react";
import { setSliceScheduler } from "../components/ui/use-drawn-in-slices";

export interface HeldSlices {
  // Draws the slices asked for, and those they ask for in turn, until none is left.
  drawAll(): Promise<void>;
  // Waits until something has been drawn to slice (a parse answered), draws every slice,
  // then checks: `check` holds once all of it is drawn.
  drawnUntil(check: () => void, options?: { timeout?: number }): Promise<void>;
}

// Holds the slices from now on; `install` is the scheduler's setter of the module the
// drawing uses (a test that resets its modules passes the fresh one's).
export function holdSlices(install: typeof setSliceScheduler = setSliceScheduler): HeldSlices {
  let queue: { run: () => void; cancelled: boolean }[] = [];
  install((run) => {
    const entry = { run, cancelled: false };
    queue.push(entry);
    return () => void (entry.cancelled = true);
  });
  const waiting = () => queue.some((entry) => !entry.cancelled);
  const held: HeldSlices = {
    async drawAll() {
      while (waiting()) {
        const ready = queue.filter((entry) => !entry.cancelled);
        queue = [];
        await act(async () => ready.forEach((entry) => entry.run()));
      }
    },
    async drawnUntil(check, options) {
      await waitFor(() => {
        if (!waiting()) check();
      }, options);
      await held.drawAll();
      check();
    },
  };
  return held;
}

// Slices in a task each again.
export function releaseSlices(install: typeof setSliceScheduler = setSliceScheduler): void {
  install(null);
}
