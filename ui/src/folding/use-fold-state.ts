// The fold state of one preview: which of its sections are collapsed. Keys come from the
// body as it stood 200 ms after its last change, and none before the first paint, as the
// preview's; the state is never stored.
import { useCallback, useEffect, useMemo, useState } from "react";
import { usePainted } from "../frame/after-paint";
import { usePreviewFoldKeys } from "../preview/preview-source";

const DEBOUNCE_MS = 200;

export interface FoldState {
  collapsed: ReadonlySet<string>;
  toggle(key: string): void;
  expand(key: string): void;
  collapseAll(): void;
  expandAll(): void;
  foldableCount: number;
  allCollapsed: boolean;
}

function useDebounced<T>(value: T, delayMs: number): T {
  const [settled, setSettled] = useState(value);
  useEffect(() => {
    const timer = setTimeout(() => setSettled(value), delayMs);
    return () => clearTimeout(timer);
  }, [value, delayMs]);
  return settled;
}

// Where a view of several texts keeps each one's collapsed set.
export interface FoldStore {
  collapsed: ReadonlySet<string>;
  update(change: (current: ReadonlySet<string>) => ReadonlySet<string>): void;
}

const NO_KEYS: string[] = [];

// `keysOf` names the text's foldable sections; without it they are the markdown preview's,
// from the preview's own parse.
export function useFoldState(body: string, store?: FoldStore, keysOf?: (body: string) => string[]): FoldState {
  const settled = useDebounced(body, DEBOUNCE_MS);
  const painted = usePainted();
  const previewKeys = usePreviewFoldKeys(painted && !keysOf ? settled : null);
  const ownKeys = useMemo(() => (painted && keysOf ? keysOf(settled) : NO_KEYS), [painted, settled, keysOf]);
  const keys = keysOf ? ownKeys : previewKeys;
  // Keys of sections that went away stay in the set and do nothing.
  const [own, setOwn] = useState<ReadonlySet<string>>(() => new Set());
  const collapsed = store?.collapsed ?? own;
  const setCollapsed = store?.update ?? setOwn;

  const toggle = useCallback((key: string) => {
    setCollapsed((current) => {
      const next = new Set(current);
      if (!next.delete(key)) next.add(key);
      return next;
    });
  }, [setCollapsed]);
  const expand = useCallback((key: string) => {
    setCollapsed((current) => {
      if (!current.has(key)) return current;
      const next = new Set(current);
      next.delete(key);
      return next;
    });
  }, [setCollapsed]);
  const collapseAll = useCallback(() => setCollapsed((current) => new Set([...current, ...keys])), [keys, setCollapsed]);
  const expandAll = useCallback(() => setCollapsed(() => new Set()), [setCollapsed]);

  // One object while nothing changes: the preview's sections read it from a context, and a
  // new one on every keystroke would draw them all again.
  return useMemo(
    () => ({
      collapsed,
      toggle,
      expand,
      collapseAll,
      expandAll,
      foldableCount: keys.length,
      allCollapsed: keys.length > 0 && keys.every((key) => collapsed.has(key)),
    }),
    [collapsed, toggle, expand, collapseAll, expandAll, keys],
  );
}
