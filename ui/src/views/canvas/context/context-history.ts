// The context editor's own history of structural changes, apart from the page's: each
// entry restores the rows as they were before or after it.
import type { ValueRow } from "./context-document";

export const HISTORY_LIMIT = 50;

export interface HistoryEntry {
  label: string;
  rowId: number | null;
  before: readonly ValueRow[];
  after: readonly ValueRow[];
}

export interface History {
  past: readonly HistoryEntry[];
  future: readonly HistoryEntry[];
}

export const EMPTY_HISTORY: History = { past: [], future: [] };

export function pushEntry(history: History, entry: HistoryEntry): History {
  const past = [...history.past, entry];
  return { past: past.length > HISTORY_LIMIT ? past.slice(past.length - HISTORY_LIMIT) : past, future: [] };
}

// The entry applied and the history after it; null when there is none to apply.
export function stepHistory(history: History, redo: boolean): { history: History; entry: HistoryEntry; rows: readonly ValueRow[] } | null {
  const from = redo ? history.future : history.past;
  const entry = from.at(-1);
  if (!entry) return null;
  const rest = from.slice(0, -1);
  return redo
    ? { history: { past: [...history.past, entry], future: rest }, entry, rows: entry.after }
    : { history: { past: rest, future: [...history.future, entry] }, entry, rows: entry.before };
}
