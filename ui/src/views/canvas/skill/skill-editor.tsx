// The skill editor: SKILL.md and the asset files beside it in one view, with the files
// panel, the tabs, one save for every edited file, and the reconciliation of open assets
// with changes on disk.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useStore } from "zustand";
import { toast } from "sonner";
import { artifactKey, artifactRelativePath, displayName } from "../../../artifacts/artifact-key";
import { commands, type ArtifactIdDto, type ArtifactSummary, type LoadedArtifact } from "../../../bindings";
import { currentLanguage } from "../../../catalogue/language-store";
import { translatorFor, type Translator } from "../../../catalogue/translate";
import { useTranslator } from "../../../catalogue/use-translator";
import { BinaryPlaceholder } from "../../../components/binary-placeholder";
import { useFoldState, type FoldState, type FoldStore } from "../../../folding/use-fold-state";
import { openEditorDocument, type EditorDocument } from "../../../frontmatter/front-matter";
import { shownValue } from "../../../frontmatter/core-types";
import { readFlag } from "../../../frontmatter/fields";
import { errorText, unwrapRepositoryContent, unwrapResult } from "../../../ipc/results";
import { MarkdownPreview } from "../../../preview/markdown-preview";
import { MetadataList, type MetadataRow } from "../../../preview/metadata-list";
import { skillAssetsQuery } from "../../../query/artifact";
import { useActiveEditorStore, type ActiveFileDiff, type SaveOptions } from "../../../stores/active-editor";
import { useCanvasConflictStore } from "../../../stores/canvas-conflict";
import { useDirtyStore } from "../../../stores/dirty";
import { useDraftStore } from "../../../stores/drafts";
import { usePublishableStore } from "../../../stores/pr-runtime";
import { validateSkill } from "../../../validation/document-validators";
import { CanvasLayout } from "../canvas-layout";
import { CodeEditor } from "../code-editor";
import { FoldAllToggle, useAdvancedMode, useCanvasFocus, useDocumentEditor } from "../document-editor";
import { useCanvasReadOnly } from "../editor-handle";
import { SessionMetadataDialog } from "../metadata/metadata-dialogs";
import { PreviewPane } from "../preview-pane";
import { useQuiet } from "../quiet-text";
import {
  afterAssetsChanged,
  createAsset,
  deleteAsset,
  deleteFolder,
  loadAsset,
  moveAsset,
  openFile,
  renameAsset,
  renameFolder,
  revealActiveFile,
  type SkillContext,
} from "./asset-operations";
import { AssetChangeBanner, AssetDeletedDialog, MergeDialog } from "./asset-dialogs";
import { buildAssetTree, dataRelativePath, isMarkdownAsset, SKILL_MD } from "./asset-paths";
import { assetDraftPaths, createAssetStore, isDirtyBuffer, orphanDraftPaths } from "./asset-state";
import { SkillFilesPanel } from "./files-panel";
import { reconciler } from "./reconcile-assets";
import { saveSkill, skillMdProcedure } from "./skill-save";
import { SkillTabsBar } from "./skill-tabs";
import { useWizardRequestStore } from "../../../stores/wizard-requests";
import "./skill.css";

type SkillId = Extract<ArtifactIdDto, { kind: "skill" }>;

interface Props {
  id: SkillId;
  summary: ArtifactSummary;
  loaded: LoadedArtifact;
}

const scopeOf = (id: SkillId) => (id.context.kind === "global" ? "global" : id.context.slug);

function previewRows(editor: EditorDocument, t: Translator): MetadataRow[] {
  const field = (key: string) => shownValue(editor.document, key);
  return [
    { label: t("canvas.fieldName"), value: field("name") },
    { label: t("canvas.fieldDescription"), value: field("description") },
    { label: t("canvas.fieldAllowedTools"), value: field("allowed-tools"), monospace: true },
    { label: t("canvas.fieldModel"), value: field("model") },
    { label: t("canvas.fieldModelInvocation"), value: readFlag(editor.document, "disable-model-invocation") ? t("canvas.modelInvocationDisabled") : "" },
  ];
}

// Shown once the asset list has data, as the editor needs it.
export function SkillEditorGuard(props: Props) {
  const assets = useQuery(skillAssetsQuery(props.id));
  if (assets.data === undefined) return null;
  return <SkillEditor {...props} paths={assets.data} />;
}

function AssetPreview({ text, markdown, readOnlyPath, fold }: { text: string; markdown: boolean; readOnlyPath: string; fold: FoldState }) {
  const quiet = useQuiet(text);
  if (markdown) return <MarkdownPreview markdown={quiet} foldState={fold} enriched />;
  return <CodeEditor value={quiet} onChange={() => {}} path={readOnlyPath} readOnly />;
}

const NOTHING_FOLDED: ReadonlySet<string> = new Set();

// Each tab keeps its own folded sections while the editor is mounted.
function useTabFolds(active: string): FoldStore {
  const [folds, setFolds] = useState<ReadonlyMap<string, ReadonlySet<string>>>(new Map());
  return useMemo(
    () => ({
      collapsed: folds.get(active) ?? NOTHING_FOLDED,
      update: (change) => setFolds((current) => new Map(current).set(active, change(current.get(active) ?? NOTHING_FOLDED))),
    }),
    [folds, active],
  );
}

export function SkillEditor({ id, summary, loaded, paths }: Props & { paths: readonly string[] }) {
  const t = useTranslator();
  const key = artifactKey(id);
  const client = useQueryClient();
  const locked = useCanvasReadOnly();
  const [store] = useState(() => createAssetStore(key));
  const ctx = useMemo<SkillContext>(() => ({ id, key, store, client }), [id, key, store, client]);
  const slug = summary.slug;
  const countErrors = (text: string) => validateSkill(openEditorDocument(text), slug, translatorFor(currentLanguage())).errorCount;
  const [skillMdDirty, setSkillMdDirty] = useState(false);
  const mdDirtyRef = useRef(false);
  const composite = useMemo(() => ({ reportDirty: (dirty: boolean) => ((mdDirtyRef.current = dirty), setSkillMdDirty(dirty)) }), []);
  const doc = useDocumentEditor({ id, summary, loaded, countErrors, deployed: true, composite });
  const validation = useMemo(() => validateSkill(doc.editor, slug, t), [doc.editor, slug, t]);
  const errorCount = validation.errorCount + (doc.coreRefused ? 1 : 0);
  const [saving, setSaving] = useState(false);
  const [dialog, setDialog] = useState(false);
  const [resolving, setResolving] = useState<string | null>(null);
  const [resolveSaving, setResolveSaving] = useState(false);
  const [panelHidden, setPanelHidden] = useState(false);
  const [panelWidth, setPanelWidth] = useState(220);
  const dialogOpen = useRef(false);
  dialogOpen.current = dialog || resolving !== null;
  const { focus, toggle } = useCanvasFocus(() => !dialogOpen.current);
  const advanced = useAdvancedMode();

  const buffers = useStore(store, (state) => state.buffers);
  const binaries = useStore(store, (state) => state.binaries);
  const tabs = useStore(store, (state) => state.tabs);
  const active = useStore(store, (state) => state.active);
  const conflicts = useStore(store, (state) => state.conflicts);
  const orphans = useDraftStore((state) => orphanDraftPaths(state.drafts.keys(), key, buffers).length);
  const ahead = usePublishableStore((state) => Object.hasOwn(state.publishable, key));
  const tree = useMemo(() => buildAssetTree(paths), [paths]);

  const dirtyPaths = useMemo(() => {
    const set = new Set<string>();
    if (skillMdDirty) set.add(SKILL_MD);
    for (const [rel, buffer] of buffers) if (isDirtyBuffer(buffer)) set.add(rel);
    return set;
  }, [buffers, skillMdDirty]);
  const dirty = dirtyPaths.size > 0 || orphans > 0;
  useEffect(() => {
    if (dirty) useDirtyStore.getState().markDirty(key);
    else useDirtyStore.getState().markClean(key);
  }, [dirty, key]);

  // Asset drafts outlive the editor: each reopens as a tab behind SKILL.md.
  useEffect(() => {
    void (async () => {
      for (const rel of assetDraftPaths(useDraftStore.getState().drafts.keys(), key)) {
        if (await loadAsset(ctx, rel)) store.getState().showTab(rel, false);
      }
    })();
    // Once per mount.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const reconcile = useMemo(
    () => reconciler(store, { list: () => unwrapResult(commands.listSkillAssets(id)), read: (rel) => unwrapResult(commands.readSkillAsset(id, rel)) }),
    [store, id],
  );
  const reconcileNonce = useCanvasConflictStore((state) => state.assetReconcileNonceFor(key));
  useEffect(() => {
    if (reconcileNonce > 0) void reconcile();
  }, [reconcileNonce, reconcile]);

  const docRef = useRef(doc);
  docRef.current = doc;
  const lockedRef = useRef(locked);
  lockedRef.current = locked;
  const requestSave = useCallback(
    (options: SaveOptions = {}) =>
      saveSkill(ctx, {
        readOnly: lockedRef.current,
        force: options.force ?? false,
        setSaving,
        skillMd: {
          isDirty: () => mdDirtyRef.current,
          errorCount: () => docRef.current.countErrors(docRef.current.text),
          save: (force) => docRef.current.saveWith(skillMdProcedure(ctx), { force }),
          discardEdits: () => docRef.current.discardEdits(),
        },
      }),
    // The counting reads the slug only.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [ctx, slug],
  );

  const getActiveFileDiff = useCallback((): ActiveFileDiff | null => {
    const state = store.getState();
    const rel = state.active;
    if (rel === SKILL_MD) return { modifiedText: docRef.current.text };
    if (state.binaries.has(rel)) return { modifiedText: "", loadDisk: async () => "", loadMain: async () => "" };
    const buffer = state.buffers.get(rel);
    if (!buffer) return null;
    return {
      modifiedText: buffer.text,
      loadDisk: () => unwrapResult(commands.readSkillAsset(id, rel)),
      loadMain: async () => (await unwrapRepositoryContent(commands.loadUpstreamFileByPath(dataRelativePath(artifactRelativePath(id), rel)))).text ?? "",
    };
  }, [store, id]);

  useEffect(() => {
    useActiveEditorStore.getState().lend({ requestSave, getDraftText: () => docRef.current.text, getActiveFileDiff });
    return () => useActiveEditorStore.getState().lend({ requestSave: null, getDraftText: null, getActiveFileDiff: null, activeFileGate: null });
  }, [requestSave, getActiveFileDiff]);

  const activeBuffer = buffers.get(active);
  const activeBinary = binaries.get(active);
  const gate = useMemo(() => {
    if (active === SKILL_MD) return { isDirty: skillMdDirty, isAhead: ahead };
    if (activeBinary !== undefined) return { isDirty: false, isAhead: false };
    return { isDirty: activeBuffer !== undefined && isDirtyBuffer(activeBuffer), isAhead: ahead };
  }, [active, activeBinary, activeBuffer, skillMdDirty, ahead]);
  useEffect(() => useActiveEditorStore.getState().lend({ activeFileGate: gate }), [gate]);

  const quietText = useQuiet(doc.text);
  const quiet = useMemo(() => openEditorDocument(quietText), [quietText]);
  const foldable = active === SKILL_MD || (activeBuffer !== undefined && isMarkdownAsset(active));
  const fold = useFoldState(active === SKILL_MD ? quiet.body : foldable ? (activeBuffer?.text ?? "") : "", useTabFolds(active));

  const modelPath = (prefix: string, rel: string) => `${prefix}skill/${scopeOf(id)}/${slug}/${rel}`;
  const activeConflict = conflicts.get(active);
  const changed = useMemo(() => new Set(conflicts.keys()), [conflicts]);

  let editorBody;
  if (active === SKILL_MD) editorBody = <CodeEditor key={SKILL_MD} value={doc.editor.body} onChange={doc.setBody} />;
  else if (activeBinary !== undefined) editorBody = <BinaryPlaceholder sizeBytes={activeBinary} />;
  else if (activeBuffer) {
    editorBody = <CodeEditor key={active} value={activeBuffer.text} onChange={(text) => store.getState().setText(active, text)} path={modelPath("", active)} />;
  }

  let previewBody;
  if (active === SKILL_MD) {
    previewBody = (
      <div className="vlx-preview-column">
        <MetadataList rows={previewRows(quiet, t)} />
        <MarkdownPreview markdown={quiet.body} foldState={fold} enriched={!advanced} />
      </div>
    );
  } else if (activeBinary !== undefined) previewBody = <BinaryPlaceholder sizeBytes={activeBinary} />;
  else if (activeBuffer) {
    previewBody = <AssetPreview key={active} text={activeBuffer.text} markdown={isMarkdownAsset(active)} readOnlyPath={modelPath("preview/", active)} fold={fold} />;
  }

  const saveResolution = async (rel: string, text: string): Promise<boolean> => {
    setResolveSaving(true);
    try {
      await unwrapResult(commands.saveSkillAsset(id, rel, text));
    } catch (error) {
      toast.error(t("canvas.couldNotSaveFile", { file: rel, error: errorText(error) ?? "" }));
      return false;
    } finally {
      setResolveSaving(false);
    }
    return true;
  };
  const resolvedConflict = resolving === null ? undefined : conflicts.get(resolving);
  const resolvingBuffer = resolving === null ? undefined : buffers.get(resolving);

  return (
    <>
      <CanvasLayout
        artifactKey={key}
        focus={focus}
        formatNormalizedHint={doc.formatNormalizedHint}
        errorCount={errorCount}
        warningCount={validation.warningCount}
        canSave={dirtyPaths.size > 0 && !locked}
        saving={saving}
        dirty={dirty}
        onSave={() => void requestSave()}
        copyText={active === SKILL_MD ? doc.editor.body : (activeBuffer?.text ?? "")}
        leading={
          panelHidden ? undefined : (
            <SkillFilesPanel
              slug={slug}
              tree={tree}
              paths={paths}
              active={active}
              dirty={dirtyPaths}
              readOnly={locked}
              width={panelWidth}
              onWidth={setPanelWidth}
              onHide={() => setPanelHidden(true)}
              onOpen={(rel) => void openFile(ctx, rel)}
              onRename={(from, to) => void renameAsset(ctx, from, to)}
              onDelete={(rel) => void deleteAsset(ctx, rel)}
              onRenameFolder={(from, to) => void renameFolder(ctx, paths, from, to)}
              onDeleteFolder={(folder) => void deleteFolder(ctx, paths, folder)}
              onMove={(rel, folder) => void moveAsset(ctx, tree.paths, rel, folder)}
              onRenameSkill={() => useWizardRequestStore.getState().requestRename(id)}
            />
          )
        }
        editor={
          <div className="vlx-pane">
            <SkillTabsBar
              tabs={tabs}
              active={active}
              dirty={dirtyPaths}
              changed={changed}
              errorCount={errorCount}
              readOnly={locked}
              panelHidden={panelHidden}
              tree={tree}
              onShowPanel={() => setPanelHidden(false)}
              onCreate={(rel) => void createAsset(ctx, rel)}
              onActivate={(rel) => void openFile(ctx, rel)}
              onClose={(rel) => store.getState().closeTab(rel)}
              onMetadata={() => setDialog(true)}
              focusToggle={toggle("editor")}
            />
            {activeConflict && <AssetChangeBanner conflict={activeConflict} onResolve={() => setResolving(active)} />}
            <div className="vlx-pane-body">{editorBody}</div>
          </div>
        }
        preview={
          <PreviewPane
            id={id}
            sourceText={active === SKILL_MD ? doc.text : undefined}
            onReveal={() => void revealActiveFile(ctx)}
            startTools={foldable ? <FoldAllToggle fold={fold} /> : undefined}
            endTools={toggle("preview")}
          >
            {previewBody}
          </PreviewPane>
        }
      />
      <SessionMetadataDialog
        kind="skill"
        open={dialog}
        onClose={() => setDialog(false)}
        doc={{ ...doc, dirty: skillMdDirty, saving, requestSave }}
        errors={validation.fieldErrors}
        errorCount={errorCount}
        slug={slug}
        name={displayName(summary)}
        onRename={() => {
          setDialog(false);
          useWizardRequestStore.getState().requestRename(id);
        }}
      />
      {resolving !== null && resolvedConflict?.kind === "modified" && (
        <MergeDialog
          path={resolving}
          base={resolvedConflict.base}
          disk={resolvedConflict.disk}
          mine={resolvingBuffer?.text ?? ""}
          saving={resolveSaving}
          onClose={() => setResolving(null)}
          onResolved={async (text) => {
            const rel = resolving;
            if (!(await saveResolution(rel, text))) return;
            store.getState().openBuffer(rel, { text, baseline: text });
            store.getState().clearConflict(rel);
            afterAssetsChanged(ctx);
            setResolving(null);
          }}
        />
      )}
      {resolving !== null && resolvedConflict?.kind === "deleted" && (
        <AssetDeletedDialog
          path={resolving}
          onClose={() => setResolving(null)}
          onDiscard={() => {
            store.getState().dropAsset(resolving);
            setResolving(null);
          }}
          onRecreate={async () => {
            const rel = resolving;
            const buffer = store.getState().buffers.get(rel);
            if (buffer) {
              if (!(await saveResolution(rel, buffer.text))) return;
              store.getState().takeBaseline(rel, buffer.text);
              afterAssetsChanged(ctx);
            }
            store.getState().clearConflict(rel);
            setResolving(null);
          }}
        />
      )}
    </>
  );
}
