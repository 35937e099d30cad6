// The files panel of the skill editor: the folder as a tree (only the rows in view are
// drawn), its width, inline folder renames, moves by drag and drop, and the delete dialogs.
import { useMemo, useRef, useState, type DragEvent, type PointerEvent } from "react";
import { ChevronDown, ChevronRight, Folder, PanelLeftClose, Pencil, Trash2 } from "lucide-react";
import { useTranslator } from "../../../catalogue/use-translator";
import { AlertDialog } from "../../../components/ui/dialog";
import { WindowedList } from "../../../components/ui/windowed-list";
import {
  childFolderNames,
  isValidFolderRename,
  joinPath,
  NAME_MAX_LENGTH,
  parentFolder,
  rowIndent,
  shortenName,
  shortNames,
  SKILL_MD,
  treeRows,
  type AssetTree,
  type TreeRow,
} from "./asset-paths";
import { useTypingBound } from "../metadata/field-controls";
import { ASSET_DRAG_TYPE, AssetIcon } from "./file-icon";
import { FilePopover } from "./file-popover";

export const PANEL_MIN_WIDTH = 176;
export const PANEL_AUTO_MAX_WIDTH = 320;
export const PANEL_MAX_WIDTH = 420;
// A rough advance of the tree's font, enough to size the panel to its names.
const CHAR_PX = 7.2;
const ICON_PX = 20;

// The largest right edge of a shown name plus 54 pixels, within [176, 320].
export function automaticWidth(rows: readonly Pick<TreeRow, "name" | "depth">[]): number {
  let edge = 0;
  for (const row of rows) edge = Math.max(edge, rowIndent(row.depth) + ICON_PX + shortenName(row.name).length * CHAR_PX);
  return Math.round(Math.min(PANEL_AUTO_MAX_WIDTH, Math.max(PANEL_MIN_WIDTH, edge + 54)));
}

type PanelRow = { kind: "skill" } | { kind: "skill-md" } | TreeRow;

type Deletion = { kind: "file"; path: string } | { kind: "folder"; path: string };

interface FilesPanelProps {
  slug: string;
  tree: AssetTree;
  paths: readonly string[];
  active: string;
  dirty: ReadonlySet<string>;
  readOnly: boolean;
  width: number;
  onWidth(width: number): void;
  onHide(): void;
  onOpen(path: string): void;
  onRename(from: string, to: string): void;
  onDelete(path: string): void;
  onRenameFolder(from: string, to: string): void;
  onDeleteFolder(folder: string): void;
  onMove(path: string, folder: string): void;
  onRenameSkill(): void;
}

export const startAssetDrag = (event: DragEvent<HTMLElement>, path: string, name: string) => {
  event.dataTransfer.setData(ASSET_DRAG_TYPE, path);
  event.dataTransfer.effectAllowed = "move";
  const pill = document.createElement("div");
  pill.className = "vlx-drag-pill";
  pill.textContent = name;
  document.body.appendChild(pill);
  event.dataTransfer.setDragImage(pill, 12, 12);
  setTimeout(() => pill.remove(), 0);
};

const carriesAsset = (event: DragEvent<HTMLElement>) => event.dataTransfer.types.includes(ASSET_DRAG_TYPE);

function FolderRename({ row, siblings, onCommit, onCancel }: { row: TreeRow; siblings: ReadonlySet<string>; onCommit(name: string): void; onCancel(): void }) {
  const [value, setValue] = useState(row.name);
  const done = useRef(false);
  const valid = isValidFolderRename(value, row.name, siblings);
  const bound = useTypingBound(value, NAME_MAX_LENGTH);
  const commit = () => {
    if (done.current) return;
    done.current = true;
    if (valid && value.trim() !== row.name) onCommit(value.trim());
    else onCancel();
  };
  return (
    <input
      className="vlx-input vlx-folder-rename"
      aria-label={row.path}
      autoFocus
      value={value}
      maxLength={bound}
      data-invalid={(!valid && value.trim() !== "") || undefined}
      onChange={(event) => setValue(event.target.value)}
      onBlur={commit}
      onKeyDown={(event) => {
        if (event.key === "Enter") commit();
        if (event.key === "Escape") {
          done.current = true;
          onCancel();
        }
      }}
    />
  );
}

export function SkillFilesPanel(props: FilesPanelProps) {
  const t = useTranslator();
  const { tree, active, readOnly } = props;
  const [folded, setFolded] = useState<ReadonlySet<string>>(new Set());
  const [treeFolded, setTreeFolded] = useState(false);
  const [renaming, setRenaming] = useState<string | null>(null);
  const [dragged, setDragged] = useState<string | null>(null);
  const [dropTarget, setDropTarget] = useState<string | null>(null);
  const [deletion, setDeletion] = useState<Deletion | null>(null);
  const rows = useMemo<PanelRow[]>(
    () => [{ kind: "skill" }, ...(treeFolded ? [] : [{ kind: "skill-md" } as const, ...treeRows(tree, folded)])],
    [tree, folded, treeFolded],
  );
  const labels = useMemo(() => shortNames(rows.flatMap((row) => ("path" in row ? [row.name] : []))), [rows]);
  const label = (name: string) => labels.get(name) ?? shortenName(name);
  const autoWidth = useMemo(
    () => automaticWidth([{ name: props.slug, depth: 0 }, { name: SKILL_MD, depth: 1 }, ...rows.filter((row): row is TreeRow => "path" in row)]),
    [rows, props.slug],
  );
  const width = Math.max(props.width, autoWidth);
  const activeFolder = parentFolder(active);
  const dragStart = useRef<{ x: number; width: number } | null>(null);

  const toggleFolder = (path: string) =>
    setFolded((current) => {
      const next = new Set(current);
      if (!next.delete(path)) next.add(path);
      return next;
    });

  const dropProps = (folder: string) =>
    readOnly
      ? {}
      : {
          onDragOver: (event: DragEvent<HTMLElement>) => {
            if (!carriesAsset(event)) return;
            event.preventDefault();
            event.stopPropagation();
            event.dataTransfer.dropEffect = "move";
            setDropTarget(folder);
          },
          onDrop: (event: DragEvent<HTMLElement>) => {
            if (!carriesAsset(event)) return;
            event.preventDefault();
            event.stopPropagation();
            setDropTarget(null);
            setDragged(null);
            props.onMove(event.dataTransfer.getData(ASSET_DRAG_TYPE), folder);
          },
        };

  const renderRow = (row: PanelRow) => {
    if (row.kind === "skill") {
      return (
        <div className="vlx-tree-row" data-kind="skill" style={{ paddingLeft: rowIndent(0) }}>
          <button type="button" className="vlx-tree-label" aria-expanded={!treeFolded} onClick={() => setTreeFolded(!treeFolded)}>
            {treeFolded ? <ChevronRight aria-hidden="true" /> : <ChevronDown aria-hidden="true" />}
            <strong>{props.slug}</strong>
          </button>
          {!readOnly && (
            <button type="button" className="vlx-icon-button" aria-label={t("canvas.renameSkill")} title={t("canvas.renameSkill")} onClick={props.onRenameSkill}>
              <Pencil aria-hidden="true" />
            </button>
          )}
        </div>
      );
    }
    if (row.kind === "skill-md") {
      return (
        <div className="vlx-tree-row" data-kind="file" data-active={active === SKILL_MD || undefined} style={{ paddingLeft: rowIndent(1) }}>
          <button type="button" className="vlx-tree-label" title={SKILL_MD} onClick={() => props.onOpen(SKILL_MD)}>
            <AssetIcon path={SKILL_MD} />
            <span>{SKILL_MD}</span>
          </button>
          {props.dirty.has(SKILL_MD) && <span className="vlx-dot" data-tone="warning" role="img" aria-label={t("chrome.unsavedChanges")} />}
        </div>
      );
    }
    if (row.kind === "folder") {
      const open = !folded.has(row.path);
      return (
        <div
          className="vlx-tree-row"
          data-kind="folder"
          data-active={activeFolder === row.path || undefined}
          data-drop={dropTarget === row.path || undefined}
          style={{ paddingLeft: rowIndent(row.depth) }}
          {...dropProps(row.path)}
        >
          {renaming === row.path ? (
            <FolderRename
              row={row}
              siblings={childFolderNames(tree, parentFolder(row.path))}
              onCancel={() => setRenaming(null)}
              onCommit={(name) => {
                setRenaming(null);
                props.onRenameFolder(row.path, joinPath(parentFolder(row.path), name));
              }}
            />
          ) : (
            <button
              type="button"
              className="vlx-tree-label"
              title={row.path}
              aria-expanded={open}
              onClick={() => toggleFolder(row.path)}
              onDoubleClick={() => !readOnly && setRenaming(row.path)}
            >
              {open ? <ChevronDown aria-hidden="true" /> : <ChevronRight aria-hidden="true" />}
              <Folder aria-hidden="true" />
              <span>{label(row.name)}</span>
            </button>
          )}
          {!readOnly && renaming !== row.path && (
            <span className="vlx-tree-actions">
              <button type="button" className="vlx-icon-button" aria-label={`${t("canvas.renameFolder")} ${row.path}`} title={`${t("canvas.renameFolder")} ${row.path}`} onClick={() => setRenaming(row.path)}>
                <Pencil aria-hidden="true" />
              </button>
              <button type="button" className="vlx-icon-button" aria-label={`${t("canvas.deleteFolder")} ${row.path}`} title={`${t("canvas.deleteFolder")} ${row.path}`} onClick={() => setDeletion({ kind: "folder", path: row.path })}>
                <Trash2 aria-hidden="true" />
              </button>
            </span>
          )}
        </div>
      );
    }
    return (
      <div
        className="vlx-tree-row"
        data-kind="file"
        data-active={active === row.path || undefined}
        data-dragged={dragged === row.path || undefined}
        style={{ paddingLeft: rowIndent(row.depth) }}
        draggable={!readOnly}
        onDragStart={(event) => {
          startAssetDrag(event, row.path, row.name);
          setDragged(row.path);
        }}
        onDragEnd={() => {
          setDragged(null);
          setDropTarget(null);
        }}
      >
        <button type="button" className="vlx-tree-label" title={row.path} onClick={() => props.onOpen(row.path)}>
          <AssetIcon path={row.path} />
          <span>{label(row.name)}</span>
        </button>
        {props.dirty.has(row.path) && <span className="vlx-dot" data-tone="warning" role="img" aria-label={t("chrome.unsavedChanges")} />}
        {!readOnly && (
          <span className="vlx-tree-actions">
            <FilePopover
              mode={{ kind: "rename", path: row.path }}
              paths={tree.paths}
              folders={tree.folders}
              onSubmit={(to) => props.onRename(row.path, to)}
              trigger={
                <button type="button" className="vlx-icon-button" aria-label={t("canvas.renameAsset", { path: row.path })} title={t("canvas.renameAsset", { path: row.path })}>
                  <Pencil aria-hidden="true" />
                </button>
              }
            />
            <button type="button" className="vlx-icon-button" aria-label={t("canvas.deleteAsset", { path: row.path })} title={t("canvas.deleteAsset", { path: row.path })} onClick={() => setDeletion({ kind: "file", path: row.path })}>
              <Trash2 aria-hidden="true" />
            </button>
          </span>
        )}
      </div>
    );
  };

  const onEdgeMove = (event: PointerEvent<HTMLDivElement>) => {
    if (!event.currentTarget.hasPointerCapture(event.pointerId) || dragStart.current === null) return;
    const next = dragStart.current.width + event.clientX - dragStart.current.x;
    props.onWidth(Math.min(PANEL_MAX_WIDTH, Math.max(autoWidth, next)));
  };

  const deletionText = () => {
    if (deletion === null) return { title: "", body: "" };
    if (deletion.kind === "file") {
      const body = t("canvas.deleteFileBody");
      return {
        title: t("canvas.deleteFileTitle", { file: deletion.path }),
        body: props.dirty.has(deletion.path) ? `${body} ${t("canvas.deleteFileUnsaved")}` : body,
      };
    }
    return {
      title: t("canvas.deleteFolderTitle", { folder: deletion.path }),
      body: t.plural("canvas.deleteFolderBody", tree.counts.get(deletion.path) ?? 0),
    };
  };
  const texts = deletionText();

  return (
    <aside className="vlx-files-panel" style={{ width }} aria-label={t("canvas.filesPanel")}>
      <header className="vlx-files-header">
        <span className="vlx-pane-label">{t("canvas.filesPanel")}</span>
        <button type="button" className="vlx-icon-button" aria-label={t("canvas.hideFilesPanel")} title={t("canvas.hideFilesPanel")} onClick={props.onHide}>
          <PanelLeftClose aria-hidden="true" />
        </button>
      </header>
      <div
        className="vlx-files-tree"
        data-drop={dropTarget === "" || undefined}
        {...dropProps("")}
        onDragLeave={(event) => {
          if (!event.currentTarget.contains(event.relatedTarget as Node | null)) setDropTarget(null);
        }}
      >
        <WindowedList
          items={rows}
          itemKey={(row) => ("path" in row ? `${row.kind}:${row.path}` : row.kind)}
          estimateSize={() => 26}
          renderItem={renderRow}
          className="vlx-files-rows"
        />
        {dragged !== null && <p className="vlx-move-hint">{t("canvas.moveHint")}</p>}
      </div>
      <div
        className="vlx-files-edge"
        role="separator"
        aria-orientation="vertical"
        title={t("canvas.treeFit")}
        onPointerDown={(event) => {
          event.currentTarget.setPointerCapture(event.pointerId);
          dragStart.current = { x: event.clientX, width };
        }}
        onPointerUp={(event) => {
          event.currentTarget.releasePointerCapture(event.pointerId);
          dragStart.current = null;
        }}
        onPointerMove={onEdgeMove}
        onDoubleClick={() => props.onWidth(autoWidth)}
      />
      <AlertDialog open={deletion !== null} onDismiss={() => setDeletion(null)} title={texts.title} description={texts.body}>
        <button type="button" className="vlx-button" data-variant="outline" onClick={() => setDeletion(null)}>
          {t("common.cancel")}
        </button>
        <button
          type="button"
          className="vlx-button"
          data-variant="destructive"
          onClick={() => {
            const chosen = deletion;
            setDeletion(null);
            if (chosen?.kind === "file") props.onDelete(chosen.path);
            else if (chosen) props.onDeleteFolder(chosen.path);
          }}
        >
          {t("common.delete")}
        </button>
      </AlertDialog>
    </aside>
  );
}
