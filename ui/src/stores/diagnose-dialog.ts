import { create } from "zustand";
import type { ErrorReport } from "../ipc/error-report";

// The diagnose dialog's state. Declared here for the shortcuts, which stand aside while
// it is open; the dialog and its button come with the diagnose view.
interface DiagnoseDialogState {
  open: boolean;
  report: ErrorReport | null;
}

export const useDiagnoseDialogStore = create<DiagnoseDialogState>()(() => ({ open: false, report: null }));
