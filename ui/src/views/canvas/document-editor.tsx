// What the agent, command and content editors share: a front-matter document over the
// canonical baseline, the editor pane over its body, and the preview's fold tools.
import { useCallback, useEffect, useMemo, useRef, type ReactNode } from "react";
import { Info } from "lucide-react";
import type { ArtifactIdDto, ArtifactSummary, LoadedArtifact } from "../../bindings";
import { artifactKey } from "../../artifacts/artifact-key";
import { useTranslator } from "../../catalogue/use-translator";
import type { FoldState } from "../../folding/use-fold-state";
import {
  canonicalText,
  comparedForm,
  isFormatNormalizedOnly,
  normalizeLineBreaks,
  openEditorDocument,
  serializeArtifactText,
  withFences,
  type EditorDocument,
} from "../../frontmatter/front-matter";
import { readingRefuses, useCoreReading, useCoreVerdict, type CoreReading } from "../../frontmatter/core-reading";
import { useFieldWriter, type FieldChange } from "../../frontmatter/field-writer";
import { readString, syncSlug } from "../../frontmatter/fields";
import { useArtifactList } from "../../query/artifacts";
import { useAdvancedModeStore } from "../../stores/preference-stores";
import { CodeEditor } from "./code-editor";
import type { EditorHandle } from "./editor-handle";
import { useEditorSession, type EditorSession, type EditorSessionOptions } from "./editor-session";
import { useFocusMode } from "./focus-mode";
import { useQuiet } from "./quiet-text";
import type { FocusMode } from "./canvas-layout";
import type { ListedProblem } from "./problems-list";
import { BadgeButton, CollapseAllToggle, FocusToggle } from "./toolbar-toggles";

export interface DocumentEditorOptions {
  id: ArtifactIdDto;
  summary: ArtifactSummary;
  loaded: LoadedArtifact;
  // The page's rules: the core's refusal of the text is counted besides.
  countErrors(text: string): number;
  countWarnings?(text: string): number;
  deployed: boolean;
  invalidates?: readonly (readonly unknown[])[];
  // The content's own slug, written into a front matter that disagrees.
  syncedSlug?: string;
  composite?: EditorSessionOptions["composite"];
}

export interface DocumentEditor extends EditorSession {
  editor: EditorDocument;
  setBody(body: string): void;
  // A field change, written into the text by the core; `editor` shows it at once.
  edit(change: FieldChange): void;
  // Replaces the front matter's YAML text as typed: the mend of one the fields cannot show.
  setFrontMatter(yaml: string): void;
  formatNormalizedHint: boolean;
  // The core's reading of the text once typing paused.
  coreReading: CoreReading | null;
  // Whether the core's last reading refuses its text: one error besides the page's.
  coreRefused: boolean;
  // Why the core printed the front matter whole at the last field edit, or null.
  rewrite: string | null;
  // The errors of a text: the page's rules, and the core's refusal once its reading is in.
  countErrors(text: string): number;
}

export function useDocumentEditor(options: DocumentEditorOptions): DocumentEditor {
  const { loaded, syncedSlug } = options;
  const baseline = useMemo(() => ({ ...loaded, text: canonicalText(loaded.text) }), [loaded]);
  // Whether the core reads the text is the core's to say: its refusal is one error more
  // than the page's rules count.
  const verdict = useCoreVerdict(options.id);
  const countErrors = (text: string) => options.countErrors(text) + (verdict.refuses(text) ? 1 : 0);
  // A save waits for the core's answer to the last field edit, then for its reading of
  // the text it saves.
  const settledRef = useRef(async () => {});
  const beforeSave = async () => {
    await settledRef.current();
    await verdict.settle(textRef.current);
  };
  const session = useEditorSession({ ...options, countErrors, beforeSave, artifactKey: artifactKey(options.id), loaded: baseline, adopt: canonicalText });
  const written = useMemo(() => openEditorDocument(session.text), [session.text]);
  const textRef = useRef(session.text);
  textRef.current = session.text;
  const { setText } = session;
  const commit = useCallback(
    (next: string) => {
      textRef.current = next;
      setText(next);
    },
    [setText],
  );
  const writer = useFieldWriter(options.id, textRef, commit);
  const editor = writer.pending ?? written;
  // A front-matter slug that disagrees with the file's name is corrected (and so dirty).
  const writerEdit = writer.edit;
  const slugInFile = written.document.errors.length === 0 && written.openFence !== "" ? readString(written.document, "slug") : null;
  useEffect(() => {
    if (syncedSlug !== undefined && slugInFile !== null && slugInFile !== syncedSlug) writerEdit((document) => syncSlug(document, syncedSlug));
  }, [syncedSlug, slugInFile, writerEdit]);
  // The hint compares whole texts (milliseconds at thousands of lines): the loaded one's
  // form once, the current one's once typing pauses.
  const loadedForm = useMemo(() => comparedForm(loaded.text), [loaded.text]);
  const quietText = useQuiet(session.text);
  const formatNormalizedHint = useMemo(() => isFormatNormalizedOnly(quietText, loaded.text, loadedForm), [quietText, loaded.text, loadedForm]);
  const coreReading = useCoreReading(options.id, quietText);
  settledRef.current = writer.settled;
  return {
    ...session,
    dirty: session.dirty || writer.pending !== null,
    editor,
    // A keystroke's text is the one just parsed: its front matter is not parsed again.
    setBody: (body) => commit(serializeArtifactText({ ...(textRef.current === session.text ? written : openEditorDocument(textRef.current)), body })),
    edit: writer.edit,
    setFrontMatter(yaml) {
      const fresh = openEditorDocument(textRef.current);
      withFences(fresh);
      const next = normalizeLineBreaks(`${fresh.openFence}${yaml}${fresh.closeFence}${fresh.body}`);
      textRef.current = next;
      session.setText(next);
    },
    formatNormalizedHint,
    coreReading,
    coreRefused: readingRefuses(coreReading),
    rewrite: writer.rewrite,
    countErrors,
  };
}

// "global" first, then the named contexts in list order; built once per list answer.
export function useContextSlugs(): string[] {
  const list = useArtifactList();
  return useMemo(() => ["global", ...(list ?? []).filter((summary) => summary.kind === "context").map((summary) => summary.slug)], [list]);
}

// Two frames after leaving preview focus, the problem's line is centred and focused.
export function revealProblem(handle: React.RefObject<EditorHandle | null>, problem: ListedProblem): void {
  const line = problem.data?.line;
  requestAnimationFrame(() =>
    requestAnimationFrame(() => {
      if (typeof line === "number") handle.current?.revealLine(line);
      handle.current?.focus();
    }),
  );
}

export function useAdvancedMode(): boolean {
  return useAdvancedModeStore((state) => state.value);
}

export function useCanvasFocus(escapeWhile?: () => boolean) {
  const t = useTranslator();
  const [focus, toggleFocus] = useFocusMode(escapeWhile);
  const label = (mode: Exclude<FocusMode, "none">) =>
    t(focus === mode ? "canvas.exitFocus" : mode === "editor" ? "canvas.focusEditor" : "canvas.focusPreview");
  const toggle = (mode: Exclude<FocusMode, "none">) => <FocusToggle focused={focus === mode} label={label(mode)} onToggle={() => toggleFocus(mode)} />;
  return { focus, toggleFocus, toggle };
}

export function FoldAllToggle({ fold }: { fold: Pick<FoldState, "allCollapsed" | "foldableCount" | "collapseAll" | "expandAll"> }) {
  const t = useTranslator();
  return (
    <CollapseAllToggle
      collapsed={fold.allCollapsed}
      disabled={fold.foldableCount === 0}
      label={t(fold.allCollapsed ? "canvas.expandAllPreview" : "canvas.collapseAllPreview")}
      onToggle={fold.allCollapsed ? fold.expandAll : fold.collapseAll}
    />
  );
}

interface EditorPaneProps {
  leading?: ReactNode;
  metadataLabel: string;
  metadataErrors?: number;
  onMetadata(): void;
  focusToggle: ReactNode;
  body: string;
  onBody(body: string): void;
  handle?: React.RefObject<EditorHandle | null>;
}

export function EditorPane({ leading, metadataLabel, metadataErrors = 0, onMetadata, focusToggle, body, onBody, handle }: EditorPaneProps) {
  const t = useTranslator();
  return (
    <div className="vlx-pane">
      <header className="vlx-pane-header">
        {leading ?? <span className="vlx-pane-label">{t("canvas.editorLabel")}</span>}
        <span className="vlx-pane-tools">
          <BadgeButton label={metadataLabel} count={metadataErrors} icon={<Info aria-hidden="true" />} onClick={onMetadata} />
          {focusToggle}
        </span>
      </header>
      <div className="vlx-pane-body">
        <CodeEditor value={body} onChange={onBody} onMount={handle ? (editor) => (handle.current = editor) : undefined} />
      </div>
    </div>
  );
}
