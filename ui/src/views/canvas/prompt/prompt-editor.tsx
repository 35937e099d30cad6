// The prompt editor: the front matter in a metadata dialog, the body as blocks whose every
// structural change can be undone, and the render of the unsaved text beside it.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { keepPreviousData, useQuery, useQueryClient } from "@tanstack/react-query";
import { artifactKey, displayName } from "../../../artifacts/artifact-key";
import type { ArtifactIdDto, ArtifactSummary, LoadedArtifact } from "../../../bindings";
import type { BlockType } from "../../../blocks/body-block";
import type { Namespace } from "../../../blocks/placeholder-text";
import { useTranslator } from "../../../catalogue/use-translator";
import { useFoldState } from "../../../folding/use-fold-state";
import { anyDialogOpen } from "../../../frame/shortcuts";
import { coreProblems, useCoreReading, useCoreVerdict } from "../../../frontmatter/core-reading";
import { useFieldWriter, type FieldChange } from "../../../frontmatter/field-writer";
import { hasFences, isFormatNormalizedOnly, openEditorDocument, parseFrontMatter, withFences } from "../../../frontmatter/front-matter";
import { readString, syncSlug } from "../../../frontmatter/fields";
import { errorText } from "../../../ipc/results";
import { MarkdownPreview } from "../../../preview/markdown-preview";
import { queryKeys } from "../../../query/keys";
import { promptRenderQuery } from "../../../query/prompt-render";
import { useActiveEditorStore } from "../../../stores/active-editor";
import { useUndoStore } from "../../../stores/undo";
import { validatePrompt } from "../../../validation/prompt-validator";
import type { Problem } from "../../../validation/problems";
import { BlocksList } from "../blocks/blocks-list";
import { BlockTypePicker } from "../blocks/block-type-picker";
import { DEFAULT_KINDS } from "../blocks/block-kinds";
import { CanvasLayout } from "../canvas-layout";
import { FoldAllToggle, useAdvancedMode, useCanvasFocus } from "../document-editor";
import { useCanvasReadOnly } from "../editor-handle";
import { useEditorSession } from "../editor-session";
import { useWizardRequestStore } from "../../../stores/wizard-requests";
import { SessionMetadataDialog } from "../metadata/metadata-dialogs";
import { PreviewPane } from "../preview-pane";
import type { ListedProblem } from "../problems-list";
import { useQuiet } from "../quiet-text";
import { RawOutputView, useRawFoldState } from "../render/raw-output-view";
import { createBlockOperations } from "../structured/block-operations";
import { useBoundContextValues } from "../structured/bound-context";
import { EditorHeader } from "../structured/editor-header";
import { EditorZone } from "../structured/editor-zone";
import { HistoryButtons } from "../structured/history-buttons";
import { blockSelector, revealAndFlash } from "../structured/reveal";
import { bodyCounts, currentSection, renderProblems, useEditorHistory, useEditorSummaries, useJustAdded, useStructuredText } from "../structured/structured-editor";
import { loadedPromptForms, openPrompt, parsePrompt, promptForm, promptText } from "./prompt-document";
import "../structured/structured.css";

type PromptId = Extract<ArtifactIdDto, { kind: "prompt" }>;

interface Props {
  id: PromptId;
  summary: ArtifactSummary;
  loaded: LoadedArtifact;
}

const NO_INPUTS: readonly BlockType[] = ["input_ref"];
const NAMESPACES: readonly Namespace[] = ["context"];

export function PromptEditor({ id, summary, loaded }: Props) {
  const t = useTranslator();
  const key = artifactKey(id);
  const slug = summary.slug;
  const client = useQueryClient();
  const locked = useCanvasReadOnly();
  const errorsRef = useRef(0);

  const forms = useMemo(() => loadedPromptForms(loaded.text, slug), [loaded.text, slug]);
  const baseline = useMemo(() => ({ ...loaded, text: forms.form }), [loaded, forms]);
  const counter = useRef(0);
  const nextId = useCallback(() => ++counter.current, []);
  // The baseline, which the session adopts on opening, opens as the text it was found to
  // open as: a long body is not parsed again for it.
  const adopt = useCallback((raw: string) => (raw === forms.form ? forms.opened : promptText(openPrompt(raw, slug, () => 0))), [slug, forms]);
  const verdict = useCoreVerdict(id);
  const beforeSave = useRef(async () => {});
  const session = useEditorSession({
    id,
    artifactKey: key,
    summary,
    loaded: baseline,
    adopt,
    deployed: false,
    invalidates: [["referrers"]],
    // The page's rules, and the core's refusal of the very text saved.
    countErrors: (text) => errorsRef.current + (verdict.refuses(text) ? 1 : 0),
    flush: () => flushTyping.current(),
    beforeSave: () => beforeSave.current(),
    onSaved: () => useUndoStore.getState().clear(),
  });

  const flushTyping = useRef(() => {});
  const { doc, docRef, written, commit, commitTyped, held, flush } = useStructuredText(session, (text) => openPrompt(text, slug, nextId), promptText);
  flushTyping.current = flush;
  const dirty = session.dirty || held;

  const [bodyOpen, setBodyOpen] = useState(true);
  const [active, setActive] = useState<number | null>(null);
  const [inserting, setInserting] = useState<"start" | "end" | null>(null);
  const [metadata, setMetadata] = useState(false);
  const [justAdded, markAdded] = useJustAdded();
  const { focus, toggleFocus, toggle } = useCanvasFocus(() => !anyDialogOpen());
  const focusRef = useRef(focus);
  focusRef.current = focus;
  const leavePreview = useCallback(() => {
    if (focusRef.current === "preview") toggleFocus("preview");
  }, [toggleFocus]);

  const [operations] = useState(() =>
    createBlockOperations({
      blocks: () => docRef.current.blocks,
      commit: (blocks) => commit({ ...docRef.current, blocks }),
      commitTyped: (blocks) => commitTyped({ ...docRef.current, blocks }),
      nextId,
      t: () => tRef.current,
      record: (entry) => useUndoStore.getState().record(entry),
      added: (block) => markAdded(block.id),
      refused: NO_INPUTS,
    }),
  );
  const tRef = useRef(t);
  tRef.current = t;
  // A prompt's blocks are never optional and always shown.
  const { onToggleOptional: _optional, onSetVisibleWhen: _visibility, ...promptOperations } = operations;

  useEditorHistory((entry) => {
    setBodyOpen(true);
    leavePreview();
    if (entry.reveal) revealAndFlash(entry.reveal);
  });

  // Front-matter fields are written into the text by the core; the blocks stay.
  const writeFields = useCallback(
    (next: string) => commit({ editor: openEditorDocument(next), blocks: docRef.current.blocks }),
    [commit, docRef],
  );
  const writer = useFieldWriter(id, written, writeFields);
  const { edit: writeEdit, settled } = writer;
  const edit = useCallback(
    (change: FieldChange) => {
      flush();
      writeEdit(change);
    },
    [flush, writeEdit],
  );
  // A front-matter slug that disagrees with the file's name is corrected (and so dirty).
  useEffect(() => {
    const file = openEditorDocument(written.current);
    if (hasFences(file) && file.document.errors.length === 0 && readString(file.document, "slug") !== slug) edit((document) => syncSlug(document, slug));
  }, [slug, edit, written]);
  // A save waits for the core's answer to the last field edit, then for its reading of
  // the text it saves.
  beforeSave.current = async () => {
    await settled();
    await verdict.settle(written.current);
  };
  const requestSave = session.requestSave;

  // The front matter's YAML as typed, to mend one the fields cannot show.
  const setFrontMatter = useCallback(
    (yaml: string) => {
      flush();
      const fresh = openEditorDocument(written.current);
      withFences(fresh);
      commit({ editor: { ...fresh, frontmatterText: yaml, document: parseFrontMatter(yaml) }, blocks: docRef.current.blocks });
    },
    [commit, flush],
  );

  const { summaries, sets, contextSlugs } = useEditorSummaries();
  const contextTag = readString(doc.editor.document, "context").trim();
  const contextValues = useBoundContextValues(contextTag, summaries.contexts, "prompt-context-pending");

  const quietText = useQuiet(written.current);
  const coreReading = useCoreReading(id, quietText);
  // The last answer stays shown (and counted) while the next text renders.
  const render = useQuery({ ...promptRenderQuery(quietText), placeholderData: keepPreviousData });
  const renderError = render.isError ? (errorText(render.error) ?? "") : null;
  const rendered = render.isError ? undefined : render.data;

  const validation = useMemo(() => validatePrompt(doc.editor.document, doc.blocks, sets, t), [doc, sets, t]);
  const pageProblems = useMemo<Problem[]>(
    () => [...validation.problems, ...renderProblems(rendered?.diagnostics, doc.blocks, t)],
    [doc, validation, rendered, t],
  );
  errorsRef.current = pageProblems.filter((problem) => problem.sev === "error").length;
  // The core's refusal of the text as its last reading says, then the page's rules.
  const problems = useMemo(() => [...coreProblems(coreReading, t), ...pageProblems], [coreReading, pageProblems, t]);
  const errorCount = problems.filter((problem) => problem.sev === "error").length;
  const warningCount = problems.length - errorCount;
  const body = bodyCounts(problems);
  const metadataBadge = Object.keys(validation.fieldErrors).length;

  const getCurrentSection = useCallback(() => {
    const cached = client.getQueryData<LoadedArtifact>(queryKeys.artifact(key));
    let loadedId = 0;
    const loadedBlocks = parsePrompt(promptForm(cached?.text ?? loaded.text), () => ++loadedId).blocks;
    return currentSection(docRef.current.blocks, loadedBlocks, activeRef.current);
  }, [client, key, loaded.text]);
  const activeRef = useRef(active);
  activeRef.current = active;
  useEffect(() => {
    useActiveEditorStore.getState().lend({ getCurrentSection });
    return () => useActiveEditorStore.getState().lend({ getCurrentSection: null });
  }, [getCurrentSection]);

  const showBlock = (index: number | undefined) => {
    setBodyOpen(true);
    leavePreview();
    const block = index === undefined ? undefined : docRef.current.blocks[index];
    if (block) revealAndFlash([blockSelector(block.id)]);
  };
  const navigate = (problem: ListedProblem) => {
    if (problem.target.kind === "meta") {
      setMetadata(true);
      return;
    }
    if (problem.target.kind === "block") showBlock(problem.target.index);
    else showBlock(undefined);
  };

  const advanced = useAdvancedMode();
  const renderedText = rendered?.text ?? "";
  const markdown = !advanced && renderedText !== "";
  const markdownFold = useFoldState(renderedText);
  const rawFold = useRawFoldState(renderedText);

  const addButton = (label: string, at: "start" | "end") => (
    <button type="button" className="vlx-button" data-variant="ghost" data-size="xs" disabled={locked} onClick={() => setInserting(at)}>
      {label}
    </button>
  );

  return (
    <>
      <CanvasLayout
        artifactKey={key}
        focus={focus}
        formatNormalizedHint={isFormatNormalizedOnly(written.current, loaded.text)}
        errorCount={errorCount}
        warningCount={warningCount}
        canSave={dirty && errorCount === 0 && !locked}
        saving={session.saving}
        dirty={dirty}
        onSave={() => void requestSave()}
        copyText={renderedText}
        problems={problems}
        onNavigateProblem={navigate}
        editor={
          <div className="vlx-pane">
            <EditorHeader
              history={<HistoryButtons readOnly={locked} />}
              metadataCount={metadataBadge}
              onMetadata={() => setMetadata(true)}
              focusToggle={toggle("editor")}
            />
            <div className="vlx-structured-editor" onBlur={flush}>
              <EditorZone
                title={t("blocks.body")}
                count={doc.blocks.length}
                errors={body.errors}
                warnings={body.warnings}
                open={bodyOpen}
                onToggle={() => setBodyOpen((open) => !open)}
                actions={
                  <>
                    {addButton(t("blocks.addAtStart"), "start")}
                    {addButton(t("blocks.addAtEnd"), "end")}
                  </>
                }
              >
                <BlocksList
                  blocks={doc.blocks}
                  contentSummaries={summaries.contents}
                  promptSummaries={summaries.prompts}
                  contextFilter={contextTag === "" ? null : contextTag}
                  brokenIndexes={validation.brokenBlocks}
                  justAddedId={justAdded}
                  contextValues={contextValues}
                  namespaces={NAMESPACES}
                  noBindingMessage={t("canvas.promptContextNoBinding")}
                  readOnly={locked}
                  {...promptOperations}
                  onActivate={setActive}
                />
              </EditorZone>
            </div>
          </div>
        }
        preview={
          <PreviewPane id={id} sourceText={written.current} startTools={<FoldAllToggle fold={markdown ? markdownFold : rawFold} />} endTools={toggle("preview")}>
            {markdown ? (
              <MarkdownPreview markdown={renderedText} foldState={markdownFold} enriched />
            ) : (
              <RawOutputView result={rendered} loading={render.isPending} error={renderError} onLocateBlock={showBlock} fold={rawFold} />
            )}
          </PreviewPane>
        }
      />
      {inserting !== null && (
        <BlockTypePicker
          kinds={DEFAULT_KINDS}
          onClose={() => setInserting(null)}
          onPick={(kind) => {
            const at = inserting === "start" ? 0 : docRef.current.blocks.length;
            setInserting(null);
            setBodyOpen(true);
            operations.onInsert(kind, at);
          }}
        />
      )}
      <SessionMetadataDialog
        kind="prompt"
        open={metadata}
        onClose={() => setMetadata(false)}
        doc={{ editor: writer.pending ?? doc.editor, edit, setFrontMatter, requestSave, saving: session.saving, dirty: dirty || writer.pending !== null, coreReading, rewrite: writer.rewrite }}
        errors={validation.fieldErrors}
        errorCount={metadataBadge}
        slug={slug}
        name={displayName(summary)}
        id={id}
        contexts={contextSlugs}
        onRename={() => {
          setMetadata(false);
          useWizardRequestStore.getState().requestRename(id);
        }}
      />
    </>
  );
}
