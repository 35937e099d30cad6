// The shared dialog primitives: a centred panel over a half-transparent overlay. While
// the workspace waits for the hosting account to be confirmed, every dialog but those
// allowed during the access check stays mounted and hidden.
import type { ReactNode, RefObject } from "react";
import * as AlertDialogPrimitive from "@radix-ui/react-alert-dialog";
import * as DialogPrimitive from "@radix-ui/react-dialog";
import { useDataFolderStatusStore } from "../../stores/data-folder-status";
import { useRepositorySessionStore } from "../../stores/repository-session";
import { useTranslator } from "../../catalogue/use-translator";

// Toasts, the clear-all pill and the titlebar's layers are no outside of a dialog.
export const OUTSIDE_EXEMPT = "[data-sonner-toaster], .vlx-clear-toasts, [data-vlx-titlebar-layer]";

function keepOpenFor(event: { target: EventTarget | null; preventDefault(): void }): void {
  if (event.target instanceof Element && event.target.closest(OUTSIDE_EXEMPT)) event.preventDefault();
}

function useHiddenByAccessCheck(allowed: boolean): boolean {
  const workspace = useDataFolderStatusStore((state) => state.valid);
  const confirmed = useRepositorySessionStore((state) => state.authProbeComplete && state.patValid);
  return !allowed && workspace && !confirmed;
}

interface DialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  title: ReactNode;
  description?: ReactNode;
  children?: ReactNode;
  allowedDuringAccessCheck?: boolean;
  // False: neither Escape nor an outside click closes it, and it has no close button.
  dismissible?: boolean;
  className?: string;
  // The close button's name, "Close" unless the dialog names what it closes.
  closeLabel?: string;
}

function refuse(event: { preventDefault(): void }): void {
  event.preventDefault();
}

export function Dialog({
  open,
  onOpenChange,
  title,
  description,
  children,
  allowedDuringAccessCheck = false,
  dismissible = true,
  className,
  closeLabel,
}: DialogProps) {
  const t = useTranslator();
  const hidden = useHiddenByAccessCheck(allowedDuringAccessCheck);
  return (
    <DialogPrimitive.Root open={open} onOpenChange={onOpenChange}>
      <DialogPrimitive.Portal>
        <DialogPrimitive.Overlay className="vlx-dialog-overlay" hidden={hidden} />
        <DialogPrimitive.Content
          className={className === undefined ? "vlx-dialog" : `vlx-dialog ${className}`}
          hidden={hidden}
          onEscapeKeyDown={dismissible ? undefined : refuse}
          onPointerDownOutside={dismissible ? keepOpenFor : refuse}
          onInteractOutside={dismissible ? keepOpenFor : refuse}
          aria-describedby={description === undefined ? undefined : "vlx-dialog-description"}
        >
          <div className="vlx-dialog-header">
            <DialogPrimitive.Title className="vlx-dialog-title">{title}</DialogPrimitive.Title>
            {description !== undefined && (
              <DialogPrimitive.Description id="vlx-dialog-description" className="vlx-dialog-description">
                {description}
              </DialogPrimitive.Description>
            )}
          </div>
          {children}
          {dismissible && (
            <DialogPrimitive.Close className="vlx-dialog-close" aria-label={closeLabel ?? t("common.close")}>
              <span aria-hidden="true">&#x2715;</span>
            </DialogPrimitive.Close>
          )}
        </DialogPrimitive.Content>
      </DialogPrimitive.Portal>
    </DialogPrimitive.Root>
  );
}

interface AlertDialogProps {
  open: boolean;
  // Escape and the dialog's own closing; the buttons decide the rest.
  onDismiss(): void;
  title: ReactNode;
  description: ReactNode;
  // Shown between the description and the footer.
  body?: ReactNode;
  // The footer's buttons.
  children: ReactNode;
  allowedDuringAccessCheck?: boolean;
  // The button that has the focus when the dialog opens (else the first).
  initialFocus?: RefObject<HTMLElement | null>;
  className?: string;
}

export function AlertDialog({
  open,
  onDismiss,
  title,
  description,
  body,
  children,
  allowedDuringAccessCheck = false,
  initialFocus,
  className,
}: AlertDialogProps) {
  const hidden = useHiddenByAccessCheck(allowedDuringAccessCheck);
  return (
    <AlertDialogPrimitive.Root open={open} onOpenChange={(next) => !next && onDismiss()}>
      <AlertDialogPrimitive.Portal>
        <AlertDialogPrimitive.Overlay className="vlx-dialog-overlay" hidden={hidden} />
        <AlertDialogPrimitive.Content
          className={className === undefined ? "vlx-dialog" : `vlx-dialog ${className}`}
          hidden={hidden}
          onOpenAutoFocus={(event) => {
            if (!initialFocus?.current) return;
            event.preventDefault();
            initialFocus.current.focus();
          }}
        >
          <div className="vlx-dialog-header">
            <AlertDialogPrimitive.Title className="vlx-dialog-title">{title}</AlertDialogPrimitive.Title>
            <AlertDialogPrimitive.Description className="vlx-dialog-description">{description}</AlertDialogPrimitive.Description>
          </div>
          {body}
          <div className="vlx-dialog-footer">{children}</div>
        </AlertDialogPrimitive.Content>
      </AlertDialogPrimitive.Portal>
    </AlertDialogPrimitive.Root>
  );
}

export const AlertDialogCancel = AlertDialogPrimitive.Cancel;
export const AlertDialogAction = AlertDialogPrimitive.Action;
