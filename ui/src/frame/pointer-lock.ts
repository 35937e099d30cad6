// Whether a modal dialog has locked the page: the dialog primitives switch off the
// body's pointer events while one is open. One observer of the body's style serves
// every reader (the toasts, the bulk-change notice).
import { useSyncExternalStore } from "react";

type Listener = (locked: boolean) => void;

const listeners = new Set<Listener>();
let observer: MutationObserver | null = null;
let locked = false;

function read(): boolean {
  return typeof document !== "undefined" && document.body?.style.pointerEvents === "none";
}

function observe(): void {
  if (observer || typeof MutationObserver === "undefined" || !document.body) return;
  locked = read();
  observer = new MutationObserver(() => {
    const now = read();
    if (now === locked) return;
    locked = now;
    for (const listener of [...listeners]) listener(now);
  });
  observer.observe(document.body, { attributes: true, attributeFilter: ["style"] });
}

export const pointerLockedByModal = {
  current(): boolean {
    observe();
    return observer ? locked : read();
  },
  subscribe(listener: Listener): () => void {
    observe();
    listeners.add(listener);
    return () => listeners.delete(listener);
  },
};

export function usePointerLockedByModal(): boolean {
  return useSyncExternalStore(
    (changed) => pointerLockedByModal.subscribe(() => changed()),
    () => pointerLockedByModal.current(),
    () => false,
  );
}
