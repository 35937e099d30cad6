// The flow editor: the front matter in a metadata dialog, the declared inputs and the
// body as blocks, every structural change undoable, and a preview that tries the flow
// with test values. A flow the page cannot read as the core does stays read-only.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { keepPreviousData, useQuery, useQueryClient } from "@tanstack/react-query";
import { artifactKey, displayName } from "../../../artifacts/artifact-key";
import type { ArtifactIdDto, ArtifactSummary, InputValueDto, LoadedArtifact } from "../../../bindings";
import { contextPlaceholderKey } from "../../../blocks/body-block";
import type { Namespace } from "../../../blocks/placeholder-text";
import { useTranslator } from "../../../catalogue/use-translator";
import { anyDialogOpen } from "../../../frame/shortcuts";
import { coreProblems, useCoreReading, useCoreVerdict, writeProblems } from "../../../frontmatter/core-reading";
import { readString } from "../../../frontmatter/fields";
import { canonicalText, frontMatterError } from "../../../frontmatter/front-matter";
import type { YamlDocument } from "../../../frontmatter/yaml-setup";
import type { InputRow, InputType } from "../../../flow-inputs/input-row";
import { usagesOf } from "../../../flow-inputs/input-row";
import { modeSwitchPlan, typeSwitchPlan, type SourceMode, type SwitchPlan } from "../../../flow-inputs/input-plans";
import { contextList, hiddenInputs, missingValues, rebuildValues, valuesReady } from "../../../flow-inputs/test-values";
import { errorText } from "../../../ipc/results";
import { flowRenderQuery, type TestValues } from "../../../query/flow-render";
import { queryKeys } from "../../../query/keys";
import { useActiveEditorStore } from "../../../stores/active-editor";
import { useFlowEditorSplitStore } from "../../../stores/preference-stores";
import { useUndoStore } from "../../../stores/undo";
import { useWizardRequestStore } from "../../../stores/wizard-requests";
import { validateFlow } from "../../../validation/flow-validator";
import type { Problem } from "../../../validation/problems";
import { BlocksList } from "../blocks/blocks-list";
import { BlockTypePicker } from "../blocks/block-type-picker";
import { CanvasLayout } from "../canvas-layout";
import { ContextEditModal } from "../context/context-edit-modal";
import { useCanvasFocus } from "../document-editor";
import { CanvasReadOnlyContext, useCanvasReadOnly } from "../editor-handle";
import { useEditorSession } from "../editor-session";
import { SessionMetadataDialog } from "../metadata/metadata-dialogs";
import { PreviewPane } from "../preview-pane";
import { problemText, type ListedProblem } from "../problems-list";
import { useQuiet } from "../quiet-text";
import { createBlockOperations } from "../structured/block-operations";
import { useBoundContextValues } from "../structured/bound-context";
import { EditorZone } from "../structured/editor-zone";
import { KeyRewriteNote } from "../structured/key-rewrite-note";
import { EditorHeader } from "../structured/editor-header";
import { HistoryButtons } from "../structured/history-buttons";
import { blockSelector, revealAndFlash } from "../structured/reveal";
import { useCoreWrittenText } from "../structured/core-written-text";
import { bodyCounts, currentSection, renderProblems, useEditorHistory, useEditorSummaries, useJustAdded } from "../structured/structured-editor";
import { ZoneSplit } from "../structured/zone-split";
import { alignedFlow, flowEdits, parseFlow, type FlowCounters, type FlowDocument } from "./flow-document";
import { FlowPreview } from "./flow-preview";
import { DeleteInputDialog, TypeSwitchDialog } from "./input-dialogs";
import { createInputOperations, rowSelector } from "./input-operations";
import { InputsList } from "./inputs-list";
import type { PathsChange } from "./xml-tag-tree";
import "../structured/structured.css";
import "./flow.css";

type FlowId = Extract<ArtifactIdDto, { kind: "flow" }>;

interface Props {
  id: FlowId;
  summary: ArtifactSummary;
  loaded: LoadedArtifact;
}

const ALL_KINDS = ["rich_text", "content_ref", "simple_content_ref", "prompt_ref", "input_ref"] as const;
export const EDITOR_SPLIT_BOUNDS = [0.12, 0.85] as const;
const EDITOR_MIN_RATIO = 0.4;
const NAMESPACES: readonly Namespace[] = ["input", "context"];
const NO_PATHS: Readonly<Record<string, readonly string[]>> = {};
const NO_VALUES: TestValues = {};

// A switch waiting for the user's word: what it keeps and drops, and the row it makes.
interface PendingSwitch {
  index: number;
  plan: Extract<SwitchPlan, { kind: "lossy-confirm" }>;
  from: string;
  to: string;
  mode: boolean;
}

const xpathSelector = (name: string) => `[data-xname="${name.replace(/["\\]/g, "\\$&")}"]`;

// The parse of the text first loaded.
interface FirstParse {
  text: string;
  parsed: FlowDocument;
}

// A long flow's first parse takes a task, and the editor draws in the next: the two in one
// task held the page for over 100 ms. A text loaded again later is parsed in the editor's
// own render, which keeps what is drawn.
function useFirstParse(text: string, counters: FlowCounters): FirstParse | null {
  const [first, setFirst] = useState<FirstParse | null>(null);
  useEffect(() => {
    if (first !== null) return;
    const timer = setTimeout(() => setFirst({ text, parsed: parseFlow(text, counters) }));
    return () => clearTimeout(timer);
  }, [first, text, counters]);
  return first;
}

export function FlowEditor(props: Props) {
  const inputCounter = useRef(0);
  const blockCounter = useRef(0);
  const counters = useMemo<FlowCounters>(() => ({ input: () => ++inputCounter.current, block: () => ++blockCounter.current }), []);
  const first = useFirstParse(canonicalText(props.loaded.text), counters);
  return first === null ? null : <OpenFlowEditor {...props} counters={counters} first={first} />;
}

function OpenFlowEditor({ id, summary, loaded, counters, first }: Props & { counters: FlowCounters; first: FirstParse }) {
  const t = useTranslator();
  const key = artifactKey(id);
  const slug = summary.slug;
  const client = useQueryClient();
  const locked = useCanvasReadOnly();
  const errorsRef = useRef(0);

  // The file with its line breaks as the core writes them: what a save compares with.
  const baseline = useMemo(() => ({ ...loaded, text: canonicalText(loaded.text) }), [loaded]);
  const verdict = useCoreVerdict(id);
  const session = useEditorSession({
    id,
    artifactKey: key,
    summary,
    loaded: baseline,
    adopt: canonicalText,
    deployed: false,
    invalidates: [["referrers"]],
    // The page's rules, the core's refusal of the very text saved, and of an edit not written.
    countErrors: (text) => errorsRef.current + (verdict.refuses(text) ? 1 : 0) + (refusedRef.current() ? 1 : 0),
    flush: () => flushTyping.current(),
    // The core's writing of the last edit, then its reading of the text saved.
    beforeSave: async () => {
      await settledRef.current();
      await verdict.settle(written.current);
    },
  });

  const flushTyping = useRef(() => {});
  const settledRef = useRef(async () => {});
  const refusedRef = useRef<() => boolean>(() => false);
  const firstOpen = useRef(true);
  const { doc, docRef, written, commit, commitTyped, held, flush, writing, settled, rewrite, refusal: writeRefusal, refused } = useCoreWrittenText<FlowDocument>({
    id,
    session,
    // The loaded file's parse serves as the first document unless a draft is opened.
    open: (text) => {
      const taken = firstOpen.current && text === first.text;
      firstOpen.current = false;
      return taken ? first.parsed : parseFlow(text, counters);
    },
    aligned: (flow) => alignedFlow(flow, slug),
    edits: flowEdits,
  });
  flushTyping.current = flush;
  settledRef.current = settled;
  refusedRef.current = refused;
  const dirty = session.dirty || held || writing;
  const unreadable = doc.unreadable.length > 0;
  const readOnly = locked || unreadable;

  const [inputsOpen, setInputsOpen] = useState(true);
  const [bodyOpen, setBodyOpen] = useState(true);
  const [active, setActive] = useState<number | null>(null);
  const [inserting, setInserting] = useState<"start" | "end" | null>(null);
  const [metadata, setMetadata] = useState(false);
  // The bound context's editor is a dialog of its own: the metadata closes under it and
  // comes back after it.
  const [editingContext, setEditingContext] = useState<string | null>(null);
  const [pending, setPending] = useState<PendingSwitch | null>(null);
  const [deleting, setDeleting] = useState<number | null>(null);
  const [justAddedBlock, markBlockAdded] = useJustAdded();
  const [justAddedInput, markInputAdded] = useJustAdded();
  const { focus, toggleFocus, toggle } = useCanvasFocus(() => !anyDialogOpen());
  const focusRef = useRef(focus);
  focusRef.current = focus;
  const leave = useCallback(
    (mode: "preview" | "editor") => {
      if (focusRef.current === mode) toggleFocus(mode);
    },
    [toggleFocus],
  );
  const tRef = useRef(t);
  tRef.current = t;

  const [blockOperations] = useState(() =>
    createBlockOperations({
      blocks: () => docRef.current.blocks,
      commit: (blocks) => commit({ ...docRef.current, blocks }),
      commitTyped: (blocks) => commitTyped({ ...docRef.current, blocks }),
      nextId: counters.block,
      t: () => tRef.current,
      record: (entry) => useUndoStore.getState().record(entry),
      added: (block) => {
        markBlockAdded(block.id);
        revealAndFlash([blockSelector(block.id)]);
        requestAnimationFrame(() =>
          requestAnimationFrame(() => {
            const frame = document.querySelector(blockSelector(block.id));
            frame?.querySelector<HTMLElement>("textarea, [data-primary-field]")?.focus({ preventScroll: true });
          }),
        );
      },
      reveals: true,
    }),
  );
  const [inputOperations] = useState(() =>
    createInputOperations({
      rows: () => docRef.current.inputs,
      blocks: () => docRef.current.blocks,
      commit: (inputs, blocks) => commit({ ...docRef.current, inputs, blocks: blocks ?? docRef.current.blocks }),
      nextId: counters.input,
      t: () => tRef.current,
      record: (entry) => useUndoStore.getState().record(entry),
      added: (row) => {
        setInputsOpen(true);
        leave("preview");
        markInputAdded(row.id);
        revealAndFlash([rowSelector(row.id)]);
      },
    }),
  );

  useEditorHistory((entry) => {
    if (entry.zone === "inputs") setInputsOpen(true);
    if (entry.zone === "body") setBodyOpen(true);
    if (entry.zone === "preview") leave("editor");
    else leave("preview");
    if (entry.reveal) revealAndFlash(entry.reveal);
  });

  // Front-matter fields change a copy of the document; inputs and blocks stay.
  const edit = useCallback(
    (change: (document: YamlDocument) => void) => {
      const document = docRef.current.document.clone();
      change(document);
      commit({ ...docRef.current, document });
    },
    [commit],
  );

  const { summaries, sets, contextSlugs } = useEditorSummaries();
  const contentSlugList = useMemo(() => [...sets.contentSlugs].sort(), [sets]);
  const contextRef = readString(doc.document, "context_ref").trim();
  const contextTag = readString(doc.document, "context").trim();
  const contextValues = useBoundContextValues(contextRef, summaries.contexts, "flow-context-pending");
  const listed = summaries.contexts?.some((context) => context.slug === contextRef) ?? false;

  // Test values: computed once the bound context's values are there, then rebuilt on
  // every change of the inputs or of those values.
  const [values, setValues] = useState<TestValues | null>(null);
  const [xmlPaths, setXmlPaths] = useState<Record<string, readonly string[]>>(NO_PATHS);
  const ready = valuesReady(contextRef, listed, contextValues);
  useEffect(() => {
    if (!ready && values === null) return;
    setValues((earlier) => rebuildValues(doc.inputs, contextValues, earlier));
    setXmlPaths((earlier) => {
      const names = new Set(doc.inputs.filter((row) => row.type === "xml_filter" && row.name !== "").map((row) => row.name));
      const kept = Object.entries(earlier).filter(([name]) => names.has(name));
      return kept.length === Object.keys(earlier).length ? earlier : Object.fromEntries(kept);
    });
    // Only the inputs and the context's values rebuild; a value's own change does not.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [ready, doc.inputs, contextValues]);
  const shownValues = values ?? NO_VALUES;
  const valuesRef = useRef(shownValues);
  valuesRef.current = shownValues;

  const setValue = useCallback((name: string, value: InputValueDto | undefined) => {
    setValues((current) => {
      const next = { ...(current ?? {}) };
      if (value === undefined) delete next[name];
      else next[name] = value;
      return next;
    });
  }, []);
  const changeValue = useCallback(
    (name: string, value: InputValueDto | undefined) => {
      const before = valuesRef.current[name];
      setValue(name, value);
      useUndoStore.getState().record({
        label: tRef.current("undo.label.testValue", { name }),
        undo: () => setValue(name, before),
        redo: () => setValue(name, value),
        zone: "preview",
        reveal: [xpathSelector(name)],
        coalesceKey: `pv:${name}`,
      });
    },
    [setValue],
  );
  const xmlPathsRef = useRef(xmlPaths);
  xmlPathsRef.current = xmlPaths;
  const changeXmlPaths = useCallback((name: string, paths: string[], change: PathsChange) => {
    const set = (next: readonly string[] | undefined) =>
      setXmlPaths((current) => {
        const copy = { ...current };
        if (next === undefined) delete copy[name];
        else copy[name] = next;
        return copy;
      });
    const before = xmlPathsRef.current[name];
    set(paths);
    if (change === "bulk") return;
    useUndoStore.getState().record({
      label: tRef.current("undo.label.testValue", { name }),
      undo: () => set(before),
      redo: () => set(paths),
      zone: "preview",
      reveal: [xpathSelector(name)],
      coalesceKey: `pv:${name}`,
    });
  }, []);

  const quietText = useQuiet(written.current);
  const quietValues = useQuiet(shownValues);
  const render = useQuery({ ...flowRenderQuery(quietText, quietValues), placeholderData: keepPreviousData, enabled: !unreadable });
  const renderError = render.isError ? (errorText(render.error) ?? "") : null;
  const rendered = render.isError ? undefined : render.data;

  const validation = useMemo(
    () => validateFlow(doc.document, doc.inputs, doc.blocks, { ...sets, contextValues }, t),
    [doc, sets, contextValues, t],
  );
  const pageProblems = useMemo<Problem[]>(
    () => (unreadable ? doc.unreadable : [...validation.problems, ...renderProblems(rendered?.diagnostics, doc.blocks, t)]),
    [unreadable, doc, validation, rendered, t],
  );
  errorsRef.current = pageProblems.filter((problem) => problem.sev === "error").length;
  // A flow the page reads may still be one the core refuses (a list where a text is due):
  // its last reading says so. One the page cannot read says why itself.
  const coreReading = useCoreReading(id, quietText);
  // An edit the core refused to write is no text to save either.
  const problems = useMemo(
    () => (unreadable ? pageProblems : [...writeProblems(writeRefusal), ...coreProblems(coreReading, t), ...pageProblems]),
    [unreadable, writeRefusal, coreReading, pageProblems, t],
  );
  const errorCount = problems.filter((problem) => problem.sev === "error").length;
  const inputsCounts = useMemo(() => {
    const aimed = problems.filter((problem) => problem.target.kind === "input");
    const errors = aimed.filter((problem) => problem.sev === "error").length;
    return { errors, warnings: aimed.length - errors };
  }, [problems]);
  const body = bodyCounts(problems);
  const metadataBadge = Object.values(validation.fieldErrors).filter((error) => error.severity === "error").length;
  const fieldMessages = useMemo(() => Object.fromEntries(Object.entries(validation.fieldErrors).map(([field, error]) => [field, error.message])), [validation]);
  const fieldWarnings = useMemo(() => Object.entries(validation.fieldErrors).filter(([, error]) => error.severity === "warning").map(([field]) => field), [validation]);

  // The same set while typing changes no input's use, so the preview does not draw again.
  const hiddenNow = hiddenInputs(doc.inputs, doc.blocks, shownValues);
  const hiddenRef = useRef(hiddenNow);
  if (hiddenNow.size !== hiddenRef.current.size || [...hiddenNow].some((name) => !hiddenRef.current.has(name))) hiddenRef.current = hiddenNow;
  const hidden = hiddenRef.current;
  const missing = useMemo(() => missingValues(doc.inputs, shownValues).filter((name) => !hidden.has(name)), [doc.inputs, shownValues, hidden]);

  const activeRef = useRef(active);
  activeRef.current = active;
  const getCurrentSection = useCallback(() => {
    const cached = client.getQueryData<LoadedArtifact>(queryKeys.artifact(key));
    let input = 0;
    let block = 0;
    const loadedBlocks = parseFlow(cached?.text ?? loaded.text, { input: () => ++input, block: () => ++block }).blocks;
    return currentSection(docRef.current.blocks, loadedBlocks, activeRef.current);
  }, [client, key, loaded.text]);
  useEffect(() => {
    useActiveEditorStore.getState().lend({ getCurrentSection });
    return () => useActiveEditorStore.getState().lend({ getCurrentSection: null });
  }, [getCurrentSection]);

  const showBlocks = useCallback(
    (selectors: string[]) => {
      setBodyOpen(true);
      leave("preview");
      if (selectors.length > 0) revealAndFlash(selectors);
    },
    [leave],
  );
  // Stable: the preview takes it and draws again only when what it shows changes.
  const showBlock = useCallback(
    (index: number | undefined) => {
      const block = index === undefined ? undefined : docRef.current.blocks[index];
      showBlocks(block ? [blockSelector(block.id)] : []);
    },
    [showBlocks, docRef],
  );
  const navigate = (problem: ListedProblem) => {
    if (problem.target.kind === "meta") {
      setMetadata(true);
      return;
    }
    leave("preview");
    if (problem.target.kind === "input") {
      setInputsOpen(true);
      revealAndFlash([rowSelector(problem.target.id)]);
    } else if (problem.target.kind === "block") showBlock(problem.target.index);
    else showBlock(undefined);
  };
  const fix = (problem: ListedProblem) => {
    if (problem.fix?.kind !== "declareInput" || readOnly) return;
    inputOperations.declare(problem.fix.name);
  };

  // The list of a select's context source, which a switch away from it may drop.
  const activeList = (row: InputRow, types: readonly string[]): string[] | null => {
    const { config } = row;
    if ((config.type !== "select" && config.type !== "simple_content") || config.source.kind !== "context") return null;
    return contextPlaceholderKey(config.source.from) === null ? null : contextList(config.source.from, contextValues, types);
  };
  const changeType = (index: number, type: InputType) => {
    const row = docRef.current.inputs[index];
    if (!row) return;
    const plan = typeSwitchPlan(row, type, { activeContextList: row.type === "select" ? activeList(row, ["list", "list-of-slug-ref"]) : null });
    if (plan.kind === "lossy-confirm") setPending({ index, plan, from: row.type, to: type, mode: false });
    else if (plan.nextRow !== row) inputOperations.changeType(index, plan.nextRow);
  };
  const switchMode = (index: number, mode: SourceMode) => {
    const row = docRef.current.inputs[index];
    if (!row) return;
    const items = mode === "inline" ? (activeList(row, row.type === "select" ? ["list", "list-of-slug-ref"] : ["list-of-slug-ref"]) ?? []) : [];
    const plan = modeSwitchPlan(row, mode, items);
    if (plan.kind === "lossy-confirm") setPending({ index, plan, from: row.type, to: row.type, mode: true });
    else if (plan.nextRow !== row) inputOperations.replace(index, plan.nextRow);
  };
  const requestDelete = (index: number) => {
    const row = docRef.current.inputs[index];
    if (!row) return;
    if (usagesOf(row.name, docRef.current.blocks).length === 0) inputOperations.remove(index);
    else setDeleting(index);
  };
  const locateUsages = (index: number) => {
    const row = docRef.current.inputs[index];
    if (!row || row.name === "") return;
    const blocks = docRef.current.blocks;
    const ids = [...new Set(usagesOf(row.name, blocks).map((usage) => blocks[usage.blockIndex].id))];
    if (ids.length > 0) showBlocks(ids.map(blockSelector));
  };

  const splitRatio = useFlowEditorSplitStore((state) => state.ratio);
  const zonesRef = useRef<HTMLDivElement>(null);
  const bothOpen = inputsOpen && bodyOpen;

  const addButtons = (onAdd: (at: "start" | "end") => void) =>
    readOnly ? null : (
      <>
        <button type="button" className="vlx-button" data-variant="ghost" data-size="xs" onClick={() => onAdd("start")}>
          {t("blocks.addAtStart")}
        </button>
        <button type="button" className="vlx-button" data-variant="ghost" data-size="xs" onClick={() => onAdd("end")}>
          {t("blocks.addAtEnd")}
        </button>
      </>
    );
  const deletingRow = deleting === null ? undefined : doc.inputs[deleting];
  const editorMetadata = { openFence: "", frontmatterText: written.current, closeFence: "", body: "", document: doc.document };
  // A flow the core would refuse is mended as its YAML in the dialog.
  const refusal = unreadable ? (frontMatterError(doc.document) ?? problemText(doc.unreadable[0], t)) : null;
  // The YAML typed whole is the text, which opens afresh.
  const setFrontMatter = locked ? undefined : (text: string) => session.setText(canonicalText(text));

  return (
    <CanvasReadOnlyContext.Provider value={readOnly}>
      <CanvasLayout
        artifactKey={key}
        focus={focus}
        editorMinRatio={EDITOR_MIN_RATIO}
        errorCount={errorCount}
        warningCount={problems.length - errorCount}
        canSave={dirty && errorCount === 0 && !readOnly}
        saving={session.saving}
        onSave={() => void session.requestSave()}
        copyText={rendered?.text ?? ""}
        problems={problems}
        onNavigateProblem={navigate}
        onFixProblem={fix}
        missingValueCount={missing.length}
        // Saving writes the file in the writer's layout: said before any edit, as for the
        // other kinds, while the text is still the file's own but for that layout.
        formatNormalizedHint={written.current === baseline.text && baseline.text !== loaded.text}
        editor={
          <div className="vlx-pane">
            <EditorHeader
              history={<HistoryButtons readOnly={readOnly} />}
              metadataCount={metadataBadge}
              onMetadata={() => setMetadata(true)}
              focusToggle={toggle("editor")}
            />
            <div className="vlx-structured-editor" ref={zonesRef} onBlur={flush}>
              <EditorZone
                title={t("blocks.inputs")}
                count={doc.inputs.length}
                errors={inputsCounts.errors}
                warnings={inputsCounts.warnings}
                open={inputsOpen}
                onToggle={() => setInputsOpen((open) => !open)}
                grow={bothOpen ? splitRatio : 1}
                actions={addButtons((at) => inputOperations.add(at))}
              >
                <KeyRewriteNote reading={unreadable ? null : coreReading} name="inputs" />
                <InputsList
                  rows={doc.inputs}
                  fieldErrors={validation.inputErrors}
                  usageCounts={validation.usageCounts}
                  contextValues={contextValues}
                  contentSlugs={contentSlugList}
                  justAddedId={justAddedInput}
                  readOnly={readOnly}
                  onReorder={inputOperations.reorder}
                  onChangeName={inputOperations.rename}
                  onChangeType={changeType}
                  onChangeConfig={(index, config) => {
                    const row = docRef.current.inputs[index];
                    if (row) inputOperations.replace(index, { ...row, config });
                  }}
                  onChangeRequired={(index, required) => {
                    const row = docRef.current.inputs[index];
                    if (row) inputOperations.replace(index, { ...row, required });
                  }}
                  onSwitchMode={switchMode}
                  onDelete={requestDelete}
                  onLocateUsages={locateUsages}
                />
              </EditorZone>
              {bothOpen && (
                <ZoneSplit
                  container={zonesRef}
                  ratio={splitRatio}
                  bounds={EDITOR_SPLIT_BOUNDS}
                  onRatio={(next) => useFlowEditorSplitStore.getState().setRatio(next)}
                  onStart={() => (setInputsOpen(true), setBodyOpen(true))}
                />
              )}
              <EditorZone
                title={t("blocks.body")}
                count={doc.blocks.length}
                errors={body.errors}
                warnings={body.warnings}
                open={bodyOpen}
                onToggle={() => setBodyOpen((open) => !open)}
                grow={bothOpen ? 1 - splitRatio : 1}
                actions={addButtons(setInserting)}
              >
                <KeyRewriteNote reading={unreadable ? null : coreReading} name="body" />
                <BlocksList
                  blocks={doc.blocks}
                  contentSummaries={summaries.contents}
                  promptSummaries={summaries.prompts}
                  contextFilter={contextRef !== "" ? contextRef : contextTag !== "" ? contextTag : null}
                  brokenIndexes={validation.brokenBlocks}
                  justAddedId={justAddedBlock}
                  kinds={ALL_KINDS}
                  inputs={doc.inputs}
                  contextValues={contextValues}
                  namespaces={NAMESPACES}
                  readOnly={readOnly}
                  {...blockOperations}
                  onActivate={setActive}
                />
              </EditorZone>
            </div>
          </div>
        }
        preview={
          <PreviewPane id={id} sourceText={written.current} endTools={toggle("preview")}>
            {renderError !== null ? (
              <div className="vlx-raw-message" data-tone="destructive">{t("canvas.previewUnavailable", { error: renderError })}</div>
            ) : (
              <FlowPreview
                rows={doc.inputs}
                values={shownValues}
                hidden={hidden}
                missing={missing}
                contextValues={contextValues}
                contents={summaries.contents}
                xmlPaths={xmlPaths}
                result={rendered}
                loading={render.isPending}
                onChangeValue={changeValue}
                onChangeXmlPaths={changeXmlPaths}
                onEmitValue={setValue}
                onLocateBlock={showBlock}
              />
            )}
          </PreviewPane>
        }
      />
      {inserting !== null && (
        <BlockTypePicker
          kinds={ALL_KINDS}
          onClose={() => setInserting(null)}
          onPick={(kind) => {
            const at = inserting === "start" ? 0 : docRef.current.blocks.length;
            setInserting(null);
            setBodyOpen(true);
            blockOperations.onInsert(kind, at);
          }}
        />
      )}
      {pending && (
        <TypeSwitchDialog
          name={doc.inputs[pending.index]?.name ?? ""}
          from={pending.from}
          to={pending.to}
          preserved={pending.plan.preserved}
          discarded={pending.plan.discarded}
          onCancel={() => setPending(null)}
          onConfirm={() => {
            setPending(null);
            if (pending.mode) inputOperations.replace(pending.index, pending.plan.nextRow);
            else inputOperations.changeType(pending.index, pending.plan.nextRow);
          }}
        />
      )}
      {deletingRow && deleting !== null && (
        <DeleteInputDialog
          name={deletingRow.name}
          usages={usagesOf(deletingRow.name, doc.blocks)}
          onCancel={() => setDeleting(null)}
          onConfirm={() => {
            setDeleting(null);
            inputOperations.remove(deleting);
          }}
        />
      )}
      <SessionMetadataDialog
        kind="flow"
        open={metadata}
        onClose={() => setMetadata(false)}
        doc={{ editor: editorMetadata, edit, requestSave: session.requestSave, saving: session.saving, dirty, refusal, setFrontMatter, yamlLocked: locked, coreReading: unreadable ? undefined : coreReading, rewrite }}
        errors={fieldMessages}
        errorCount={metadataBadge}
        warnings={fieldWarnings}
        slug={slug}
        name={displayName(summary)}
        id={id}
        contexts={contextSlugs}
        onEditContext={
          listed
            ? () => {
                setMetadata(false);
                setEditingContext(contextRef);
              }
            : undefined
        }
        onRename={() => {
          setMetadata(false);
          useWizardRequestStore.getState().requestRename(id);
        }}
      />
      {editingContext !== null && (
        <ContextEditModal
          contextSlug={editingContext}
          onClose={() => {
            setEditingContext(null);
            setMetadata(true);
          }}
        />
      )}
    </CanvasReadOnlyContext.Provider>
  );
}
