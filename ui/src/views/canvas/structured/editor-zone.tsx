// A collapsible zone of a structured editor: its header with a count and a problems
// badge, its actions, and a scroll container below.
import type { ReactNode } from "react";
import { ChevronDown, ChevronRight, CircleAlert, TriangleAlert } from "lucide-react";

export function ZoneCountBadge({ errors, warnings }: { errors: number; warnings: number }) {
  if (errors > 0) {
    return (
      <span className="vlx-zone-badge" data-tone="destructive">
        <CircleAlert aria-hidden="true" />
        {errors}
      </span>
    );
  }
  if (warnings > 0) {
    return (
      <span className="vlx-zone-badge" data-tone="warning">
        <TriangleAlert aria-hidden="true" />
        {warnings}
      </span>
    );
  }
  return null;
}

interface EditorZoneProps {
  title: string;
  count: ReactNode;
  errors: number;
  warnings: number;
  open: boolean;
  onToggle(): void;
  actions?: ReactNode;
  // The zone's share of the editor's height; 0: only as high as what it shows.
  grow?: number;
  children: ReactNode;
}

export function EditorZone({ title, count, errors, warnings, open, onToggle, actions, grow = 1, children }: EditorZoneProps) {
  return (
    <section className="vlx-zone" data-open={open || undefined} style={{ flex: !open ? "none" : grow === 0 ? "0 1 auto" : `${grow} 1 0` }} aria-label={title}>
      <header className="vlx-zone-header" onClick={onToggle}>
        <button type="button" className="vlx-zone-toggle" aria-expanded={open} onClick={(event) => (event.stopPropagation(), onToggle())}>
          {open ? <ChevronDown aria-hidden="true" /> : <ChevronRight aria-hidden="true" />}
          <span className="vlx-zone-title">{title}</span>
        </button>
        <span className="vlx-zone-count">{count}</span>
        <ZoneCountBadge errors={errors} warnings={warnings} />
        {actions && (
          <span className="vlx-zone-actions" onClick={(event) => event.stopPropagation()}>
            {actions}
          </span>
        )}
      </header>
      {open && (
        <div className="vlx-zone-scroll" data-zone-scroll="">
          {children}
        </div>
      )}
    </section>
  );
}
