// The canvas's frame around every kind editor: the editor and preview panes with the
// divider between them, the focus modes, the format hint and the footer.
import { useRef, type PointerEvent, type ReactNode, type RefObject } from "react";
import type { ArtifactKey } from "../../artifacts/artifact-key";
import { useTranslator } from "../../catalogue/use-translator";
import { CopyButton } from "../../components/chrome/copy";
import { useDividerStore, useSidebarStore } from "../../stores/preference-stores";
import { MissingValuesBadge, ProblemsSummary, type ListedProblem } from "./problems-list";
import { useCanvasReadOnly } from "./editor-handle";

export type FocusMode = "none" | "editor" | "preview";

export const MAX_EDITOR_RATIO = 0.7;

export function shownRatio(stored: number, editorMinRatio: number): number {
  return Math.min(MAX_EDITOR_RATIO, Math.max(editorMinRatio, stored));
}

interface FooterProps {
  errorCount: number;
  warningCount: number;
  canSave: boolean;
  saving: boolean;
  onSave(): void;
  copyText: string;
  dirty?: boolean;
  problems?: readonly ListedProblem[];
  onNavigateProblem?(problem: ListedProblem): void;
  onFixProblem?(problem: ListedProblem): void;
  missingValueCount?: number;
  refusedCount?: number;  // the context's files the sync refuses
}

export function CanvasFooter(props: FooterProps) {
  const t = useTranslator();
  let left: ReactNode;
  if (props.problems) {
    left = (
      <>
        <ProblemsSummary problems={props.problems} refused={props.refusedCount ?? 0} onNavigate={(problem) => props.onNavigateProblem?.(problem)} onFix={props.onFixProblem} />
        <MissingValuesBadge count={props.missingValueCount ?? 0} />
      </>
    );
  } else if (props.dirty !== undefined && props.errorCount === 0 && props.warningCount === 0) {
    left = (
      <span className="vlx-footer-state" data-tone={props.dirty ? "warning" : "success"}>
        <span className="vlx-dot" aria-hidden="true" /> {t(props.dirty ? "canvas.unsavedHint" : "canvas.savedHint")}
      </span>
    );
  } else if (props.errorCount > 0) {
    left = <span data-tone="destructive">{t.plural("count.errors", props.errorCount)}</span>;
  } else {
    left = <span data-tone={props.warningCount > 0 ? "warning" : "green"}>{t.plural("count.warnings", props.warningCount)}</span>;
  }
  return (
    <footer className="vlx-canvas-footer">
      <div className="vlx-canvas-footer-left">{left}</div>
      <div className="vlx-canvas-footer-right">
        <CopyButton text={props.copyText} label={t("chrome.copy")} title={t("chrome.copyContentTooltip")} variant="outline" size="sm" />
        <button type="button" className="vlx-button" data-size="sm" disabled={props.saving || !props.canSave} onClick={props.onSave}>
          {t(props.saving ? "common.saving" : "common.save")}
        </button>
      </div>
    </footer>
  );
}

interface LayoutProps extends FooterProps {
  artifactKey: ArtifactKey;
  focus: FocusMode;
  formatNormalizedHint?: boolean;
  editorMinRatio?: number;
  leading?: ReactNode;
  editor: ReactNode;
  preview: ReactNode;
}

function Divider({ artifactKey, ratio, editorMinRatio, row }: { artifactKey: ArtifactKey; ratio: number; editorMinRatio: number; row: RefObject<HTMLDivElement | null> }) {
  const metrics = useSidebarStore((state) => state.value);
  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    if (!event.currentTarget.hasPointerCapture(event.pointerId) || !row.current) return;
    const box = row.current.getBoundingClientRect();
    const next = shownRatio((event.clientX - box.left) / (box.width || 1), editorMinRatio);
    useDividerStore.getState().setRatio(artifactKey, next);
  };
  const editorPercent = Math.round(ratio * 100);
  return (
    <div
      className="vlx-canvas-divider"
      role="separator"
      aria-orientation="vertical"
      aria-valuenow={editorPercent}
      onPointerDown={(event) => event.currentTarget.setPointerCapture(event.pointerId)}
      onPointerUp={(event) => event.currentTarget.releasePointerCapture(event.pointerId)}
      onPointerMove={onPointerMove}
    >
      {metrics && <span className="vlx-split-metrics">{editorPercent} / {100 - editorPercent}</span>}
    </div>
  );
}

export function CanvasLayout(props: LayoutProps) {
  const t = useTranslator();
  const locked = useCanvasReadOnly();
  const row = useRef<HTMLDivElement>(null);
  const stored = useDividerStore((state) => state.entry(props.artifactKey).ratio);
  const minimum = props.editorMinRatio ?? 0.3;
  const ratio = shownRatio(stored, minimum);
  return (
    <div className="vlx-canvas-layout" data-artifact-key={props.artifactKey}>
      {props.formatNormalizedHint && <div className="vlx-canvas-hint" role="status">{t("canvas.formatNormalizedHint")}</div>}
      <div className="vlx-canvas-row" ref={row}>
        {props.focus !== "preview" && props.leading}
        {props.focus !== "preview" && (
          <section className="vlx-canvas-pane" style={{ flex: props.focus === "editor" ? "1 1 0" : `${ratio} 1 0` }}>{props.editor}</section>
        )}
        {props.focus === "none" && <Divider artifactKey={props.artifactKey} ratio={ratio} editorMinRatio={minimum} row={row} />}
        {props.focus !== "editor" && (
          <section className="vlx-canvas-pane" style={{ flex: props.focus === "preview" ? "1 1 0" : `${1 - ratio} 1 0` }}>{props.preview}</section>
        )}
      </div>
      <CanvasFooter {...props} canSave={props.canSave && !locked} />
    </div>
  );
}
