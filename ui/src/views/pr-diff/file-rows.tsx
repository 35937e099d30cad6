// The expandable file rows of a pull request's review, the skill folder's file list and
// the maximized diff dialog.
import { createContext, useCallback, useContext, useEffect, useRef, useState, type ReactNode } from "react";
import { useQuery } from "@tanstack/react-query";
import { ChevronDown, ChevronRight, Maximize2 } from "lucide-react";
import { artifactRelativePath } from "../../artifacts/artifact-key";
import type { ArtifactIdDto, PrFileOp } from "../../bindings";
import { useTranslator } from "../../catalogue/use-translator";
import { errorText } from "../../ipc/results";
import { DiffFrame } from "../canvas/diff-frame";
import { skillFilesQuery } from "../../query/pr";
import { OperationBadge, type BadgeOp } from "./diff-parts";
import { PrFileDiff, PrRenameDiff } from "./pr-file-diff";

export type MaximizeTarget =
  | { kind: "path"; title: string; path: string; op?: PrFileOp; fallbackBranch?: string }
  | { kind: "rename"; title: string; oldPath: string; newPath: string };

const MaximizeContext = createContext<((target: MaximizeTarget) => void) | null>(null);

export function useMaximizeDiff(): { openMaximize(target: MaximizeTarget): void } {
  const open = useContext(MaximizeContext);
  if (open === null) throw new Error("useMaximizeDiff must be used within a MaximizeDiffProvider");
  return { openMaximize: open };
}

export function MaximizeDiffProvider({ children }: { children: ReactNode }) {
  const t = useTranslator();
  const [target, setTarget] = useState<MaximizeTarget | null>(null);
  const open = useCallback((next: MaximizeTarget) => setTarget(next), []);
  return (
    <MaximizeContext.Provider value={open}>
      {children}
      {target !== null && (
        <DiffFrame
          onClose={() => setTarget(null)}
          title={target.title}
          className="vlx-maximized-diff"
          footer={
            <button type="button" className="vlx-button" data-variant="outline" data-size="sm" onClick={() => setTarget(null)}>
              {t("common.close")}
            </button>
          }
        >
          {target.kind === "path" && <PrFileDiff path={target.path} op={target.op} fallbackBranch={target.fallbackBranch} fill />}
          {target.kind === "rename" && <PrRenameDiff oldPath={target.oldPath} newPath={target.newPath} fill />}
        </DiffFrame>
      )}
    </MaximizeContext.Provider>
  );
}

const SCROLL_DELAY_MS = 120;
const SCROLL_FOR_MS = 4_000;

// After the user opens a row it follows its size: 120 ms after each change it is scrolled
// to the middle of its scrolling area, until the user scrolls or presses there, or 4 s.
function useScrollIntoViewWhileSettling(element: HTMLElement | null, active: boolean): void {
  useEffect(() => {
    if (!active || element === null) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let stopped = false;
    const area = element.parentElement ?? element;
    const stop = () => {
      stopped = true;
      clearTimeout(timer);
    };
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(() => {
      if (stopped) return;
      clearTimeout(timer);
      timer = setTimeout(() => element.scrollIntoView?.({ block: "center", behavior: "smooth" }), SCROLL_DELAY_MS);
    });
    observer?.observe(element);
    const ending = setTimeout(stop, SCROLL_FOR_MS);
    area.addEventListener("pointerdown", stop);
    area.addEventListener("wheel", stop);
    return () => {
      stop();
      clearTimeout(ending);
      observer?.disconnect();
      area.removeEventListener("pointerdown", stop);
      area.removeEventListener("wheel", stop);
    };
  }, [element, active]);
}

interface FileRowProps {
  label: string;
  badge?: BadgeOp;
  onMaximize?(): void;
  children: ReactNode;
  defaultOpen?: boolean;
  // Shown after the label (a pending dot).
  marker?: ReactNode;
  // Held by the list when its rows come and go with scrolling.
  open?: boolean;
  onOpenChange?(open: boolean): void;
}

// A closed row renders nothing of its content, so it asks nothing.
export function FileRow({ label, badge, onMaximize, children, defaultOpen = false, marker, open: heldOpen, onOpenChange }: FileRowProps) {
  const t = useTranslator();
  const [ownOpen, setOwnOpen] = useState(defaultOpen);
  const open = heldOpen ?? ownOpen;
  const setOpen = (next: boolean) => {
    setOwnOpen(next);
    onOpenChange?.(next);
  };
  const [openedByUser, setOpenedByUser] = useState(false);
  const [element, setElement] = useState<HTMLDivElement | null>(null);
  useScrollIntoViewWhileSettling(element, open && openedByUser);
  return (
    <div className="vlx-file-row" ref={setElement}>
      <div className="vlx-file-row-head">
        <button
          type="button"
          className="vlx-button vlx-file-row-toggle"
          data-variant="ghost"
          data-size="sm"
          aria-expanded={open}
          onClick={() => {
            setOpen(!open);
            setOpenedByUser(!open);
          }}
        >
          {open ? <ChevronDown aria-hidden="true" /> : <ChevronRight aria-hidden="true" />}
          <span className="vlx-file-row-label">{label}</span>
        </button>
        {marker}
        {onMaximize !== undefined && (
          <button type="button" className="vlx-button" data-variant="ghost" data-size="icon-xs" aria-label={t("common.maximize")} title={t("common.maximize")} onClick={onMaximize}>
            <Maximize2 aria-hidden="true" />
          </button>
        )}
        {badge !== undefined && <OperationBadge op={badge} />}
      </div>
      {open && <div className="vlx-file-row-body">{children}</div>}
    </div>
  );
}

// A path relative to the skill's folder; a path outside it is shown whole.
export function skillRelativeLabel(skillMdPath: string, path: string): string {
  const folder = skillMdPath.slice(0, skillMdPath.lastIndexOf("/") + 1);
  return path.startsWith(folder) ? path.slice(folder.length) : path;
}

export function SkillFileList({ skill }: { skill: ArtifactIdDto }) {
  const t = useTranslator();
  const { openMaximize } = useMaximizeDiff();
  const files = useQuery(skillFilesQuery(skill));
  if (files.isPending) return <p className="vlx-diff-centre">{t("pr.loadingFiles")}</p>;
  // A folder that could not be read is no empty folder: its files would be published as gone.
  if (files.isError) {
    return (
      <div className="vlx-diff-centre" role="alert">
        <p className="vlx-text-destructive">
          {t("pr.skillFilesUnread")} {errorText(files.error) || t("common.operationFailed")}
        </p>
        <button type="button" className="vlx-button" data-variant="outline" data-size="xs" disabled={files.isFetching} onClick={() => void files.refetch()}>
          {t("pr.retry")}
        </button>
      </div>
    );
  }
  if (files.data.length === 0) return <p className="vlx-diff-centre">{t("pr.noFilesToShow")}</p>;
  const skillMd = artifactRelativePath(skill);
  return (
    <div className="vlx-skill-files">
      {files.data.map((file) => (
        <FileRow
          key={file.relative_path}
          label={skillRelativeLabel(skillMd, file.relative_path)}
          badge={file.operation}
          onMaximize={() => openMaximize({ kind: "path", title: file.relative_path, path: file.relative_path, op: file.operation })}
        >
          <PrFileDiff path={file.relative_path} op={file.operation} />
        </FileRow>
      ))}
    </div>
  );
}

const slugOf = (id: ArtifactIdDto) => ("slug" in id ? id.slug : id.subpath);

// The content of a review row: a skill's file list, one file's diff, or a rename.
export function PrRowContent(
  props: { kind: "single"; id: ArtifactIdDto; op: PrFileOp } | { kind: "rename"; oldId: ArtifactIdDto; newId: ArtifactIdDto },
) {
  const t = useTranslator();
  if (props.kind === "single") {
    if (props.id.kind === "skill") return <SkillFileList skill={props.id} />;
    return <PrFileDiff path={artifactRelativePath(props.id)} op={props.op} />;
  }
  const { oldId, newId } = props;
  return (
    <div className="vlx-rename-row">
      <PrRenameDiff oldPath={artifactRelativePath(oldId)} newPath={artifactRelativePath(newId)} />
      {oldId.kind === "skill" && newId.kind === "skill" && (
        <>
          <h4>{t("pr.renameOldFolder", { slug: slugOf(oldId) })}</h4>
          <SkillFileList skill={oldId} />
          <h4>{t("pr.renameNewFolder", { slug: slugOf(newId) })}</h4>
          <SkillFileList skill={newId} />
        </>
      )}
    </div>
  );
}
