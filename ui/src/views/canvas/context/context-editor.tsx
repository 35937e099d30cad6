// The context editor: the values as typed rows with their own history, the Targets zone
// that the sync views fill, the identity in a metadata dialog and a preview of the values.
// The canvas, the global context's page and the flow editor's dialog all show it.
import { createContext, memo, useCallback, useContext, useEffect, useLayoutEffect, useMemo, useRef, useState, type PointerEvent, type ReactNode, type RefObject, type SyntheticEvent } from "react";
import { useQuery } from "@tanstack/react-query";
import { useRouter } from "@tanstack/react-router";
import { toast } from "sonner";
import { DndContext, useDraggable, type DragEndEvent, type DragStartEvent } from "@dnd-kit/core";
import { GripVertical, Trash2, X } from "lucide-react";
import { artifactKey } from "../../../artifacts/artifact-key";
import { commands, type ArtifactIdDto, type ArtifactSummary, type ConversionResultDto, type ContextValueTypeDto, type LoadedArtifact } from "../../../bindings";
import { useTranslator } from "../../../catalogue/use-translator";
import type { Translator } from "../../../catalogue/translate";
import { ListPicker } from "../../../components/pickers/list-picker";
import { AlertDialog } from "../../../components/ui/dialog";
import { DropTarget } from "../../../components/ui/drop-target";
import { useItemProps, useKeyedProps, type KeyedProps } from "../../../components/ui/keyed-props";
import { useDragSensors } from "../../../components/ui/use-drag-sensors";
import { useDrawnInSlices } from "../../../components/ui/use-drawn-in-slices";
import { requestNavigation } from "../../../frame/navigation";
import { anyDialogOpen, isEditingText } from "../../../frame/shortcuts";
import { coreProblems, readingRefuses, useCoreReading, useCoreVerdict, writeProblems } from "../../../frontmatter/core-reading";
import { canonicalText, frontMatterError, type EditorDocument } from "../../../frontmatter/front-matter";
import type { YamlDocument } from "../../../frontmatter/yaml-setup";
import { errorText } from "../../../ipc/results";
import { useArtifactList } from "../../../query/artifacts";
import { useDirtyStore } from "../../../stores/dirty";
import { useDraftStore } from "../../../stores/drafts";
import { useContextEditorSplitStore, useTargetsZoneStore } from "../../../stores/preference-stores";
import { UNDO_TOAST_MS } from "../../../stores/undo";
import { useWizardRequestStore } from "../../../stores/wizard-requests";
import { refusedInContext, useInvalidImportsStore } from "../../../stores/sync-activity";
import { useContextTargets } from "../../../query/sync-targets";
import { OriginsStrip } from "../../side-files/origins";
import { WorkflowTypeSection } from "../../side-files/workflow-type";
import { SyncTargetsPanel } from "../../sync/targets-panel";
import { AddTargetButton, DetectTargetsButton } from "../../sync/target-actions";
import { CanvasLayout } from "../canvas-layout";
import { useCanvasFocus } from "../document-editor";
import { useCanvasReadOnly } from "../editor-handle";
import { useEditorSession } from "../editor-session";
import { ContextMetadataDialog } from "../metadata/metadata-dialogs";
import { PreviewPane } from "../preview-pane";
import { MetadataList } from "../../../preview/metadata-list";
import { problemText, type ListedProblem } from "../problems-list";
import { useQuiet } from "../quiet-text";
import { EditorHeader } from "../structured/editor-header";
import { StepButtons } from "../structured/history-buttons";
import { EditorZone } from "../structured/editor-zone";
import { KeyRewriteNote } from "../structured/key-rewrite-note";
import { revealAndFlash } from "../structured/reveal";
import { useCoreWrittenText } from "../structured/core-written-text";
import { useJustAdded } from "../structured/structured-editor";
import { alignedContext, contextEdits, contextField, isReadOnlyDocument, parseContext, VALUE_TYPES, type ContextDocument, type ValueRow } from "./context-document";
import { useOpenedContext, type OpenedContext } from "./context-source";
import { EMPTY_HISTORY, pushEntry, stepHistory, type History } from "./context-history";
import { contentIndex, fixRow, rowChips, validateContext, type ContentIndex, type UsageMap } from "./context-validation";
import "../structured/structured.css";
import "./context-editor.css";

type ContextId = Extract<ArtifactIdDto, { kind: "context" }>;

export interface ContextEditorProps {
  id: ContextId;
  summary: ArtifactSummary;
  loaded: LoadedArtifact;
  mode?: "canvas" | "modal";
  // The built-in global context's page.
  global?: boolean;
  onDirtyChange?(dirty: boolean): void;
}

export const valueRowSelector = (id: number) => `[data-value-row-id="${id}"]`;

const TYPE_NAMES: Record<ContextValueTypeDto, [string, string]> = {
  scalar: ["canvas.ctxTypeScalarName", "canvas.ctxTypeScalarDesc"],
  list: ["canvas.ctxTypeListName", "canvas.ctxTypeListDesc"],
  "slug-ref": ["canvas.ctxTypeSlugRefName", "canvas.ctxTypeSlugRefDesc"],
  "list-of-slug-ref": ["canvas.ctxTypeListSlugRefName", "canvas.ctxTypeListSlugRefDesc"],
};

// The type picker's small example of each type; references show the clone's own titles.
function typeSample(type: ContextValueTypeDto, titles: readonly string[]): string {
  const [first = "…", second = "…"] = titles;
  switch (type) {
    case "scalar":
      return "warning";
    case "list":
      return "*.md, docs/**";
    case "slug-ref":
      return `→ ${first}`;
    case "list-of-slug-ref":
      return `→ ${first}, ${second}`;
  }
}

function keyUsageQuery(id: ContextId) {
  return {
    queryKey: ["context-key-usage", artifactKey(id)] as const,
    queryFn: async (): Promise<UsageMap> => {
      const result = await commands.contextKeyUsage(id);
      if (result.status === "error") throw new Error(result.error);
      return new Map(result.data.map((usage) => [usage.key, { count: usage.flow_count, flows: usage.flows }]));
    },
  };
}

const NO_USAGE: UsageMap = new Map();
const NO_ROWS: readonly ValueRow[] = [];
const NO_IDS: readonly number[] = [];
// Rows drawn with the first paint, then per task.
const FIRST_ROWS = 40;
const ROWS_PER_SLICE = 40;
const sameValue = (a: ValueRow, b: ValueRow) => a.type === b.type && JSON.stringify(a.value) === JSON.stringify(b.value);
const displayKey = (row: ValueRow, t: Translator) => (row.key === "" ? t("canvas.unnamed") : row.key);

interface PendingConversion {
  row: ValueRow;
  target: ContextValueTypeDto;
  result: ConversionResultDto;
}

// The editor once the file's forms are there: a long file is read off the page's thread.
export function ContextEditor(props: ContextEditorProps) {
  const { id, loaded, summary, mode = "canvas", global = false } = props;
  // A draft restored at mount is read the same way; later texts come from the editor itself.
  const [draft] = useState(() => (mode === "modal" ? null : useDraftStore.getState().get(artifactKey(id))));
  const opened = useOpenedContext(loaded, draft);
  return opened && <OpenContextEditor {...props} opened={opened} />;
}

function OpenContextEditor({ id, summary, opened, mode = "canvas", global = false, onDirtyChange }: ContextEditorProps & { opened: OpenedContext }) {
  const { loaded, forms } = opened;
  const t = useTranslator();
  const router = useRouter();
  const key = artifactKey(id);
  const slug = summary.slug;
  const refused = useInvalidImportsStore((state) => refusedInContext(state.invalid, global ? "global" : slug));
  const modal = mode === "modal";
  const locked = useCanvasReadOnly() && !modal;
  const list = useArtifactList();
  const lastContents = useRef<ContentIndex | undefined>(undefined);
  const contents = useMemo<ContentIndex>(() => contentIndex(list, lastContents.current), [list]);
  lastContents.current = contents;
  const usage = useQuery({ ...keyUsageQuery(id), enabled: !global }).data ?? NO_USAGE;
  const errorsRef = useRef(0);
  const warningsRef = useRef(0);

  const counter = useRef(0);
  const nextId = useCallback(() => counter.current++, []);
  // The document of a text the session brings: the prepared one for the file or the draft.
  const open = useCallback(
    (text: string) => (text === forms.text ? forms.document(nextId) : text === opened.draft?.text ? opened.draft.document(nextId) : parseContext(text, nextId)),
    [forms, opened.draft, nextId],
  );
  // The file with its line breaks as the core writes them: what a save compares with.
  const baseline = useMemo(() => ({ ...loaded, text: forms.text }), [loaded, forms]);
  const onDirtyRef = useRef(onDirtyChange);
  onDirtyRef.current = onDirtyChange;
  const verdict = useCoreVerdict(id);
  const session = useEditorSession({
    id,
    artifactKey: key,
    summary,
    loaded: baseline,
    adopt: canonicalText,
    deployed: false,
    // The core resolves a render's context values from disk: the open previews ask again.
    invalidates: [["referrers"], ["flow-render"], ["prompt-render"]],
    // The page's rules, the core's refusal of the very text saved, and of an edit not written.
    countErrors: (text) => errorsRef.current + (verdict.refuses(text) ? 1 : 0) + (writer.current.refused() ? 1 : 0),
    countWarnings: () => warningsRef.current,
    // The core's writing of the last edit, then its reading of the text saved.
    beforeSave: async () => {
      await writer.current.settled();
      await verdict.settle(writer.current.written.current);
    },
    keepsDraft: !modal,
    conflictNotice: modal ? "canvas.contextChangedOnDisk" : undefined,
    // In the dialog the flow owns the frame; the context's key still counts for the close question.
    composite: modal
      ? {
          reportDirty(dirty) {
            if (dirty) useDirtyStore.getState().markDirty(key);
            else useDirtyStore.getState().markClean(key);
            onDirtyRef.current?.(dirty);
          },
        }
      : undefined,
    flush: () => writer.current.flush(),
  });

  const [history, setHistory] = useState<History>(EMPTY_HISTORY);
  const historyRef = useRef(history);
  historyRef.current = history;
  const coreText = useCoreWrittenText<ContextDocument>({
    id,
    session,
    open,
    aligned: (document) => (global ? document : alignedContext(document, slug)),
    edits: contextEdits,
    clearHistory: () => setHistory(EMPTY_HISTORY),
  });
  const writer = useRef(coreText);
  writer.current = coreText;
  const { doc, docRef, written, commit, commitTyped, flush } = coreText;
  const dirty = (session.dirty || coreText.held || coreText.writing) && !global;
  useEffect(() => () => {
    if (modal) useDirtyStore.getState().markClean(key);
  }, [modal, key]);

  // The page holds the values as rows, unless it cannot; the core reads the text, and
  // where it refuses the text the document was opened from, the values are shown as read
  // and the YAML is mended whole.
  const pageReadable = !isReadOnlyDocument(doc);
  const coreReading = useCoreReading(id, useQuiet(session.text));
  const openedReading = useCoreReading(id, coreText.openedText);
  const refusedAtOpen = pageReadable && openedReading?.text === coreText.openedText && readingRefuses(openedReading);
  const readOnly = locked || !pageReadable || refusedAtOpen;
  const [valuesOpen, setValuesOpen] = useState(true);
  const [targetsOpen, setTargetsOpen] = useState(true);
  const [metadata, setMetadata] = useState(false);
  const [typePickerFor, setTypePickerFor] = useState<number | null>(null);
  const [refPicker, setRefPicker] = useState<{ rowId: number; item: number | null } | null>(null);
  const [usedByFor, setUsedByFor] = useState<string | null>(null);
  const [pending, setPending] = useState<PendingConversion | null>(null);
  const [justAdded, markAdded] = useJustAdded();
  const { focus, toggleFocus, toggle } = useCanvasFocus(() => !anyDialogOpen());
  const focusRef = useRef(focus);
  focusRef.current = focus;
  const leavePreview = useCallback(() => {
    if (focusRef.current === "preview") toggleFocus("preview");
  }, [toggleFocus]);

  const setRows = (rows: ValueRow[]) => commit({ ...docRef.current, rows });
  const structural = (label: string, rowId: number | null, rows: ValueRow[]) => {
    const before = docRef.current.rows;
    setHistory((current) => pushEntry(current, { label, rowId, before, after: rows }));
    setRows(rows);
  };
  const changed = (rowId: number, change: (row: ValueRow) => ValueRow) => docRef.current.rows.map((row) => (row.id === rowId ? change(row) : row));
  const editRow = (rowId: number, change: (row: ValueRow) => ValueRow) => setRows(changed(rowId, change));
  const typeRow = (rowId: number, change: (row: ValueRow) => ValueRow) => commitTyped({ ...docRef.current, rows: changed(rowId, change) });

  const reveal = (rowId: number | null) => {
    setValuesOpen(true);
    leavePreview();
    if (rowId !== null) revealAndFlash([valueRowSelector(rowId)]);
  };
  const step = useCallback(
    (redo: boolean): boolean => {
      if (readOnly) return false;
      const applied = stepHistory(historyRef.current, redo);
      if (!applied) return false;
      historyRef.current = applied.history;
      setHistory(applied.history);
      commit({ ...docRef.current, rows: [...applied.rows] });
      reveal(applied.entry.rowId);
      toast.message(t(redo ? "undo.redone" : "undo.undone", { label: applied.entry.label }), { duration: UNDO_TOAST_MS });
      return true;
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [readOnly, commit, t],
  );
  // In the dialog Ctrl+S saves the context, not the flow the frame would save.
  const requestSave = session.requestSave;
  useEffect(() => {
    if (!modal) return;
    const onKey = (event: KeyboardEvent) => {
      if (!(event.ctrlKey || event.metaKey) || event.key.toLowerCase() !== "s") return;
      event.preventDefault();
      event.stopPropagation();
      void requestSave();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [modal, requestSave]);
  // The editor's keys: not while typing, nor over a dialog other than the editor's own.
  useEffect(() => {
    const own = modal ? 1 : 0;
    const onKey = (event: KeyboardEvent) => {
      if (!(event.ctrlKey || event.metaKey)) return;
      const letter = event.key.toLowerCase();
      if (letter !== "z" && letter !== "y") return;
      if (isEditingText(event.target) || isEditingText(document.activeElement)) return;
      if (document.querySelectorAll("[role='dialog'][data-state='open'], [role='alertdialog'][data-state='open']").length > own) return;
      if (step(letter === "y" || event.shiftKey)) event.preventDefault();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [modal, step]);

  const add = (at: "start" | "end") => {
    const row: ValueRow = { id: nextId(), key: "", type: "scalar", value: "" };
    const rows = at === "start" ? [row, ...docRef.current.rows] : [...docRef.current.rows, row];
    structural(t("undo.label.valueAdded"), row.id, rows);
    markAdded(row.id);
    reveal(row.id);
  };
  const move = (from: number, to: number) => {
    const rows = [...docRef.current.rows];
    const [moved] = rows.splice(from, 1);
    if (!moved || from === to) return;
    rows.splice(to, 0, moved);
    structural(t("undo.label.valueMoved"), moved.id, rows);
  };
  const sensors = useDragSensors();
  // The row being dragged: the rows are drop targets only meanwhile.
  const [dragged, setDragged] = useState<number | null>(null);
  const onDragEnd = (event: DragEndEvent) => {
    setDragged(null);
    const from = event.active.data.current?.index;
    const to = event.over?.data.current?.index;
    if (typeof from === "number" && typeof to === "number") move(from, to);
  };
  const remove = (rowId: number) => structural(t("undo.label.valueRemoved"), null, docRef.current.rows.filter((row) => row.id !== rowId));
  // The rows' callbacks, stable over renders, so that a keystroke redraws its own row.
  const latest = useRef({ typeRow, remove, onDragEnd });
  latest.current = { typeRow, remove, onDragEnd };
  const dragEnded = useCallback((event: DragEndEvent) => latest.current.onDragEnd(event), []);
  const dragStarted = useCallback((event: DragStartEvent) => setDragged(Number(event.active.data.current?.rowId)), []);
  const dragCancelled = useCallback(() => setDragged(null), []);
  const rowActions = useMemo<RowActions>(
    () => ({
      onKey: (rowId, value) => latest.current.typeRow(rowId, (each) => ({ ...each, key: value })),
      onValue: (rowId, value) => latest.current.typeRow(rowId, (each) => ({ ...each, value }) as ValueRow),
      onType: (rowId) => setTypePickerFor(rowId),
      onRemove: (rowId) => latest.current.remove(rowId),
      onPickRef: (rowId, item) => setRefPicker({ rowId, item }),
      onUsedBy: (key) => setUsedByFor(key),
    }),
    [],
  );

  const applyConversion = (rowId: number, sent: ValueRow, result: ConversionResultDto) => {
    const current = docRef.current.rows.find((row) => row.id === rowId);
    // An answer for a value that has changed since is stale.
    if (!current || !sameValue(current, sent)) return;
    const next = { ...result.converted, id: rowId, key: current.key } as ValueRow;
    structural(t("undo.label.valueTypeChanged"), rowId, docRef.current.rows.map((row) => (row.id === rowId ? next : row)));
  };
  const changeType = async (row: ValueRow, target: ContextValueTypeDto) => {
    if (row.type === target) return;
    const sent = row;
    const result = await commands.convertContextValue({ type: sent.type, value: sent.value } as never, target).catch((error: unknown) => ({ status: "error" as const, error: errorText(error) ?? "" }));
    if (result.status === "error") {
      toast.error(t("canvas.typeConversionFailed", { error: result.error }));
      return;
    }
    const current = docRef.current.rows.find((each) => each.id === sent.id);
    if (!current || !sameValue(current, sent)) return;
    if (result.data.lossy) setPending({ row: sent, target, result: result.data });
    else applyConversion(sent.id, sent, result.data);
  };

  const meta = {
    slug: global ? "global" : contextField(doc, "slug"),
    title: global ? t("canvas.globalContext") : contextField(doc, "title"),
    description: global ? t("canvas.globalContextDesc") : contextField(doc, "description"),
    category: contextField(doc, "category"),
  };
  const validation = useMemo(() => validateContext(meta, doc.rows, contents, usage, global, t), [doc, contents, usage, global, t, meta.slug, meta.title, meta.description, meta.category]);
  const pageProblems = useMemo<ListedProblem[]>(() => {
    if (doc.parseError) return [{ key: "frontmatterParse", sev: "error", code: "frontmatterParse", target: { kind: "meta" } }];
    const unreadable: ListedProblem[] = doc.unreadable.map((position) => ({ key: `unreadable-${position}`, sev: "error", code: "ctxValueUnreadable", target: { kind: "value", index: position - 1 }, data: { position } }));
    return [...unreadable, ...validation.problems];
  }, [doc, validation]);
  errorsRef.current = pageProblems.filter((problem) => problem.sev === "error").length;
  // A context the page holds as rows may still be one the core refuses, or whose edit it
  // refused to write: its last reading and answer say so. One the page cannot hold says
  // why itself.
  const writeRefusal = coreText.refusal;
  const problems = useMemo<ListedProblem[]>(
    () => (pageReadable ? [...writeProblems(writeRefusal), ...coreProblems(coreReading, t), ...pageProblems] : pageProblems),
    [pageReadable, writeRefusal, coreReading, pageProblems, t],
  );
  const errorCount = problems.filter((problem) => problem.sev === "error").length;
  warningsRef.current = problems.length - errorCount;
  const valueProblems = problems.filter((problem) => problem.target.kind === "value");
  const valueErrors = valueProblems.filter((problem) => problem.sev === "error").length;
  const metadataBadge = Object.keys(validation.fieldErrors).length;

  const navigate = (problem: ListedProblem) => {
    if (problem.target.kind === "value") reveal(docRef.current.rows[problem.target.index]?.id ?? null);
    else setMetadata(true);
  };
  const fix = (problem: ListedProblem) => {
    if (problem.target.kind !== "value" || !problem.fix || (problem.fix.kind !== "clearRef" && problem.fix.kind !== "removeBroken")) return;
    const row = docRef.current.rows[problem.target.index];
    const kind = problem.fix.kind;
    if (!row) return;
    editRow(row.id, (each) => fixRow(each, kind, contents));
    // A cleared reference is no value the core saves: the picker asks for the content.
    if (kind === "clearRef") setRefPicker({ rowId: row.id, item: null });
  };

  // The whole YAML typed in the dialog: the document opens afresh from it.
  const mendYaml = (text: string) => session.setText(canonicalText(text));

  // Title, description and category edit a copy of the document's keys.
  const edit = (change: (document: YamlDocument) => void) => {
    const yaml = docRef.current.yaml.clone();
    change(yaml);
    commit({ ...docRef.current, yaml });
  };

  const { targets } = useContextTargets(global ? "global" : slug);
  const split = useContextEditorSplitStore((state) => state.ratio);
  // Without values the values zone is only as high as its note, and the targets take the rest.
  const noValues = doc.rows.length === 0;
  // A file the YAML of which does not parse may hold values all the same.
  const valuesUnread = noValues && doc.parseError;
  const bothOpen = valuesOpen && targetsOpen && !global && !noValues;
  const zones = useRef<HTMLDivElement>(null);
  const onSplitMove = (event: PointerEvent<HTMLDivElement>) => {
    if (!event.currentTarget.hasPointerCapture(event.pointerId) || !zones.current) return;
    const box = zones.current.getBoundingClientRect();
    const share = (event.clientY - box.top) / (box.height || 1);
    useContextEditorSplitStore.getState().setRatio(Math.min(0.85, Math.max(0.15, share)));
  };
  const previewRows = useQuiet(doc.rows);

  const addButton = (label: string, at: "start" | "end") => (
    <button type="button" className="vlx-button" data-variant="ghost" data-size="xs" onClick={() => add(at)}>
      {label}
    </button>
  );

  // The Targets zone and its sync views follow none of the values: a keystroke leaves them.
  const targetsZone = useMemo(
    () => (
      <EditorZone
        title={t("canvas.zDestinos")}
        count={targets.length}
        errors={0}
        warnings={0}
        open={targetsOpen || global}
        grow={bothOpen ? 1 - split : 1}
        onToggle={() => setTargetsOpen((value) => !value)}
        actions={
          global ? undefined : (
            // Both actions first show the zone with its list expanded.
            <span
              className="vlx-ctx-target-actions"
              onClickCapture={() => {
                setTargetsOpen(true);
                useTargetsZoneStore.getState().setValue(false);
              }}
            >
              <DetectTargetsButton context={slug} onGoToOrigins={() => (setTargetsOpen(true), revealAndFlash(["[data-origins-strip]"]))} />
              <AddTargetButton context={slug} />
            </span>
          )
        }
      >
        {!global && <OriginsStrip context={slug} />}
        <SyncTargetsPanel context={global ? "global" : slug} />
      </EditorZone>
    ),
    [t, targets.length, targetsOpen, global, bothOpen, split, slug],
  );
  const workflowSection = useMemo(() => !global && <WorkflowTypeSection context={slug} />, [global, slug]);

  // Each drawn row's props go through a store: the list's element stays the same while
  // one row changes, so a keystroke draws its own row and not the drag-and-drop context.
  // A row's props stay the same object while its inputs do: a keystroke makes one anew.
  const lastProps = useRef(new Map<number, RowProps>());
  const rowProps = new Map<number, RowProps>();
  doc.rows.forEach((row, index) => {
    const kept = lastProps.current.get(row.id);
    const keyError = validation.keyErrors.get(index);
    const added = justAdded === row.id;
    // The row's own key's count, so that the usage's answer draws only the rows it changes.
    const flows = usage.get(row.key)?.count ?? 0;
    const same = kept && kept.row === row && kept.index === index && kept.keyError === keyError && kept.justAdded === added && kept.readOnly === readOnly && kept.contents === contents && kept.flows === flows && kept.contextSlug === meta.slug && kept.opensFlows === !modal;
    rowProps.set(row.id, same ? kept : { row, index, keyError, justAdded: added, readOnly, contents, flows, contextSlug: meta.slug, actions: rowActions, opensFlows: !modal });
  });
  lastProps.current = rowProps;
  const rowStore = useKeyedProps(rowProps);
  // The order goes through a store as well: a row added or moved leaves the drag-and-drop
  // context alone, whose every draw walks all the rows for its listeners.
  const lastOrder = useRef<readonly number[]>([]);
  const ids = sameOrder(lastOrder.current, doc.rows) ? lastOrder.current : doc.rows.map((row) => row.id);
  lastOrder.current = ids;
  const order = useMemo(() => new Map([[0, { ids }]]), [ids]);
  const orderStore = useKeyedProps(order);
  const valueList = useMemo(
    () => (
      <DndContext sensors={readOnly ? undefined : sensors} onDragStart={dragStarted} onDragEnd={readOnly ? undefined : dragEnded} onDragCancel={dragCancelled}>
        <DraggedRow.Provider value={dragged}>
          <div className="vlx-ctx-rows" role="list" onBlur={flush}>
            <RowGroups order={orderStore} rows={rowStore} />
          </div>
        </DraggedRow.Provider>
      </DndContext>
    ),
    [readOnly, sensors, dragStarted, dragEnded, dragCancelled, dragged, flush, orderStore, rowStore],
  );
  const pickerRow = typePickerFor === null ? undefined : doc.rows.find((row) => row.id === typePickerFor);
  const refRow = refPicker === null ? undefined : doc.rows.find((row) => row.id === refPicker.rowId);
  const refItems = useMemo(() => [...contents.entries()].sort(([a], [b]) => a.localeCompare(b)).map(([each, info]) => ({ key: each, title: info.title || each, sub: each, icon: null })), [contents]);
  const sampleTitles = useMemo(() => refItems.slice(0, 2).map((item) => item.title), [refItems]);

  return (
    <>
      <CanvasLayout
        artifactKey={key}
        focus={focus}
        editorMinRatio={0.4}
        errorCount={errorCount}
        warningCount={problems.length - errorCount}
        canSave={dirty && errorCount === 0 && !locked}
        saving={session.saving}
        dirty={dirty}
        onSave={() => void session.requestSave()}
        copyText={written.current}
        problems={problems}
        refusedCount={refused}
        onNavigateProblem={navigate}
        onFixProblem={fix}
        // Saving writes the file in the writer's layout: said before any edit, as for the
        // other kinds, while the text is still the file's own but for that layout.
        formatNormalizedHint={written.current === baseline.text && baseline.text !== loaded.text}
        editor={
          <div className="vlx-pane">
            <EditorHeader
              history={<StepButtons undoDisabled={history.past.length === 0 || readOnly} redoDisabled={history.future.length === 0 || readOnly} onStep={step} />}
              metadataCount={metadataBadge}
              onMetadata={() => setMetadata(true)}
              focusToggle={toggle("editor")}
            />
            {workflowSection}
            <div className="vlx-structured-editor" ref={zones}>
              {!global && (
                <EditorZone
                  title={t("canvas.zValores")}
                  count={valuesUnread ? "–" : doc.rows.length}
                  errors={valueErrors}
                  warnings={valueProblems.length - valueErrors}
                  open={valuesOpen}
                  grow={noValues ? 0 : bothOpen ? split : 1}
                  onToggle={() => setValuesOpen((value) => !value)}
                  actions={
                    readOnly ? undefined : (
                      <>
                        {addButton(t("canvas.addValueStart"), "start")}
                        {addButton(t("canvas.addValueEnd"), "end")}
                      </>
                    )
                  }
                >
                  <KeyRewriteNote reading={pageReadable ? coreReading : null} name="values" />
                  {doc.rows.length === 0 ? (
                    <p className="vlx-ctx-empty">{t(valuesUnread ? "canvas.valuesUnreadable" : "canvas.noValuesYet")}</p>
                  ) : (
                    valueList
                  )}
                </EditorZone>
              )}
              {bothOpen && (
                <div
                  className="vlx-ctx-splitter"
                  role="separator"
                  aria-orientation="horizontal"
                  aria-valuenow={Math.round(split * 100)}
                  onPointerDown={(event) => {
                    setValuesOpen(true);
                    setTargetsOpen(true);
                    event.currentTarget.setPointerCapture(event.pointerId);
                  }}
                  onPointerUp={(event) => event.currentTarget.releasePointerCapture(event.pointerId)}
                  onPointerMove={onSplitMove}
                />
              )}
              {targetsZone}
            </div>
          </div>
        }
        preview={
          <PreviewPane id={id} sourceText={written.current} endTools={toggle("preview")}>
            <ContextPreview slug={meta.slug} title={meta.title} description={meta.description} rows={global ? NO_ROWS : previewRows} contents={contents} showValues={!global} />
          </PreviewPane>
        }
      />
      {pickerRow && (
        <ListPicker
          title={t("canvas.ctxChooseType")}
          sections={[{ items: VALUE_TYPES.map((type) => ({ key: type, title: t(TYPE_NAMES[type][0]), sub: t(TYPE_NAMES[type][1]), badge: typeSample(type, sampleTitles), icon: null })) }]}
          current={pickerRow.type}
          onClose={() => setTypePickerFor(null)}
          onPick={(type) => {
            setTypePickerFor(null);
            void changeType(pickerRow, type as ContextValueTypeDto);
          }}
        />
      )}
      {refPicker && refRow && (
        <ListPicker
          title={t("canvas.ctxChooseRef")}
          sections={[{ items: refRow.type === "list-of-slug-ref" ? refItems.filter((item) => !refRow.value.some((chosen, at) => at !== refPicker.item && chosen === item.key)) : refItems }]}
          current={refRow.type === "slug-ref" ? refRow.value : refPicker.item === null ? null : (refRow.value as string[])[refPicker.item] ?? null}
          allowNone
          noneLabel={t("canvas.ctxNoRef")}
          onClose={() => setRefPicker(null)}
          onPick={(choice) => {
            const item = refPicker.item;
            setRefPicker(null);
            editRow(refRow.id, (row) => {
              if (row.type === "slug-ref") return { ...row, value: choice };
              // An item is a content or no item: none picked for it removes it, and a new
              // one (past the end) is added only once a content is picked.
              if (row.type === "list-of-slug-ref" && item !== null) {
                if (choice === "") return { ...row, value: row.value.filter((_, at) => at !== item) };
                return { ...row, value: item >= row.value.length ? [...row.value, choice] : row.value.map((each, at) => (at === item ? choice : each)) };
              }
              return row;
            });
          }}
        />
      )}
      {usedByFor !== null && (
        <ListPicker
          title={t("canvas.usedByFlows")}
          sections={[{ items: (usage.get(usedByFor)?.flows ?? []).map((flow) => ({ key: artifactKey(flow.id), title: flow.title, sub: "slug" in flow.id ? flow.id.slug : "", icon: null })) }]}
          current={null}
          onClose={() => setUsedByFor(null)}
          onPick={(flowKey) => {
            setUsedByFor(null);
            void requestNavigation(router, flowKey);
          }}
        />
      )}
      {pending && (
        <ConversionConfirm
          pending={pending}
          onCancel={() => setPending(null)}
          onConfirm={() => {
            setPending(null);
            applyConversion(pending.row.id, pending.row, pending.result);
          }}
        />
      )}
      <ContextMetadataDialog
        open={metadata}
        onClose={() => setMetadata(false)}
        doc={{
          editor: { document: doc.yaml, frontmatterText: written.current } as EditorDocument,
          edit,
          requestSave: session.requestSave,
          saving: session.saving,
          dirty,
          // A context the core would refuse is mended as its YAML in the dialog.
          refusal: pageReadable ? null : (frontMatterError(doc.yaml) ?? (problems[0] ? problemText(problems[0], t) : null)),
          setFrontMatter: global || locked ? undefined : mendYaml,
          coreReading: pageReadable ? coreReading : undefined,
          rewrite: coreText.rewrite,
        }}
        errors={validation.fieldErrors}
        errorCount={errorCount}
        slug={meta.slug}
        readOnly={global || readOnly}
        onRename={() => {
          setMetadata(false);
          useWizardRequestStore.getState().requestRename(id);
        }}
      />
    </>
  );
}

// Each takes the row's id (or key).
interface RowActions {
  onKey(rowId: number, value: string): void;
  onValue(rowId: number, value: string | string[]): void;
  onType(rowId: number): void;
  onRemove(rowId: number): void;
  onPickRef(rowId: number, item: number | null): void;
  onUsedBy(key: string): void;
}

interface RowProps {
  row: ValueRow;
  index: number;
  keyError?: string;
  justAdded: boolean;
  readOnly: boolean;
  contents: ContentIndex;
  // How many flows use the row's key.
  flows: number;
  contextSlug: string;
  actions: RowActions;
  // Whether a usage chip opens the flows that use the key.
  opensFlows: boolean;
}

// Rows per group of the list: a keystroke's row is found through its group, past a few
// dozen siblings rather than every row, and the browser lays out a group out of view as
// one box.
const GROUP_ROWS = 40;

const sameIds = (a: readonly number[], b: readonly number[]) => a.length === b.length && a.every((id, at) => id === b[at]);

// Whether `ids` are the rows' ids.
function sameOrder(ids: readonly number[], rows: readonly ValueRow[]): boolean {
  if (ids.length !== rows.length) return false;
  for (let at = 0; at < ids.length; at += 1) if (ids[at] !== rows[at].id) return false;
  return true;
}

// The rows, drawn in slices here: a slice draws its rows and not the editor around them.
const RowGroups = memo(function RowGroups({ order, rows }: { order: KeyedProps<{ ids: readonly number[] }>; rows: KeyedProps<RowProps> }) {
  const ids = useItemProps(order, 0)?.ids ?? NO_IDS;
  const drawn = useDrawnInSlices(ids.length, FIRST_ROWS, ROWS_PER_SLICE);
  const drag = useRowDrag();
  const groups: number[][] = [];
  for (let at = 0; at < drawn; at += GROUP_ROWS) groups.push(ids.slice(at, Math.min(at + GROUP_ROWS, drawn)));
  return (
    <RowDragContext.Provider value={drag}>
      {groups.map((group, at) => (
        <RowGroupBox key={at}>
          <RowGroup ids={group} rows={rows} />
        </RowGroupBox>
      ))}
    </RowDragContext.Provider>
  );
});

const RowGroup = memo(
  function RowGroup({ ids, rows }: { ids: readonly number[]; rows: KeyedProps<RowProps> }) {
    return ids.map((rowId) => <ValueRowSlot key={rowId} rowId={rowId} store={rows} />);
  },
  (a, b) => a.rows === b.rows && sameIds(a.ids, b.ids),
);

const ValueRowSlot = memo(function ValueRowSlot({ rowId, store }: { rowId: number; store: KeyedProps<RowProps> }) {
  const props = useItemProps(store, rowId);
  return props ? <ValueRowView {...props} /> : null;
});

// The row being dragged, or null; for a group's rows, null while the group is far from view.
const DraggedRow = createContext<number | null>(null);
const GroupDragged = createContext<number | null>(null);

// A group of rows; its rows are drop targets during a drag only while it is near the view
// (a drag scrolling the list brings the next ones in): registering every row of a long
// context as a target took most of a second.
function RowGroupBox({ children }: { children: ReactNode }) {
  const box = useRef<HTMLDivElement>(null);
  // Every group, where the page cannot tell.
  const [near, setNear] = useState(() => typeof IntersectionObserver === "undefined");
  useEffect(() => {
    const element = box.current;
    if (typeof IntersectionObserver === "undefined" || !element) return;
    const observer = new IntersectionObserver((entries) => setNear(entries[entries.length - 1].isIntersecting), { rootMargin: "100% 0px" });
    observer.observe(element);
    return () => observer.disconnect();
  }, []);
  // Only the groups near the view hear of a drag: the others' rows are not drawn again.
  const dragged = useContext(DraggedRow);
  return (
    <div ref={box} className="vlx-ctx-group" role="none">
      <GroupDragged.Provider value={near ? dragged : null}>{children}</GroupDragged.Provider>
    </div>
  );
}

// The row's parts that follow a drag: the row, a drop target only while a row is dragged,
// and the handle. Registering every row of a long context as a target on opening took
// longer than drawing it; the row's fields inside do not draw again as targets come and go.
function DropRow({ rowId, index, readOnly, justAdded, children }: { rowId: number; index: number; readOnly: boolean; justAdded: boolean; children: ReactNode }) {
  const dragged = useContext(GroupDragged);
  const row = useRef<HTMLDivElement>(null);
  return (
    <div ref={row} role="listitem" className="vlx-ctx-row" data-value-row-id={rowId} data-just-added={justAdded || undefined} data-dragging={dragged === rowId || undefined}>
      {dragged !== null && !readOnly && <DropTarget id={`value-drop-${rowId}`} data={{ index }} node={row} attribute="data-drop-over" />}
      {children}
    </div>
  );
}

const GRIP = <GripVertical aria-hidden="true" />;

// The list's one draggable, lent to every row's handle: a press on a handle makes its row
// the one a drag moves. A draggable per row drew every handle again when a drag started,
// their hook following the active drag: most of a second in a long context.
interface RowDrag {
  // The handle's listeners for the row at `index`.
  bind(rowId: number, index: number): Record<string, (event: SyntheticEvent) => void>;
  roleDescription: string;
  describedBy: string;
}

const RowDragContext = createContext<RowDrag | null>(null);

// Inside the drag-and-drop context; its answer stays the same while a drag starts and ends.
function useRowDrag(): RowDrag {
  const [pressed] = useState(() => ({ index: -1, rowId: -1 }));
  const { listeners, setNodeRef, setActivatorNodeRef, attributes } = useDraggable({ id: "value-row", data: pressed });
  const roleDescription = attributes["aria-roledescription"];
  const describedBy = attributes["aria-describedby"];
  return useMemo(
    () => ({
      bind: (rowId, index) =>
        Object.fromEntries(
          Object.entries(listeners ?? {}).map(([name, listener]) => [
            name,
            (event: SyntheticEvent) => {
              pressed.rowId = rowId;
              pressed.index = index;
              setNodeRef(event.currentTarget as HTMLElement);
              setActivatorNodeRef(event.currentTarget as HTMLElement);
              listener(event);
            },
          ]),
        ),
      roleDescription,
      describedBy,
    }),
    [pressed, listeners, setNodeRef, setActivatorNodeRef, roleDescription, describedBy],
  );
}

function DragHandle({ rowId, index, name }: { rowId: number; index: number; name: string }) {
  const t = useTranslator();
  const drag = useContext(RowDragContext);
  const handlers = useMemo(() => drag?.bind(rowId, index), [drag, rowId, index]);
  return (
    <button type="button" className="vlx-icon-button vlx-ctx-handle" aria-label={t("canvas.reorderValue", { name })} aria-roledescription={drag?.roleDescription} aria-describedby={drag?.describedBy} {...handlers}>
      {GRIP}
    </button>
  );
}

const ValueRowView = memo(function ValueRowView(props: RowProps) {
  const { row, index, readOnly, justAdded } = props;
  return (
    <DropRow rowId={row.id} index={index} readOnly={readOnly} justAdded={justAdded}>
      <RowFields {...props} />
    </DropRow>
  );
});

function RowFields({ row, index, keyError, justAdded, readOnly, contents, flows, contextSlug, actions, opensFlows }: RowProps) {
  const t = useTranslator();
  const name = row.key === "" ? t("canvas.unnamed") : row.key;
  const chips = useMemo(() => rowChips(row, contents, flows, contextSlug, t), [row, contents, flows, contextSlug, t]);
  const onValue = (value: string | string[]) => actions.onValue(row.id, value);
  const onPickRef = (item: number | null) => actions.onPickRef(row.id, item);
  const onUsedBy = opensFlows ? () => actions.onUsedBy(row.key) : undefined;
  const refButton = (slug: string, item: number | null) => {
    const missing = slug !== "" && !contents.has(slug);
    return (
      <button type="button" className="vlx-ctx-ref" data-missing={missing || undefined} disabled={readOnly} onClick={() => onPickRef(item)}>
        {slug === "" ? t("canvas.ctxNoRef") : slug}
        {missing && <span className="vlx-ctx-missing"> {t("blocks.reasonMissing")}</span>}
      </button>
    );
  };
  const listEditor = (items: readonly string[], refs: boolean) => (
    <div className="vlx-ctx-list">
      {items.map((item, at) => (
        <div className="vlx-ctx-item" key={at}>
          {refs ? (
            refButton(item, at)
          ) : (
            <input className="vlx-input" value={item} placeholder={t("canvas.phItem")} spellCheck={false} disabled={readOnly} onChange={(event) => onValue(items.map((each, i) => (i === at ? event.target.value : each)))} />
          )}
          {!readOnly && (
            <button type="button" className="vlx-icon-button" aria-label={t("canvas.removeItem")} onClick={() => onValue(items.filter((_, i) => i !== at))}>
              <X aria-hidden="true" />
            </button>
          )}
        </div>
      ))}
      {!readOnly && (
        <button type="button" className="vlx-button" data-variant="ghost" data-size="xs" onClick={() => (refs ? onPickRef(items.length) : onValue([...items, ""]))}>
          {t("canvas.addItem")}
        </button>
      )}
    </div>
  );
  return (
    <>
      <div className="vlx-ctx-row-head">
        {!readOnly && <DragHandle rowId={row.id} index={index} name={name} />}
        <span className="vlx-ctx-key">
          <input
            className="vlx-input"
            data-mono=""
            value={row.key}
            placeholder={t("canvas.phKey")}
            aria-invalid={keyError ? true : undefined}
            spellCheck={false}
            disabled={readOnly}
            autoFocus={justAdded}
            onChange={(event) => actions.onKey(row.id, event.target.value)}
          />
          {keyError && <span className="vlx-field-error" role="alert">{keyError}</span>}
        </span>
        <button type="button" className="vlx-button vlx-ctx-type" data-variant="outline" data-size="xs" disabled={readOnly} onClick={() => actions.onType(row.id)}>
          {row.type}
        </button>
        {!readOnly && (
          <button type="button" className="vlx-icon-button vlx-ctx-delete" aria-label={t("canvas.deleteValue", { name })} onClick={() => actions.onRemove(row.id)}>
            <Trash2 aria-hidden="true" />
          </button>
        )}
      </div>
      <div className="vlx-ctx-value">
        {row.type === "scalar" && (
          <input className="vlx-input" value={row.value} placeholder={t("canvas.phValue")} spellCheck={false} disabled={readOnly} onChange={(event) => onValue(event.target.value)} />
        )}
        {row.type === "list" && listEditor(row.value, false)}
        {row.type === "slug-ref" && refButton(row.value, null)}
        {row.type === "list-of-slug-ref" && listEditor(row.value, true)}
      </div>
      <div className="vlx-ctx-chips">
        {chips.map((chip, at) =>
          chip.usedBy && onUsedBy ? (
            <button type="button" key={at} className="vlx-ctx-chip" data-tone={chip.tone} title={chip.title} onClick={onUsedBy}>
              {chip.text}
            </button>
          ) : (
            <span key={at} className="vlx-ctx-chip" data-tone={chip.tone} title={chip.title}>
              {chip.text}
            </span>
          ),
        )}
      </div>
    </>
  );
}

function ConversionConfirm({ pending, onCancel, onConfirm }: { pending: PendingConversion; onCancel(): void; onConfirm(): void }) {
  const t = useTranslator();
  const { row, target, result } = pending;
  return (
    <AlertDialog
      open
      onDismiss={onCancel}
      title={t("canvas.changeValueType")}
      description={`${t("canvas.typeSwitchPre")} ${displayKey(row, t)} ${t("canvas.typeSwitchMid")} ${row.type} ${t("canvas.typeSwitchEnd")} ${target}`}
      body={
        <div className="vlx-ctx-conversion">
          <h3>{t("canvas.kept")}</h3>
          {result.kept.length === 0 ? <p>{t("canvas.nothingDash")}</p> : <ul>{result.kept.map((each, at) => <li key={at}>{each}</li>)}</ul>}
          {result.discarded.length > 0 && (
            <>
              <h3 data-tone="destructive">{t("canvas.discarded")}</h3>
              <ul data-tone="destructive">
                {result.discarded.map((each, at) => (
                  <li key={at}>
                    <code>{each.kind === "excess_item" ? each.value : each.slug}</code> {t(each.kind === "excess_item" ? "canvas.discardExcessItem" : "canvas.discardNotSlug")}
                  </li>
                ))}
              </ul>
            </>
          )}
        </div>
      }
    >
      <button type="button" className="vlx-button" data-variant="outline" onClick={onCancel}>
        {t("common.cancel")}
      </button>
      <button type="button" className="vlx-button" data-variant="destructive" onClick={onConfirm}>
        {t("canvas.switchAndDiscard")}
      </button>
    </AlertDialog>
  );
}

interface PreviewProps {
  slug: string;
  title: string;
  description: string;
  rows: readonly ValueRow[];
  contents: ContentIndex;
  showValues: boolean;
}

// Drawn again only as its quiet rows change, and then only the groups whose rows did.
const ContextPreview = memo(function ContextPreview({ slug, title, description, rows, contents, showValues }: PreviewProps) {
  const t = useTranslator();
  // Drawn in slices as the rows are, so that opening a long context is not held by it.
  const drawn = useDrawnInSlices(rows.length, FIRST_ROWS, ROWS_PER_SLICE);
  const groups: ValueRow[][] = [];
  for (let at = 0; at < Math.min(drawn, rows.length); at += GROUP_ROWS) groups.push(rows.slice(at, Math.min(at + GROUP_ROWS, drawn)));
  return (
    <div className="vlx-ctx-preview">
      <MetadataList
        rows={[
          { label: t("canvas.fieldSlug"), value: slug, monospace: true },
          { label: t("canvas.fieldTitle"), value: title },
          { label: t("canvas.fieldDescription"), value: description },
        ]}
      />
      {showValues && (
        <>
          <h3>{t("canvas.valuesHeading")}</h3>
          <div className="vlx-ctx-preview-values" role="list">
            {groups.map((group, at) => (
              <div key={at} className="vlx-ctx-group" role="none">
                <PreviewGroup rows={group} contents={contents} />
              </div>
            ))}
          </div>
        </>
      )}
    </div>
  );
});

const PreviewGroup = memo(
  function PreviewGroup({ rows, contents }: { rows: readonly ValueRow[]; contents: ContentIndex }) {
    const t = useTranslator();
    const reference = (slug: string, at?: number) => {
      const content = contents.get(slug);
      if (slug === "") return <span key={at}>{t("canvas.resolvedEmpty")}</span>;
      return content ? <span key={at}>→ "{content.title}"</span> : <span key={at} data-tone="destructive">{t("canvas.resolvedBroken", { slug })}</span>;
    };
    const value = (row: ValueRow) => {
      if (row.type === "scalar") return row.value === "" ? t("canvas.resolvedEmpty") : row.value;
      if (row.type === "list") return row.value.length === 0 ? t("canvas.resolvedEmpty") : row.value.join(", ");
      if (row.type === "slug-ref") return reference(row.value);
      return row.value.length === 0 ? t("canvas.resolvedEmpty") : <span className="vlx-ctx-lines">{row.value.map((slug, at) => reference(slug, at))}</span>;
    };
    return rows.map((row) => (
      <div key={row.id} role="listitem">
        <code>{displayKey(row, t)}</code> <span className="vlx-ctx-type-token">{row.type}</span> {value(row)}
      </div>
    ));
  },
  (a, b) => a.contents === b.contents && a.rows.length === b.rows.length && a.rows.every((row, at) => row === b.rows[at]),
);
