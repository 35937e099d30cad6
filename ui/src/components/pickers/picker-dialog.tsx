// The frame both pickers share: a modal dialog with the title in its header bar, the
// picker's content and a hint line at the bottom. Escape and an outside click close it.
import type { ReactNode } from "react";
import { Dialog } from "../ui/dialog";
import "./pickers.css";

export function PickerDialog({ title, hint, onClose, children }: { title: ReactNode; hint: ReactNode; onClose(): void; children: ReactNode }) {
  return (
    <Dialog open onOpenChange={(open) => !open && onClose()} title={title} className="vlx-picker-dialog">
      <div className="vlx-picker-body">{children}</div>
      <p className="vlx-picker-hint">{hint}</p>
    </Dialog>
  );
}
