// The memory editor: the whole file in the text editor, its own problems, and a preview.
import { useMemo, useRef, useState } from "react";
import { Info } from "lucide-react";
import type { ArtifactIdDto, ArtifactSummary, LoadedArtifact } from "../../bindings";
import { artifactKey } from "../../artifacts/artifact-key";
import { useTranslator } from "../../catalogue/use-translator";
import { validateMemory } from "../../validation/document-validators";
import { CanvasLayout, type FocusMode } from "./canvas-layout";
import { CodeEditor } from "./code-editor";
import type { EditorHandle } from "./editor-handle";
import { useEditorSession } from "./editor-session";
import { PreviewPane } from "./preview-pane";
import type { ListedProblem } from "./problems-list";
import { FocusToggle } from "./toolbar-toggles";
import { useFoldState } from "../../folding/use-fold-state";
import { MarkdownPreview } from "../../preview/markdown-preview";
import { FoldAllToggle, revealProblem, useAdvancedMode } from "./document-editor";
import { MemoryMetaDialog } from "./metadata/memory-meta-dialog";
import { useQuiet } from "./quiet-text";
import { useFocusMode } from "./focus-mode";

type MemoryId = Extract<ArtifactIdDto, { kind: "memory" }>;

const countErrors = (text: string) => validateMemory(text).filter((problem) => problem.sev === "error").length;

export function MemoryPathBar({ id }: { id: MemoryId }) {
  const scope = id.context.kind === "global" ? "global" : id.context.slug;
  const parts = ["contexts", scope, "memories", ...(id.subpath === "" ? [] : [id.subpath])];
  return (
    <span className="vlx-path-bar" aria-label={[...parts, "AGENTS.md"].join("/")}>
      {parts.map((part, index) => (
        <span key={index}>
          {index > 0 && <span className="vlx-path-sep">/</span>}
          {part}
        </span>
      ))}
      <span className="vlx-path-sep">/</span>
      <span className="vlx-path-file">AGENTS.md</span>
    </span>
  );
}

interface MemoryEditorProps {
  id: MemoryId;
  summary: ArtifactSummary;
  loaded: LoadedArtifact;
}

export function MemoryEditor({ id, summary, loaded }: MemoryEditorProps) {
  const t = useTranslator();
  const key = artifactKey(id);
  const session = useEditorSession({ id, artifactKey: key, summary, loaded, countErrors, deployed: true });
  const problems = useMemo(() => validateMemory(session.text), [session.text]);
  const errorCount = problems.filter((problem) => problem.sev === "error").length;
  const [focus, toggleFocus] = useFocusMode();
  const handle = useRef<EditorHandle | null>(null);
  const preview = useQuiet(session.text);
  const fold = useFoldState(session.text);
  const advanced = useAdvancedMode();
  const [metadata, setMetadata] = useState(false);

  const navigate = (problem: ListedProblem) => {
    if (focus === "preview") toggleFocus("preview");
    revealProblem(handle, problem);
  };

  const focusLabel = (mode: Exclude<FocusMode, "none">) =>
    t(focus === mode ? "canvas.exitFocus" : mode === "editor" ? "canvas.focusEditor" : "canvas.focusPreview");

  return (
    <>
      <CanvasLayout
        artifactKey={key}
        focus={focus}
        errorCount={errorCount}
        warningCount={problems.length - errorCount}
        canSave={session.dirty && errorCount === 0}
        saving={session.saving}
        onSave={() => void session.requestSave()}
        copyText={session.text}
        problems={problems}
        onNavigateProblem={navigate}
        editor={
          <div className="vlx-pane">
            <header className="vlx-pane-header">
              <MemoryPathBar id={id} />
              <span className="vlx-pane-tools">
                <button type="button" className="vlx-button" data-variant="outline" data-size="xs" onClick={() => setMetadata(true)}>
                  <Info aria-hidden="true" />
                  {t("categories.memoryMetaButton")}
                </button>
                <FocusToggle focused={focus === "editor"} label={focusLabel("editor")} onToggle={() => toggleFocus("editor")} />
              </span>
            </header>
            <div className="vlx-pane-body">
              <CodeEditor value={session.text} onChange={session.setText} onMount={(editor) => (handle.current = editor)} />
            </div>
          </div>
        }
        preview={
          <PreviewPane
            id={id}
            startTools={<FoldAllToggle fold={fold} />}
            endTools={<FocusToggle focused={focus === "preview"} label={focusLabel("preview")} onToggle={() => toggleFocus("preview")} />}
          >
            <MarkdownPreview markdown={preview} foldState={fold} enriched={!advanced} />
          </PreviewPane>
        }
      />
      <MemoryMetaDialog id={id} open={metadata} onClose={() => setMetadata(false)} />
    </>
  );
}
