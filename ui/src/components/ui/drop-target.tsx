import { useLayoutEffect, type RefObject } from "react";
import { useDroppable, type Data } from "@dnd-kit/core";

// Makes `node` a drop target while drawn and marks it with `attribute` while a drag is over
// it. Drawn only during a drag: each target that registers redraws everything under the
// drag-and-drop context, and a long list that registered its targets as it was drawn in
// slices redrew every drawn item with each slice.
export function DropTarget({ id, data, node, attribute }: { id: string; data: Data; node: RefObject<HTMLElement | null>; attribute: string }) {
  const { setNodeRef, isOver } = useDroppable({ id, data });
  useLayoutEffect(() => {
    setNodeRef(node.current);
    return () => setNodeRef(null);
  }, [setNodeRef, node]);
  useLayoutEffect(() => {
    const element = node.current;
    element?.toggleAttribute(attribute, isOver);
    return () => element?.removeAttribute(attribute);
  }, [isOver, node, attribute]);
  return null;
}
