// The canvas's comparisons: the diff menu of the preview header, the dialog that loads the
// left-hand text, and the comparison of the external-change banner.
import { useEffect, useState } from "react";
import { GitCompare } from "lucide-react";
import type { ArtifactIdDto } from "../../bindings";
import { commands } from "../../bindings";
import { artifactKey } from "../../artifacts/artifact-key";
import { useTranslator } from "../../catalogue/use-translator";
import { Popover } from "../../components/ui/popover";
import { useErrorReport } from "../../ipc/error-report";
import { errorText, unwrapRepositoryContent, unwrapResult, upstreamFailureAction, upstreamFailureText } from "../../ipc/results";
import { page } from "../../ipc/shell";
import { useActiveEditorStore } from "../../stores/active-editor";
import { useDrawnDirty } from "../../stores/dirty";
import { usePublishableStore } from "../../stores/pr-runtime";
import { connectAccount } from "../../stores/repository-session";
import { RepositoryContentErrorBlock } from "../pr-diff/diff-parts";
import { DiffFrame } from "./diff-frame";
import { DiffView } from "./diff-view";

export type ComparisonRequest =
  | { kind: "section-vs-disk"; index: number; original: string; modified: string }
  | { kind: "file-vs-disk" | "file-vs-main"; modified: string; load?: () => Promise<string> };

// Loads the left-hand text each time `open` turns on (and on `attempt`); an answer that
// arrives after the dialog closed, or after a newer attempt, is dropped.
function useLeftSide(open: boolean, attempt: number, load: (() => Promise<string>) | null) {
  const [state, setState] = useState<{ text: string } | { error: unknown } | null>(null);
  useEffect(() => {
    if (!open || load === null) return;
    let cancelled = false;
    setState(null);
    load().then(
      (text) => !cancelled && setState({ text }),
      (error: unknown) => !cancelled && setState({ error }),
    );
    return () => {
      cancelled = true;
    };
    // A new opening or a Retry loads again; the loader itself is fixed per opening.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open, attempt]);
  return open ? state : null;
}

interface DiffDialogProps {
  request: ComparisonRequest | null;
  id: ArtifactIdDto;
  onClose(): void;
}

function loaderFor(request: ComparisonRequest, id: ArtifactIdDto): () => Promise<string> {
  if (request.kind === "section-vs-disk") return async () => request.original;
  if (request.load) return request.load;
  if (request.kind === "file-vs-disk") return async () => (await unwrapResult(commands.load(id))).text;
  return () => unwrapRepositoryContent(commands.loadUpstreamArtifact(id));
}

export function DiffDialog({ request, id, onClose }: DiffDialogProps) {
  const t = useTranslator();
  const [attempt, setAttempt] = useState(0);
  const left = useLeftSide(request !== null, attempt, request && loaderFor(request, id));
  if (request === null) return null;
  const title =
    request.kind === "section-vs-disk"
      ? t("wizard.diff.titleSection", { n: request.index + 1 })
      : t(request.kind === "file-vs-disk" ? "wizard.diff.menuFileDisk" : "wizard.diff.menuFileMain");
  const description = t(request.kind === "file-vs-main" ? "wizard.diff.descMain" : "wizard.diff.descDisk");
  let body;
  if (left === null) body = <p className="vlx-diff-note">{t("common.loading")}</p>;
  else if ("error" in left) {
    const connect = () => {
      onClose();
      connectAccount();
    };
    body = <RepositoryContentErrorBlock error={left.error} onRetry={() => setAttempt((n) => n + 1)} onConnect={connect} />;
  }
  else if (left.text === request.modified) body = <p className="vlx-diff-note">{t("wizard.diff.noDifferences")}</p>;
  else body = <DiffView original={left.text} modified={request.modified} />;
  const close = (
    <button type="button" className="vlx-button" data-variant="outline" onClick={onClose}>{t("common.close")}</button>
  );
  return (
    <DiffFrame title={title} description={description} onClose={onClose} footer={close}>
      {body}
    </DiffFrame>
  );
}

export function DiffMenu({ id }: { id: ArtifactIdDto }) {
  const t = useTranslator();
  const key = artifactKey(id);
  const dirty = useDrawnDirty().has(key);
  const ahead = usePublishableStore((state) => Object.hasOwn(state.publishable, key));
  const gate = useActiveEditorStore((state) => state.activeFileGate);
  const getCurrentSection = useActiveEditorStore((state) => state.getCurrentSection);
  const [menuOpen, setMenuOpen] = useState(false);
  const [request, setRequest] = useState<ComparisonRequest | null>(null);
  const isDirty = gate ? gate.isDirty : dirty;
  const isAhead = gate ? gate.isAhead : ahead;
  if (!isDirty && !isAhead) {
    return (
      <button type="button" className="vlx-button" data-variant="outline" data-size="icon-xs" disabled aria-label={t("wizard.diff.tooltipDisabled")} title={t("wizard.diff.tooltipDisabled")}>
        <GitCompare aria-hidden="true" />
      </button>
    );
  }
  const section = menuOpen ? (getCurrentSection?.() ?? null) : null;
  const fileRequest = (kind: "file-vs-disk" | "file-vs-main") => {
    const editor = useActiveEditorStore.getState();
    const file = editor.getActiveFileDiff?.() ?? null;
    const modified = file?.modifiedText ?? editor.getDraftText?.() ?? "";
    const load = kind === "file-vs-disk" ? file?.loadDisk : file?.loadMain;
    return { kind, modified, load };
  };
  const choose = (next: ComparisonRequest) => {
    setMenuOpen(false);
    setRequest(next);
  };
  const item = (label: string, detail: string, onPick: () => void) => (
    <button type="button" role="menuitem" className="vlx-menu-item" onClick={onPick}>
      <span>{label}</span>
      <small>{detail}</small>
    </button>
  );
  return (
    <>
      <Popover
        open={menuOpen}
        onOpenChange={setMenuOpen}
        align="end"
        trigger={
          <button type="button" className="vlx-button" data-variant="outline" data-size="icon-xs" aria-label={t("wizard.diff.tooltip")} title={t("wizard.diff.tooltip")}>
            <GitCompare aria-hidden="true" />
          </button>
        }
      >
        <div role="menu" aria-label={t("wizard.diff.view")} className="vlx-diff-menu">
          {section &&
            item(t("wizard.diff.menuSection"), t("wizard.diff.menuSectionDesc"), () =>
              choose({ kind: "section-vs-disk", index: section.index, original: section.originalText, modified: section.modifiedText }),
            )}
          {isDirty && item(t("wizard.diff.menuFileDisk"), t("wizard.diff.menuFileDiskDesc"), () => choose(fileRequest("file-vs-disk")))}
          {isAhead && item(t("wizard.diff.menuFileMain"), t("wizard.diff.menuFileMainDesc"), () => choose(fileRequest("file-vs-main")))}
        </div>
      </Popover>
      <DiffDialog request={request} id={id} onClose={() => setRequest(null)} />
    </>
  );
}

interface CompareProps {
  open: boolean;
  id: ArtifactIdDto;
  name: string;
  onClose(): void;
  onDiscardReload(): void;
  onKeep(): void;
}

export function CompareWithDiskDialog({ open, id, name, onClose, onDiscardReload, onKeep }: CompareProps) {
  const t = useTranslator();
  const left = useLeftSide(open, 0, async () => (await unwrapResult(commands.load(id))).text);
  const failure = left && "error" in left ? t("wizard.conflict.loadDiskFailed", { error: errorText(left.error) ?? "" }) : null;
  useErrorReport(failure);
  if (!open) return null;
  const draft = useActiveEditorStore.getState().getDraftText?.() ?? "";
  let body;
  if (left === null) body = <p className="vlx-diff-note">{t("wizard.conflict.loadingDisk")}</p>;
  else if ("error" in left) body = <p className="vlx-diff-error" role="alert">{failure}</p>;
  else body = <DiffView original={left.text} modified={draft} />;
  const footer = (
    <>
      <button type="button" className="vlx-button" data-variant="outline" onClick={onClose}>{t("common.close")}</button>
      <button type="button" className="vlx-button" data-variant="destructive" onClick={() => { onClose(); onDiscardReload(); }}>
        {t("wizard.conflict.discardReload")}
      </button>
      <button type="button" className="vlx-button" onClick={() => { onClose(); onKeep(); }}>{t("wizard.conflict.keepYours")}</button>
    </>
  );
  return (
    <DiffFrame title={t("wizard.conflict.compareTitle")} description={t("wizard.conflict.compareDesc", { name })} onClose={onClose} footer={footer}>
      {body}
    </DiffFrame>
  );
}
