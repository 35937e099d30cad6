// The register of error texts on screen; its newest entry is the report the diagnose
// dialog starts from.
import { useEffect } from "react";
import { create } from "zustand";

export interface ErrorReport {
  message: string;
  details: string | null;
}

interface ProblemRegister {
  entries: { id: number; report: ErrorReport }[];
  register(id: number, report: ErrorReport): void;
  unregister(id: number): void;
}

export const useProblemRegister = create<ProblemRegister>()((set) => ({
  entries: [],
  register: (id, report) =>
    set((state) => ({ entries: [...state.entries.filter((entry) => entry.id !== id), { id, report }] })),
  unregister: (id) =>
    set((state) =>
      state.entries.some((entry) => entry.id === id) ? { entries: state.entries.filter((entry) => entry.id !== id) } : state,
    ),
}));

export function newestErrorReport(): ErrorReport | null {
  const entries = useProblemRegister.getState().entries;
  return entries.length === 0 ? null : entries[entries.length - 1].report;
}

let nextReportId = 0;

// Registers a report shown outside a view (a toast); answers its removal.
export function registerErrorReport(report: ErrorReport): () => void {
  const id = ++nextReportId;
  useProblemRegister.getState().register(id, report);
  return () => useProblemRegister.getState().unregister(id);
}

// Registers `message` while the calling view shows it (non-empty after trimming).
export function useErrorReport(message: string | null | undefined, details: string | null = null): void {
  useEffect(() => {
    if (!message || message.trim() === "") return;
    return registerErrorReport({ message, details });
  }, [message, details]);
}
