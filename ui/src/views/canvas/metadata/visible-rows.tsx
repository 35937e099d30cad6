// A scrolling list that mounts only the rows in view, for lists that can hold thousands.
import { useState, type ReactNode } from "react";

const ROW_PX = 28;
const OVERSCAN = 4;

interface VisibleRowsProps<T> {
  items: readonly T[];
  // Rows shown at most without scrolling.
  maxRows?: number;
  className?: string;
  label?: string;
  role?: string;
  renderRow(item: T, index: number): ReactNode;
}

export function VisibleRows<T>({ items, maxRows = 8, className = "", label, role = "list", renderRow }: VisibleRowsProps<T>) {
  const [scrollTop, setScrollTop] = useState(0);
  const first = Math.max(0, Math.floor(scrollTop / ROW_PX) - OVERSCAN);
  const last = Math.min(items.length, Math.ceil(scrollTop / ROW_PX) + maxRows + OVERSCAN);
  return (
    <div
      className={`vlx-visible-rows ${className}`}
      role={role}
      aria-label={label}
      style={{ maxHeight: maxRows * ROW_PX }}
      onScroll={(event) => setScrollTop(event.currentTarget.scrollTop)}
    >
      <div style={{ height: items.length * ROW_PX, position: "relative" }}>
        {items.slice(first, last).map((item, offset) => (
          <div key={first + offset} className="vlx-visible-row" style={{ position: "absolute", top: (first + offset) * ROW_PX, height: ROW_PX, left: 0, right: 0 }}>
            {renderRow(item, first + offset)}
          </div>
        ))}
      </div>
    </div>
  );
}
