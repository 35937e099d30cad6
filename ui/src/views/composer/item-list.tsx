// The composer's list of rows and side files: checkbox rows with ranges when there is more
// than one item, a plain bullet otherwise. Only the rows in view are drawn.
import { useCallback } from "react";
import type { TextKey } from "../../catalogue/en";
import { useTranslator } from "../../catalogue/use-translator";
import type { RangeSelection } from "../../components/ui/range-selection";
import { Tooltip } from "../../components/ui/tooltip";
import { WindowedList } from "../../components/ui/windowed-list";
import { OperationBadge, type BadgeOp } from "../pr-diff/diff-parts";
import { artifactName } from "../../artifacts/kinds";
import type { Item, Row, SideItem } from "./composer-model";

const BADGE_TEXTS: Record<BadgeOp, TextKey> = { create: "pr.diffNew", update: "pr.diffModified", delete: "pr.diffDeleted", rename: "pr.diffRenamed" };

const SIDE_LABELS: Record<SideItem["kind"], TextKey> = {
  registry: "categories.registryRow",
  memoryMeta: "categories.memoryMetaRow",
  workflowDenylist: "categories.workflowDenylistRow",
  workflowType: "categories.workflowTypeRow",
  origins: "categories.originsRow",
};

export const rowKind = (row: Row) => (row.kind === "rename" ? row.newId.kind : row.id.kind);
export const rowName = (row: Row) => (row.kind === "rename" ? `${artifactName(row.oldId)} → ${artifactName(row.newId)}` : artifactName(row.id));
export const rowBadge = (row: Row): BadgeOp => (row.kind === "rename" ? "rename" : row.op);

export function RowLabel({ row }: { row: Row }) {
  return (
    <span className="vlx-composer-row-label">
      {rowKind(row)}: {rowName(row)}
    </span>
  );
}

export function useSideLabel(): (side: SideItem) => string {
  const t = useTranslator();
  return useCallback((side: SideItem) => t(SIDE_LABELS[side.kind], { context: side.context ?? "" }), [t]);
}

function itemParts(item: Item, sideLabel: (side: SideItem) => string) {
  if (item.type === "row") return { kind: rowKind(item.row), name: rowName(item.row), badge: rowBadge(item.row), file: null };
  return { kind: sideLabel(item.side), name: item.side.file, badge: item.side.op as BadgeOp, file: item.side.file };
}

interface ItemListProps {
  items: readonly Item[];
  selection: RangeSelection;
  onClick(itemId: string, shift: boolean): void;
  onToggleAll(): void;
}

const ROW_PX = 36;

export function ItemList({ items, selection, onClick, onToggleAll }: ItemListProps) {
  const t = useTranslator();
  const sideLabel = useSideLabel();
  const itemKey = useCallback((item: Item) => item.itemId, []);
  if (items.length === 1) {
    const parts = itemParts(items[0], sideLabel);
    return (
      <ul className="vlx-composer-items" data-single="">
        <li className="vlx-composer-item">
          <span>{parts.file === null ? `${parts.kind}: ${parts.name}` : parts.kind}</span>
          {parts.file !== null && <code>{parts.file}</code>}
          <OperationBadge op={parts.badge} />
        </li>
      </ul>
    );
  }
  const all = items.every((item) => selection.selected.has(item.itemId));
  return (
    <div className="vlx-composer-items">
      <button type="button" className="vlx-button" data-variant="link" data-size="xs" onClick={onToggleAll}>
        {all ? t("pr.deselectAll") : t("pr.selectAll")}
      </button>
      <WindowedList
        className="vlx-composer-item-list"
        items={items}
        itemKey={itemKey}
        estimateSize={() => ROW_PX}
        renderItem={(item) => {
          const parts = itemParts(item, sideLabel);
          const selected = selection.selected.has(item.itemId);
          return (
            <Tooltip content={t("pr.shiftClickHint")} delay={600}>
              <label className="vlx-composer-item" data-selected={selected || undefined}>
                <input
                  type="checkbox"
                  checked={selected}
                  aria-label={t("pr.includeFileOp", { kind: parts.kind, name: parts.name, status: t(BADGE_TEXTS[parts.badge]) })}
                  onChange={(event) => onClick(item.itemId, (event.nativeEvent as MouseEvent).shiftKey === true)}
                  onKeyDown={(event) => {
                    if (event.key !== "Enter") return;
                    event.preventDefault();
                    onClick(item.itemId, false);
                  }}
                />
                <span>{parts.file === null ? `${parts.kind}: ${parts.name}` : parts.kind}</span>
                {parts.file !== null && <code>{parts.file}</code>}
                <OperationBadge op={parts.badge} />
                {!selected && <span className="vlx-composer-local">{t("pr.staysAsLocalChange")}</span>}
              </label>
            </Tooltip>
          );
        }}
      />
    </div>
  );
}
