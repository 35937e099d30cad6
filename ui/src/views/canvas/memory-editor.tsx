// The memory editor: the whole file in the text editor, its own problems, and a preview.
import { useEffect, useMemo, useRef, useState } from "react";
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
import { useFocusMode } from "./focus-mode";

type MemoryId = Extract<ArtifactIdDto, { kind: "memory" }>;

const PREVIEW_QUIET_MS = 200;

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

function useQuiet(text: string): string {
  const [quiet, setQuiet] = useState(text);
  useEffect(() => {
    const timer = setTimeout(() => setQuiet(text), PREVIEW_QUIET_MS);
    return () => clearTimeout(timer);
  }, [text]);
  return quiet;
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

  const navigate = (problem: ListedProblem) => {
    if (focus === "preview") toggleFocus("preview");
    const line = problem.data?.line;
    requestAnimationFrame(() =>
      requestAnimationFrame(() => {
        if (typeof line === "number") handle.current?.revealLine(line);
        handle.current?.focus();
      }),
    );
  };

  const focusLabel = (mode: Exclude<FocusMode, "none">) =>
    t(focus === mode ? "canvas.exitFocus" : mode === "editor" ? "canvas.focusEditor" : "canvas.focusPreview");

  return (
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
          endTools={<FocusToggle focused={focus === "preview"} label={focusLabel("preview")} onToggle={() => toggleFocus("preview")} />}
        >
          {/* The markdown preview comes with the preview renderer; until then the text as it stands. */}
          <pre className="vlx-plain-preview">{preview}</pre>
        </PreviewPane>
      }
    />
  );
}
