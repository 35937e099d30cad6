// The checkbox lists' selection: a plain click toggles an item and makes it the anchor; a
// Shift+Click sets every item from the anchor to the clicked one to the anchor's current
// state (selected without an anchor, the first item then counting as the anchor).
export interface RangeSelection {
  selected: ReadonlySet<string>;
  anchor: string | null;
}

export function clickItem(state: RangeSelection, order: readonly string[], item: string, shift: boolean): RangeSelection {
  if (!shift) {
    const selected = new Set(state.selected);
    if (!selected.delete(item)) selected.add(item);
    return { selected, anchor: item };
  }
  const anchorIndex = state.anchor === null ? 0 : order.indexOf(state.anchor);
  const target = order.indexOf(item);
  if (target === -1) return state;
  const from = anchorIndex === -1 ? 0 : anchorIndex;
  const on = state.anchor === null || anchorIndex === -1 ? true : state.selected.has(state.anchor);
  const selected = new Set(state.selected);
  for (let index = Math.min(from, target); index <= Math.max(from, target); index += 1) {
    if (on) selected.add(order[index]);
    else selected.delete(order[index]);
  }
  return { selected, anchor: state.anchor };
}

// "Select all" when not all are selected, else "Deselect all".
export function toggleAll(state: RangeSelection, order: readonly string[]): RangeSelection {
  const all = order.length > 0 && order.every((item) => state.selected.has(item));
  return { selected: all ? new Set() : new Set(order), anchor: state.anchor };
}
