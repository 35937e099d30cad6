// The pieces both dashboards are made of: the header's search box, the chip rows, the
// fold buttons, the category sections and the card grid.
import { useEffect, useRef } from "react";
import { ChevronRight } from "lucide-react";
import type { ArtifactKindDto } from "../../bindings";
import { useTranslator } from "../../catalogue/use-translator";
import { useDashboardFiltersStore } from "../../stores/dashboard-filters";
import type { Chip, Section } from "./dashboard-model";
import "./dashboard.css";

export function ChipRow({ label, chips, selected, onToggle, show }: {
  label: string;
  chips: Chip[];
  selected: readonly string[];
  onToggle(value: string): void;
  show?: (value: string) => string;
}) {
  if (chips.length === 0) return null;
  return (
    <div className="vlx-chip-row" role="group" aria-label={label}>
      <span className="vlx-chip-row-label">{label}</span>
      {chips.map((chip) => (
        <button
          key={chip.value}
          type="button"
          className="vlx-filter-chip"
          aria-pressed={selected.includes(chip.value)}
          onClick={() => onToggle(chip.value)}
        >
          {show ? show(chip.value) : chip.value}
          <span className="vlx-filter-chip-count">{chip.count}</span>
        </button>
      ))}
    </div>
  );
}

export function CardGrid<T>({ rows, render }: { rows: T[]; render(row: T, index: number): React.ReactNode }) {
  return <div className="vlx-card-grid">{rows.map(render)}</div>;
}

export function SectionList<T>({ kind, sections, forcedOpen, render }: {
  kind: ArtifactKindDto;
  sections: Section<T>[];
  forcedOpen: boolean;
  render(row: T, index: number): React.ReactNode;
}) {
  const expanded = useDashboardFiltersStore((state) => state.expanded[kind]);
  const toggle = useDashboardFiltersStore((state) => state.toggleSection);
  return (
    <>
      {sections.map((section) => {
        const open = forcedOpen || (expanded ?? []).includes(section.key);
        return (
          <section key={section.key} className="vlx-dashboard-section" data-category={section.key}>
            <button
              type="button"
              className="vlx-section-header"
              aria-expanded={open}
              onClick={() => !forcedOpen && toggle(kind, section.key)}
            >
              <ChevronRight aria-hidden="true" data-open={open || undefined} />
              <span className="vlx-section-label">{section.label}</span>
              <span className="vlx-section-count">{section.rows.length}</span>
              {section.description !== "" && <span className="vlx-section-description">{section.description}</span>}
            </button>
            {open && <CardGrid rows={section.rows} render={render} />}
          </section>
        );
      })}
    </>
  );
}

// The search box and Clear filters of a dashboard's header.
export function SearchHeader({ search, query, placeholder, active, onQuery, onClear, actions }: {
  search: React.RefObject<HTMLInputElement | null>;
  query: string;
  placeholder: string;
  active: boolean;
  onQuery(query: string): void;
  onClear(): void;
  // Buttons of the dashboard's own, after the search.
  actions?: React.ReactNode;
}) {
  const t = useTranslator();
  return (
    <header className="vlx-dashboard-header">
      <input
        ref={search}
        className="vlx-input vlx-dashboard-search"
        type="search"
        value={query}
        placeholder={placeholder}
        onChange={(event) => onQuery(event.target.value)}
      />
      {active && (
        <button type="button" className="vlx-button" data-variant="ghost" data-size="sm" onClick={onClear}>
          {t("dashboard.clear")}
        </button>
      )}
      {actions}
    </header>
  );
}

// Expand all and Collapse all, shown with sections, no filter and some row left.
export function FoldButtons({ kind, sections }: { kind: ArtifactKindDto; sections: { key: string }[] }) {
  const t = useTranslator();
  const store = useDashboardFiltersStore.getState();
  return (
    <div className="vlx-dashboard-fold">
      <button
        type="button"
        className="vlx-button"
        data-variant="ghost"
        data-size="xs"
        onClick={() => store.expandAll(kind, sections.map((section) => section.key))}
      >
        {t("dashboard.expandAll")}
      </button>
      <button type="button" className="vlx-button" data-variant="ghost" data-size="xs" onClick={() => store.collapseAll(kind)}>
        {t("dashboard.collapseAll")}
      </button>
    </div>
  );
}

// Entering a kind's dashboard clears its filters and focuses its search box.
export function useFreshFilters(kind: ArtifactKindDto) {
  const search = useRef<HTMLInputElement | null>(null);
  useEffect(() => {
    useDashboardFiltersStore.getState().clear(kind);
    search.current?.focus();
  }, [kind]);
  return search;
}
