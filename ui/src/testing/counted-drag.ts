// The drag library with its two hooks counted, for tests that check what a keystroke or a
// drag draws: each draw of a draggable or a drop target notes its id. Given to `vi.mock`
// of "@dnd-kit/core" from inside its factory (factories run before the test's imports).
import type * as DragLibrary from "@dnd-kit/core";

export interface DragDraws {
  draggables: string[];
  targets: string[];
}

export function countedDragLibrary(real: typeof DragLibrary, draws: DragDraws): typeof DragLibrary {
  return {
    ...real,
    useDraggable: (args) => {
      draws.draggables.push(String(args.id));
      return real.useDraggable(args);
    },
    useDroppable: (args) => {
      draws.targets.push(String(args.id));
      return real.useDroppable(args);
    },
  };
}
