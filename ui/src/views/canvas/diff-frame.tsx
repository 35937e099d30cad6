// The dialog every comparison of the application opens in: as wide as the window allows
// and most of its height, the diff taking what the title, notes and buttons leave, so
// both sides, the change and the buttons stay in view.
import type { ReactNode } from "react";
import { Dialog } from "../../components/ui/dialog";
import "./canvas.css";

interface DiffFrameProps {
  title: ReactNode;
  description?: ReactNode;
  // Escape, the close button and an outside click.
  onClose(): void;
  // The diff, or what shows while it loads or failed.
  children: ReactNode;
  // Shown between the diff and the buttons.
  notes?: ReactNode;
  footer: ReactNode;
  className?: string;
}

export function DiffFrame({ title, description, onClose, children, notes, footer, className }: DiffFrameProps) {
  return (
    <Dialog
      open
      onOpenChange={(open) => !open && onClose()}
      title={title}
      description={description}
      className={className === undefined ? "vlx-diff-frame" : `vlx-diff-frame ${className}`}
    >
      <div className="vlx-diff-frame-body">{children}</div>
      {notes}
      <div className="vlx-dialog-footer">{footer}</div>
    </Dialog>
  );
}
