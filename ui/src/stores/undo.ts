// The page's undo history of structural edits: the mounted prompt or flow editor records
// into it, the header buttons and the keys undo and redo from it.
import { create } from "zustand";
import { toast } from "sonner";
import { currentLanguage } from "../catalogue/language-store";
import { translate } from "../catalogue/translate";

export type UndoZone = "body" | "inputs" | "preview";

export interface UndoEntry {
  // Already translated: the toasts show it as it is.
  label: string;
  undo(): void;
  redo(): void;
  zone?: UndoZone;
  reveal?: string[];
  coalesceKey?: string;
  at: number;
  // A token insertion's block text right after its newest step, so that the block's own
  // keys go to the history only while nothing was typed since.
  stepText?: { blockId: number; text: string };
}

export type Direction = "undo" | "redo";

export const MAX_ENTRIES = 50;
export const COALESCE_MS = 1_500;
export const UNDO_TOAST_MS = 2_600;

interface UndoState {
  past: UndoEntry[];
  future: UndoEntry[];
  onExecuted: ((entry: UndoEntry, direction: Direction) => void) | null;
  record(entry: Omit<UndoEntry, "at">, now?: number): void;
  undo(): UndoEntry | undefined;
  redo(): UndoEntry | undefined;
  clear(): void;
  setOnExecuted(callback: ((entry: UndoEntry, direction: Direction) => void) | null): void;
}

export const useUndoStore = create<UndoState>()((set, get) => ({
  past: [],
  future: [],
  onExecuted: null,
  record(entry, now = Date.now()) {
    const past = get().past;
    const last = past.at(-1);
    // A burst of one key is one step: its undo goes back to before the burst.
    if (entry.coalesceKey !== undefined && last?.coalesceKey === entry.coalesceKey && now - last.at < COALESCE_MS) {
      set({ past: [...past.slice(0, -1), { ...entry, undo: last.undo, at: now }], future: [] });
      return;
    }
    const next = [...past, { ...entry, at: now }];
    set({ past: next.length > MAX_ENTRIES ? next.slice(next.length - MAX_ENTRIES) : next, future: [] });
  },
  undo() {
    const { past, future, onExecuted } = get();
    const entry = past.at(-1);
    if (!entry) return undefined;
    set({ past: past.slice(0, -1), future: [...future, entry] });
    entry.undo();
    onExecuted?.(entry, "undo");
    return entry;
  },
  redo() {
    const { past, future, onExecuted } = get();
    const entry = future.at(-1);
    if (!entry) return undefined;
    set({ future: future.slice(0, -1), past: [...past, entry] });
    entry.redo();
    onExecuted?.(entry, "redo");
    return entry;
  },
  clear: () => set({ past: [], future: [] }),
  setOnExecuted: (callback) => set({ onExecuted: callback }),
}));

// Undo or redo with its notice; answers whether a step ran.
export function undoWithFeedback(redo: boolean): boolean {
  const store = useUndoStore.getState();
  const entry = redo ? store.redo() : store.undo();
  if (!entry) return false;
  toast.message(translate(currentLanguage(), redo ? "undo.redone" : "undo.undone", { label: entry.label }), { duration: UNDO_TOAST_MS });
  return true;
}

// The block's own keys reach the history only for the newest step of a token insertion
// into this block, while its text is still as that step left it.
export function ownsBlockKey(blockId: number, content: string, direction: Direction): boolean {
  const { past, future } = useUndoStore.getState();
  const entry = direction === "undo" ? past.at(-1) : future.at(-1);
  return (
    entry?.coalesceKey?.startsWith(`tok:${blockId}:`) === true &&
    entry.stepText?.blockId === blockId &&
    entry.stepText.text === content
  );
}
