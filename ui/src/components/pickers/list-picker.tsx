// A searchable list picker: optional sections, a context filter, an allow-none row, and
// the arrows, Enter and Escape keys. Only the rows in view are drawn, so a list of
// thousands of items filters and scrolls at typing speed.
import { useMemo, useState, type KeyboardEvent, type ReactNode } from "react";
import { Check, Search, X } from "lucide-react";
import { useTranslator } from "../../catalogue/use-translator";
import { WindowedList } from "../ui/windowed-list";
import { PickerDialog } from "./picker-dialog";

export interface ListPickerItem {
  key: string;
  title: string;
  sub?: string;
  badge?: string;
  icon: ReactNode;
  contextTag?: string | null;
}

export interface ListPickerSection {
  label?: string;
  items: readonly ListPickerItem[];
  emptyMessage?: string;
}

export interface ListPickerProps {
  title: ReactNode;
  sections: readonly ListPickerSection[];
  current: string | null;
  onPick(key: string): void;
  onClose(): void;
  // Absent: no context filtering at all; null: filtering offered with no default.
  defaultContextFilter?: string | null;
  countLabel?(visible: number, total: number): string;
  allowNone?: boolean;
  noneLabel?: string;
}

type Row =
  | { kind: "none" }
  | { kind: "label"; text: string; id: string }
  | { kind: "empty"; text: string; id: string }
  | { kind: "item"; item: ListPickerItem };

const ROW_PX = 34;

// The lower-case text a search runs over, built once per item list.
function haystacks(sections: readonly ListPickerSection[]): Map<ListPickerItem, string> {
  const map = new Map<ListPickerItem, string>();
  for (const section of sections) for (const item of section.items) map.set(item, `${item.title} ${item.sub ?? ""} ${item.key}`.toLowerCase());
  return map;
}

export function ListPicker({ title, sections, current, onPick, onClose, defaultContextFilter, countLabel, allowNone = false, noneLabel }: ListPickerProps) {
  const t = useTranslator();
  const [search, setSearch] = useState("");
  const [filter, setFilter] = useState<string | null>(defaultContextFilter ?? null);
  const [highlight, setHighlight] = useState(0);
  const texts = useMemo(() => haystacks(sections), [sections]);

  const { rows, pickable, visible, total } = useMemo(() => {
    const query = search.trim().toLowerCase();
    const keep = (item: ListPickerItem) =>
      (filter === null || item.contextTag === filter) && (query === "" || (texts.get(item) ?? "").includes(query));
    const out: Row[] = allowNone ? [{ kind: "none" }] : [];
    let shown = 0;
    let all = 0;
    sections.forEach((section, index) => {
      if (sections.length > 1 && section.label) out.push({ kind: "label", text: section.label, id: `label-${index}` });
      const items = section.items.filter(keep);
      all += section.items.length;
      shown += items.length;
      if (items.length === 0) {
        const untouched = query === "" && filter === null;
        out.push({ kind: "empty", text: untouched && section.emptyMessage ? section.emptyMessage : t("blocks.noMatches"), id: `empty-${index}` });
      }
      for (const item of items) out.push({ kind: "item", item });
    });
    const picks = out.flatMap((row, index) => (row.kind === "none" || row.kind === "item" ? [index] : []));
    return { rows: out, pickable: picks, visible: shown, total: all };
  }, [sections, texts, search, filter, allowNone, t]);

  const pickRow = (row: Row) => {
    if (row.kind === "none") onPick("");
    else if (row.kind === "item") onPick(row.item.key);
  };
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      const step = event.key === "ArrowDown" ? 1 : -1;
      setHighlight((index) => Math.min(Math.max(index + step, 0), Math.max(pickable.length - 1, 0)));
    } else if (event.key === "Enter") {
      event.preventDefault();
      const row = rows[pickable[highlight]];
      if (row) pickRow(row);
    }
  };
  const changeSearch = (text: string) => {
    setSearch(text);
    setHighlight(0);
  };
  const changeFilter = (next: string | null) => {
    setFilter(next);
    setHighlight(0);
  };
  const highlightedRow = pickable[highlight];

  return (
    <PickerDialog title={title} hint={t("blocks.pmKbHintList")} onClose={onClose}>
      <div className="vlx-list-picker" onKeyDown={onKeyDown}>
        <div className="vlx-list-picker-search">
          {defaultContextFilter !== undefined && filter === null && defaultContextFilter !== null && (
            <button type="button" className="vlx-button" data-variant="link" data-size="xs" onClick={() => changeFilter(defaultContextFilter)}>
              {t("blocks.filterByContext")}
            </button>
          )}
          {defaultContextFilter !== undefined && filter !== null && (
            <span className="vlx-picker-filter-chip">
              context <code>{filter}</code>
              <button type="button" aria-label={t("blocks.clearContextFilter")} onClick={() => changeFilter(null)}>
                <X aria-hidden="true" />
              </button>
            </span>
          )}
          <Search aria-hidden="true" className="vlx-picker-search-icon" />
          <input
            autoFocus
            className="vlx-picker-search-field"
            value={search}
            placeholder={t("blocks.pmSearchPh")}
            spellCheck={false}
            aria-label={t("blocks.pmSearchPh")}
            onChange={(event) => changeSearch(event.target.value)}
          />
        </div>
        <WindowedList
          className="vlx-list-picker-rows"
          role="listbox"
          items={rows}
          itemKey={(row) => (row.kind === "none" ? "none" : row.kind === "item" ? `item-${row.item.key}` : row.id)}
          estimateSize={() => ROW_PX}
          activeIndex={highlightedRow}
          overscan={6}
          renderItem={(row, index) => {
            if (row.kind === "label") return <div className="vlx-picker-section-label">{row.text}</div>;
            if (row.kind === "empty") return <div className="vlx-picker-empty">{row.text}</div>;
            const selected = row.kind === "none" ? !current : current === row.item.key;
            return (
              <div
                role="option"
                aria-selected={index === highlightedRow}
                data-current={selected || undefined}
                className="vlx-picker-row"
                onMouseEnter={() => setHighlight(pickable.indexOf(index))}
                onClick={() => pickRow(row)}
              >
                {row.kind === "none" ? (
                  <span className="vlx-picker-row-title">{noneLabel ?? t("blocks.noContent")}</span>
                ) : (
                  <>
                    <span className="vlx-picker-row-icon">{row.item.icon}</span>
                    <span className="vlx-picker-row-title">{row.item.title}</span>
                    {row.item.sub && <span className="vlx-picker-row-sub">{row.item.sub}</span>}
                    {row.item.badge && <span className="vlx-picker-row-badge">{row.item.badge}</span>}
                  </>
                )}
                {selected && <Check aria-hidden="true" className="vlx-picker-check" />}
              </div>
            );
          }}
        />
        {countLabel && <p className="vlx-picker-count">{countLabel(visible, total)}</p>}
      </div>
    </PickerDialog>
  );
}
