// The pieces both dashboards are made of: the header's search box, the chip rows, the
// fold buttons and the windowed grid of cards in their category sections.
import { useEffect, useMemo, useRef, useState } from "react";
import { ChevronRight } from "lucide-react";
import type { ArtifactKindDto } from "../../bindings";
import { useTranslator } from "../../catalogue/use-translator";
import { useDashboardFiltersStore } from "../../stores/dashboard-filters";
import { WindowedList } from "../../components/ui/windowed-list";
import { gridLines, type Chip, type GridLine, type Section } from "./dashboard-model";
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

const WIDE = "(min-width: 1800px)";

const wideQuery = () => (typeof window.matchMedia === "function" ? window.matchMedia(WIDE) : null);

// Three columns, four on very wide areas, as the grid's style has them.
function useColumns(): number {
  const [wide, setWide] = useState(() => wideQuery()?.matches ?? false);
  useEffect(() => {
    const query = wideQuery();
    if (!query) return;
    const changed = () => setWide(query.matches);
    query.addEventListener("change", changed);
    return () => query.removeEventListener("change", changed);
  }, []);
  return wide ? 4 : 3;
}

const HEADER_HEIGHT = 36;
const CARD_LINE_HEIGHT = 160;
const lineKey = (line: GridLine<unknown>) => line.key;
const lineHeight = (line: GridLine<unknown>) => (line.kind === "header" ? HEADER_HEIGHT : CARD_LINE_HEIGHT);
const isHeader = (line: GridLine<unknown>) => line.kind === "header";

// The cards, in their category sections when there are any, drawn only near the viewport.
// A section is open while `forcedOpen` (filters are active) or while it is expanded.
export function DashboardGrid<T>({ kind, rows, sections, forcedOpen, render }: {
  kind: ArtifactKindDto;
  rows: T[];
  sections: Section<T>[] | null;
  forcedOpen: boolean;
  render(row: T, index: number): React.ReactNode;
}) {
  const expanded = useDashboardFiltersStore((state) => state.expanded[kind]);
  const toggle = useDashboardFiltersStore((state) => state.toggleSection);
  const columns = useColumns();
  const lines = useMemo(
    () => gridLines(rows, sections, columns, (key) => forcedOpen || (expanded ?? []).includes(key)),
    [rows, sections, columns, forcedOpen, expanded],
  );
  const renderLine = (line: GridLine<T>) =>
    line.kind === "header" ? (
      <h2 className="vlx-dashboard-section" data-category={line.section.key}>
        <button type="button" className="vlx-section-header" aria-expanded={line.open} onClick={() => !forcedOpen && toggle(kind, line.section.key)}>
          <ChevronRight aria-hidden="true" data-open={line.open || undefined} />
          <span className="vlx-section-label">{line.section.label}</span>
          <span className="vlx-section-count">{line.section.rows.length}</span>
          {line.section.description !== "" && <span className="vlx-section-description">{line.section.description}</span>}
        </button>
      </h2>
    ) : (
      <div className="vlx-card-grid">{line.cards.map((card, offset) => render(card, line.first + offset))}</div>
    );
  return (
    <WindowedList
      className="vlx-dashboard-body"
      items={lines}
      itemKey={lineKey}
      estimateSize={lineHeight}
      sticky={isHeader}
      renderItem={renderLine}
    />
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
