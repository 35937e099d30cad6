// The pieces the guide's diagrams are drawn with: boxes, arrows, chips, notes and steps.
import type { ReactNode } from "react";
import { ArrowDown, ArrowRight, type LucideIcon } from "lucide-react";
import type { ArtifactKindDto } from "../../bindings";
import { KIND_ICONS } from "../../artifacts/kind-icons";
import { useLanguageStore } from "../../catalogue/language-store";
import { typeLabel } from "../../catalogue/type-labels";

export function Box({ icon: Icon, label, sub, mono, tone }: { icon?: LucideIcon; label: string; sub?: string; mono?: boolean; tone?: "accent" | "muted" }) {
  return (
    <div className="vlx-diagram-box" data-tone={tone} data-mono={mono || undefined}>
      {Icon && <Icon aria-hidden="true" />}
      <span className="vlx-diagram-box-text">
        <span className="vlx-diagram-box-label">{label}</span>
        {sub !== undefined && <span className="vlx-diagram-box-sub">{sub}</span>}
      </span>
    </div>
  );
}

// An artifact type's box: its icon and singular name.
export function TypeBox({ kind, tone }: { kind: ArtifactKindDto; tone?: "muted" }) {
  const language = useLanguageStore((state) => state.language);
  return <Box icon={KIND_ICONS[kind]} label={typeLabel(kind, language)} tone={tone} />;
}

export function Arrow({ label, down }: { label?: string; down?: boolean }) {
  const Icon = down ? ArrowDown : ArrowRight;
  return (
    <div className="vlx-diagram-arrow" data-down={down || undefined}>
      <Icon aria-hidden="true" />
      {label !== undefined && <span>{label}</span>}
    </div>
  );
}

export function Chip({ children }: { children: ReactNode }) {
  return <code className="vlx-diagram-chip">{children}</code>;
}

export function Note({ children }: { children: ReactNode }) {
  return <p className="vlx-diagram-note">{children}</p>;
}

export interface StepSpec {
  icon: LucideIcon;
  label: string;
  note: string;
}

// Steps in a row with arrows between them, numbered when asked.
export function Steps({ steps, numbered }: { steps: readonly StepSpec[]; numbered?: boolean }) {
  return (
    <div className="vlx-diagram-steps">
      {steps.map(({ icon: Icon, label, note }, index) => (
        <div key={label} className="vlx-diagram-step-slot">
          {index > 0 && <Arrow />}
          <div className="vlx-diagram-step">
            {numbered && <span className="vlx-diagram-step-number">{index + 1}</span>}
            <span className="vlx-diagram-tile">
              <Icon aria-hidden="true" />
            </span>
            <span className="vlx-diagram-step-label">{label}</span>
            <span className="vlx-diagram-step-note">{note}</span>
          </div>
        </div>
      ))}
    </div>
  );
}
