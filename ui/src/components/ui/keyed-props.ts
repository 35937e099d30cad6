import { useCallback, useLayoutEffect, useRef, useSyncExternalStore } from "react";

// Each item's props of a long list, kept outside React's props: the list's element stays
// the same while an item's props change, so a provider above the items (drag-and-drop's)
// neither draws again nor makes React look through every item for its listeners; only the
// items whose props changed draw again.
export class KeyedProps<P extends object> {
  private readonly props = new Map<number, P>();
  private readonly listeners = new Map<number, () => void>();
  private changed: number[] = [];

  get = (key: number): P | undefined => this.props.get(key);

  subscribe(key: number, listener: () => void): () => void {
    this.listeners.set(key, listener);
    return () => {
      if (this.listeners.get(key) === listener) this.listeners.delete(key);
    };
  }

  // Takes the props during the list's render, so that an item drawn in the same pass
  // reads its own; the items already drawn hear of theirs in `notify`.
  set(all: ReadonlyMap<number, P>): void {
    for (const [key, next] of all) {
      const previous = this.props.get(key);
      if (previous !== undefined && (previous === next || sameProps(previous, next))) continue;
      this.props.set(key, next);
      this.changed.push(key);
    }
    for (const key of this.props.keys()) if (!all.has(key)) this.props.delete(key);
  }

  notify(): void {
    const changed = this.changed;
    this.changed = [];
    for (const key of changed) this.listeners.get(key)?.();
  }
}

function sameProps(a: object, b: object): boolean {
  const keys = Object.keys(a);
  if (keys.length !== Object.keys(b).length) return false;
  return keys.every((key) => Object.is((a as Record<string, unknown>)[key], (b as Record<string, unknown>)[key]));
}

// The list's side: one store for its life, fed each render.
export function useKeyedProps<P extends object>(all: ReadonlyMap<number, P>): KeyedProps<P> {
  const store = useRef<KeyedProps<P> | null>(null);
  store.current ??= new KeyedProps<P>();
  store.current.set(all);
  const current = store.current;
  useLayoutEffect(() => current.notify());
  return current;
}

// An item's side: its props, drawn again when they change.
export function useItemProps<P extends object>(store: KeyedProps<P>, key: number): P | undefined {
  const subscribe = useCallback((listener: () => void) => store.subscribe(key, listener), [store, key]);
  const read = useCallback(() => store.get(key), [store, key]);
  return useSyncExternalStore(subscribe, read);
}
