// A scrolling list of fixed-height rows that draws only the rows in view; the lists of
// found clones and of contexts can hold thousands.
import { useState, type ReactNode } from "react";

const OVERSCAN = 6;

export function windowOf(scrollTop: number, count: number, rowPx: number, viewPx: number): [number, number] {
  const first = Math.max(0, Math.floor(scrollTop / rowPx) - OVERSCAN);
  const last = Math.min(count, Math.ceil((scrollTop + viewPx) / rowPx) + OVERSCAN);
  return [first, last];
}

interface WindowedRowsProps<T> {
  items: readonly T[];
  rowPx: number;
  viewPx: number;
  className?: string;
  label?: string;
  render(item: T, index: number): ReactNode;
}

export function WindowedRows<T>({ items, rowPx, viewPx, className, label, render }: WindowedRowsProps<T>) {
  const [scrollTop, setScrollTop] = useState(0);
  const [first, last] = windowOf(scrollTop, items.length, rowPx, viewPx);
  return (
    <div className={className} style={{ maxHeight: viewPx, overflowY: "auto" }} onScroll={(event) => setScrollTop(event.currentTarget.scrollTop)}>
      <ul aria-label={label} style={{ paddingTop: first * rowPx, paddingBottom: (items.length - last) * rowPx, margin: 0, listStyle: "none" }}>
        {items.slice(first, last).map((item, offset) => (
          <li key={first + offset} style={{ height: rowPx }}>
            {render(item, first + offset)}
          </li>
        ))}
      </ul>
    </div>
  );
}
