// A two-column grid picker with a live example of the highlighted item: a digit picks
// at once, the arrows move (Up and Down by a row), Enter picks.
import { useState, type KeyboardEvent, type ReactNode } from "react";
import { useTranslator } from "../../catalogue/use-translator";
import { PickerDialog } from "./picker-dialog";

export interface GridPickerItem {
  key: string;
  name: string;
  token: string;
  desc: string;
  icon: ReactNode;
}

export interface GridPickerProps {
  title: ReactNode;
  items: readonly GridPickerItem[];
  current?: string | null;
  onPick(key: string): void;
  onClose(): void;
  preview(key: string): ReactNode;
}

const MOVES: Record<string, number> = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -2, ArrowDown: 2 };

export function GridPicker({ title, items, current, onPick, onClose, preview }: GridPickerProps) {
  const t = useTranslator();
  const [highlight, setHighlight] = useState(() => Math.max(items.findIndex((item) => item.key === current), 0));
  const onKeyDown = (event: KeyboardEvent) => {
    const digit = /^[1-9]$/.test(event.key) ? Number(event.key) : 0;
    if (digit > 0) {
      event.preventDefault();
      if (digit <= items.length) onPick(items[digit - 1].key);
    } else if (event.key === "Enter") {
      event.preventDefault();
      if (items[highlight]) onPick(items[highlight].key);
    } else if (event.key in MOVES) {
      event.preventDefault();
      setHighlight((index) => Math.min(Math.max(index + MOVES[event.key], 0), items.length - 1));
    }
  };
  const highlighted = items[highlight];
  return (
    <PickerDialog title={title} hint={t("blocks.pmKbHint", { count: Math.min(items.length, 9) })} onClose={onClose}>
      <div className="vlx-grid-picker" role="listbox" tabIndex={0} autoFocus onKeyDown={onKeyDown}>
        {items.map((item, index) => (
          <button
            key={item.key}
            type="button"
            role="option"
            tabIndex={-1}
            aria-selected={index === highlight}
            data-current={item.key === current || undefined}
            className="vlx-grid-card"
            onMouseEnter={() => setHighlight(index)}
            onClick={() => onPick(item.key)}
          >
            <span className="vlx-grid-card-number">{index + 1}</span>
            <span className="vlx-grid-card-icon">{item.icon}</span>
            <strong className="vlx-grid-card-name">{item.name}</strong>
            <code className="vlx-grid-card-token">{item.token}</code>
            <span className="vlx-grid-card-desc">{item.desc}</span>
          </button>
        ))}
      </div>
      {highlighted && (
        <div className="vlx-grid-example">
          <p className="vlx-grid-example-head">
            {t("blocks.pmExample")} · {highlighted.name}
          </p>
          {preview(highlighted.key)}
        </div>
      )}
    </PickerDialog>
  );
}
