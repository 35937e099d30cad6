// A scrolling list of paths that draws only the rows in view: a repository can publish
// thousands of outputs.
import { useState, type ReactNode } from "react";

export const PATH_ROW_PX = 18;
const VISIBLE_PX = 192;
const OVERSCAN = 8;

export function visibleRange(scrollTop: number, count: number): [number, number] {
  const first = Math.max(0, Math.floor(scrollTop / PATH_ROW_PX) - OVERSCAN);
  const last = Math.min(count, Math.ceil((scrollTop + VISIBLE_PX) / PATH_ROW_PX) + OVERSCAN);
  return [first, last];
}

export function WindowedPaths({ paths, after }: { paths: readonly string[]; after?: ReactNode }) {
  const [scrollTop, setScrollTop] = useState(0);
  const [first, last] = visibleRange(scrollTop, paths.length);
  return (
    <div className="vlx-target-paths" style={{ maxHeight: VISIBLE_PX }} onScroll={(event) => setScrollTop(event.currentTarget.scrollTop)}>
      <ul style={{ paddingTop: first * PATH_ROW_PX, paddingBottom: (paths.length - last) * PATH_ROW_PX }}>
        {paths.slice(first, last).map((path) => (
          <li key={path} style={{ height: PATH_ROW_PX }}>
            {path}
          </li>
        ))}
      </ul>
      {after}
    </div>
  );
}
