// A scrolling list that draws only the items in and near its viewport, for lists that
// may hold thousands of entries. Items are measured once drawn, so they may differ in
// height. A focused item stays drawn while it is scrolled away, so Tab and the focus
// survive scrolling; sticky items (section headers) stay at the top while the user is
// inside their section. Items keep their keys across a reload of `items`, and with them
// the scroll position.
import { useCallback, useEffect, useMemo, useRef, type FocusEvent, type HTMLAttributes, type ReactNode } from "react";
import { defaultRangeExtractor, useVirtualizer, type Range } from "@tanstack/react-virtual";
import "./windowed-list.css";

export interface WindowedListProps<T> extends Omit<HTMLAttributes<HTMLDivElement>, "children"> {
  items: readonly T[];
  itemKey(item: T, index: number): string;
  // The height before the item is drawn and measured.
  estimateSize(item: T, index: number): number;
  renderItem(item: T, index: number): ReactNode;
  sticky?(item: T): boolean;
  // An index to keep scrolled into view (a list box's selection).
  activeIndex?: number;
  // Items drawn beyond each edge of the viewport.
  overscan?: number;
}

export function WindowedList<T>({
  items,
  itemKey,
  estimateSize,
  renderItem,
  sticky,
  activeIndex,
  overscan = 2,
  className,
  onScroll,
  onFocus,
  onBlur,
  ...rest
}: WindowedListProps<T>) {
  const scroller = useRef<HTMLDivElement | null>(null);
  const focusedKey = useRef<string | null>(null);
  const indexOfKey = useMemo(() => new Map(items.map((item, index) => [itemKey(item, index), index])), [items, itemKey]);
  const stickyIndexes = useMemo(
    () => (sticky ? items.flatMap((item, index) => (sticky(item) ? [index] : [])) : []),
    [items, sticky],
  );
  const activeSticky = useRef(-1);

  const rangeExtractor = useCallback(
    (range: Range) => {
      let stuck = -1;
      for (const index of stickyIndexes) {
        if (index > range.startIndex) break;
        stuck = index;
      }
      activeSticky.current = stuck;
      const drawn = new Set(defaultRangeExtractor(range));
      if (stuck >= 0) drawn.add(stuck);
      const focused = focusedKey.current === null ? undefined : indexOfKey.get(focusedKey.current);
      if (focused !== undefined) drawn.add(focused);
      // Document order is the order Tab follows.
      return [...drawn].sort((a, b) => a - b);
    },
    [stickyIndexes, indexOfKey],
  );

  const virtualizer = useVirtualizer({
    count: items.length,
    getScrollElement: () => scroller.current,
    estimateSize: (index) => estimateSize(items[index], index),
    getItemKey: (index) => itemKey(items[index], index),
    rangeExtractor,
    overscan,
  });

  useEffect(() => {
    if (activeIndex !== undefined && activeIndex >= 0 && activeIndex < items.length) virtualizer.scrollToIndex(activeIndex);
  }, [activeIndex, items.length, virtualizer]);

  const keyOfTarget = (event: FocusEvent<HTMLDivElement>) => {
    const index = (event.target as Element).closest("[data-index]")?.getAttribute("data-index");
    return index == null ? null : itemKey(items[Number(index)], Number(index));
  };

  return (
    <div
      {...rest}
      ref={scroller}
      className={className ? `vlx-windowed-list ${className}` : "vlx-windowed-list"}
      onScroll={(event) => {
        // Items drawn by scrolling show at once: their entry animation is for the first draw.
        event.currentTarget.dataset.scrolled = "";
        onScroll?.(event);
      }}
      onFocus={(event) => {
        focusedKey.current = keyOfTarget(event);
        onFocus?.(event);
      }}
      onBlur={(event) => {
        if (!event.currentTarget.contains(event.relatedTarget as Node | null)) focusedKey.current = null;
        onBlur?.(event);
      }}
    >
      <div className="vlx-windowed-list-inner" style={{ height: virtualizer.getTotalSize() }}>
        {virtualizer.getVirtualItems().map((row) => {
          const stuck = row.index === activeSticky.current;
          return (
            <div
              key={row.key}
              ref={virtualizer.measureElement}
              data-index={row.index}
              className="vlx-windowed-item"
              data-sticky={stuck || undefined}
              style={stuck ? undefined : { transform: `translateY(${row.start}px)` }}
            >
              {renderItem(items[row.index], row.index)}
            </div>
          );
        })}
      </div>
    </div>
  );
}

// For a list of rows of one height that shows at most `visible` of them before it scrolls:
// the rows' estimate and the list's height.
export function fixedRows(rowPx: number, visible: number) {
  const estimateSize = () => rowPx;
  return { estimateSize, style: { maxHeight: visible * rowPx } };
}
