// A tree of a source's tags as check boxes: a click selects a row's leaves, Shift a range.
import { useMemo, useRef } from "react";
import type { XmlTagNodeDto } from "../../../bindings";
import { useTranslator } from "../../../catalogue/use-translator";
import { clickRow, rowState, selectAll, tagRows, tagSelection } from "../../../flow-inputs/tag-tree";

export type PathsChange = "row" | "bulk";

interface Props {
  tree: readonly XmlTagNodeDto[];
  value: readonly string[];
  disabled?: boolean;
  onChange(paths: string[], change: PathsChange): void;
}

export function XmlTagTree({ tree, value, disabled, onChange }: Props) {
  const t = useTranslator();
  const rows = useMemo(() => tagRows(tree), [tree]);
  const anchor = useRef<number | null>(null);
  const { selected, stale } = tagSelection(rows, value);
  return (
    <div className="vlx-tag-tree">
      <div className="vlx-tag-tree-bulk">
        <button type="button" className="vlx-button" data-variant="ghost" data-size="xs" disabled={disabled} onClick={() => ((anchor.current = null), onChange(selectAll(rows, value), "bulk"))}>
          {t("blocks.xmlTreeAll")}
        </button>
        <button type="button" className="vlx-button" data-variant="ghost" data-size="xs" disabled={disabled} onClick={() => ((anchor.current = null), onChange([], "bulk"))}>
          {t("blocks.xmlTreeNone")}
        </button>
      </div>
      {rows.map((row, index) => {
        const state = rowState(row, selected);
        return (
          <button
            key={row.path}
            type="button"
            role="checkbox"
            aria-checked={state === "on" ? true : state === "mixed" ? "mixed" : false}
            className="vlx-tag-row"
            data-state={state}
            style={{ paddingLeft: row.depth * 16 }}
            disabled={disabled}
            onMouseDown={(event) => event.shiftKey && event.preventDefault()}
            onClick={(event) => {
              const next = clickRow(rows, value, index, event.shiftKey ? anchor.current : null);
              anchor.current = index;
              onChange(next, "row");
            }}
          >
            <span className="vlx-tag-box" aria-hidden="true">{state === "on" ? "✓" : state === "mixed" ? "–" : ""}</span>
            <code>{`<${row.name}>`}</code>
          </button>
        );
      })}
      {stale.length > 0 && <p className="vlx-field-error" data-tone="warning">{t.plural("blocks.xmlTreeStale", stale.length)}</p>}
      <p className="vlx-muted vlx-tag-tree-hint">
        <kbd>Shift</kbd> + click {t("blocks.xmlTreeHint")}
      </p>
    </div>
  );
}
