import { create } from "zustand";
import type { ErrorReport } from "../ipc/error-report";

// What the page shows of a `start_triage` answer.
export type TriageResult =
  | { kind: "opened"; sessionDir: string }
  | { kind: "claude_missing"; sessionDir: string; promptFile: string }
  | { kind: "launch_failed"; sessionDir: string; promptFile: string; detail: string }
  | { kind: "session_failed"; detail: string };

// The diagnose dialog: whether it is open, the report that goes with it, and its form,
// kept here so that reopening the dialog above another one keeps what was typed.
export interface DiagnoseForm {
  // What the user typed; null until then, when the remembered inbox shows.
  typed: string | null;
  result: TriageResult | null;
}

interface DiagnoseDialogState {
  open: boolean;
  report: ErrorReport | null;
  form: DiagnoseForm;
  // Changes each time the dialog opens itself again above another layer.
  layer: number;
  show(report: ErrorReport | null): void;
  close(): void;
  setForm(form: DiagnoseForm): void;
  raise(): void;
}

const EMPTY_FORM: DiagnoseForm = { typed: null, result: null };

export const useDiagnoseDialogStore = create<DiagnoseDialogState>()((set) => ({
  open: false,
  report: null,
  form: EMPTY_FORM,
  layer: 0,
  show: (report) => set({ open: true, report, form: EMPTY_FORM }),
  close: () => set((state) => (state.open ? { open: false } : state)),
  setForm: (form) => set({ form }),
  raise: () => set((state) => ({ layer: state.layer + 1 })),
}));
