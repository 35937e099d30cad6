// An inline confirmation in place of the control that asked for it: a title, what the
// action loses, and a confirm that stays disabled while the action runs.
import type { ReactNode } from "react";
import { Loader2 } from "lucide-react";
import { useTranslator } from "../../catalogue/use-translator";
import "./inline-confirm-panel.css";

export interface InlineConfirmPanelProps {
  open: boolean;
  title: ReactNode;
  description?: ReactNode;
  // Shown as a monospace list.
  losses?: readonly string[];
  cancelLabel?: string;
  confirmLabel: string;
  confirming: boolean;
  confirmingLabel?: string;
  icon?: ReactNode;
  // A strip above the canvas rather than a block of a page.
  strip?: boolean;
  onCancel(): void;
  onConfirm(): void;
}

export function InlineConfirmPanel(props: InlineConfirmPanelProps) {
  const t = useTranslator();
  if (!props.open) return null;
  return (
    <div className="vlx-inline-confirm" data-strip={props.strip ? "" : undefined} data-tone="destructive" role="alert">
      <div className="vlx-inline-confirm-text">
        {props.icon}
        <span className="vlx-inline-confirm-title">{props.title}</span>
        {props.description !== undefined && <span className="vlx-inline-confirm-description">{props.description}</span>}
        {props.losses !== undefined && props.losses.length > 0 && (
          <ul className="vlx-inline-confirm-losses">
            {props.losses.map((loss) => (
              <li key={loss}>{loss}</li>
            ))}
          </ul>
        )}
      </div>
      <div className="vlx-inline-confirm-buttons">
        <button type="button" className="vlx-button" data-variant="outline" data-size="xs" disabled={props.confirming} onClick={props.onCancel}>
          {props.cancelLabel ?? t("common.cancel")}
        </button>
        <button type="button" className="vlx-button" data-variant="destructive" data-size="xs" disabled={props.confirming} onClick={props.onConfirm}>
          {props.confirming && <Loader2 className="animate-spin" aria-hidden="true" />}
          {props.confirming ? (props.confirmingLabel ?? t("pr.working")) : props.confirmLabel}
        </button>
      </div>
    </div>
  );
}
