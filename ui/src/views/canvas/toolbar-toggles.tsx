// The small toolbar buttons every editor shares: the focus toggle, the fold-all toggle and
// a button with a red count badge.
import type { ReactNode } from "react";
import { ChevronsDownUp, ChevronsUpDown, Maximize2, Minimize2 } from "lucide-react";

export function FocusToggle({ focused, label, onToggle }: { focused: boolean; label: string; onToggle(): void }) {
  return (
    <button type="button" className="vlx-button" data-variant="outline" data-size="icon-xs" aria-pressed={focused} aria-label={label} title={label} onClick={onToggle}>
      {focused ? <Minimize2 aria-hidden="true" /> : <Maximize2 aria-hidden="true" />}
    </button>
  );
}

interface CollapseAllProps {
  collapsed: boolean;
  label: string;
  onToggle(): void;
  disabled?: boolean;
  ghost?: boolean;
}

export function CollapseAllToggle({ collapsed, label, onToggle, disabled = false, ghost = false }: CollapseAllProps) {
  return (
    <button
      type="button"
      className="vlx-button"
      data-variant={ghost ? "ghost" : "outline"}
      data-size="icon-xs"
      aria-pressed={collapsed}
      aria-label={label}
      title={label}
      disabled={disabled}
      onClick={onToggle}
    >
      {collapsed ? <ChevronsUpDown aria-hidden="true" /> : <ChevronsDownUp aria-hidden="true" />}
    </button>
  );
}

export function BadgeButton({ label, count, icon, onClick }: { label: string; count: number; icon: ReactNode; onClick(): void }) {
  return (
    <button type="button" className="vlx-button vlx-badge-button" data-variant="outline" data-size="icon-xs" aria-label={label} title={label} onClick={onClick}>
      {icon}
      {count > 0 && <span className="vlx-count-badge">{count}</span>}
    </button>
  );
}
