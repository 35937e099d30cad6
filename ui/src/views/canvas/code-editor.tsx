// The canvas's text editor and comparison. The page loads monaco apart; the component
// tests (no layout, no workers) get a plain text area and two text blocks instead.
import { lazy, Suspense, useEffect } from "react";
import { whenIdle } from "../../frame/after-paint";
import { useCanvasReadOnly, type CodeEditorProps, type DiffSidesProps } from "./editor-handle";

const inTests = import.meta.env.MODE === "test";

const loadMonaco = () => import("./monaco-views");
const MonacoCodeEditor = lazy(() => loadMonaco().then((module) => ({ default: module.MonacoCodeEditor })));
const MonacoDiffView = lazy(() => loadMonaco().then((module) => ({ default: module.MonacoDiffView })));

// The editor's module is megabytes: loaded a few seconds after the page starts, in idle
// time, it is ready before the first editor opens instead of holding that editor's
// first frame back; a scratch editor made in the next idle time compiles the making of
// one and its typing. Answers the cancel.
export function preloadCodeEditor(delayMs = 3_000): () => void {
  if (inTests) return () => {};
  let cancelled = false;
  let cancel = () => {};
  const timer = setTimeout(() => {
    cancel = whenIdle(() =>
      void loadMonaco().then((module) => {
        if (!cancelled) cancel = whenIdle(module.warmUpTyping);
      }),
    );
  }, delayMs);
  return () => {
    cancelled = true;
    clearTimeout(timer);
    cancel();
  };
}

function TextAreaEditor({ value, onChange, onMount, readOnly = false }: CodeEditorProps) {
  const canvasLocked = useCanvasReadOnly();
  const locked = readOnly || canvasLocked;
  useEffect(() => {
    onMount?.({
      revealLine(line) {
        const area = document.querySelector<HTMLTextAreaElement>("textarea.vlx-code-editor");
        if (!area) return;
        const offset = area.value.split("\n").slice(0, line - 1).join("\n").length + (line > 1 ? 1 : 0);
        area.setSelectionRange(offset, offset);
      },
      focus: () => document.querySelector<HTMLTextAreaElement>("textarea.vlx-code-editor")?.focus(),
    });
    // Lent once, as the monaco editor does.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return (
    <textarea
      className="vlx-code-editor"
      aria-label="code editor"
      value={value}
      readOnly={locked}
      onChange={(event) => !locked && onChange(event.target.value)}
    />
  );
}

export function CodeEditor(props: CodeEditorProps) {
  if (inTests) return <TextAreaEditor {...props} />;
  return (
    <Suspense fallback={<div className="vlx-code-editor" />}>
      <MonacoCodeEditor {...props} />
    </Suspense>
  );
}

export function DiffSides(props: DiffSidesProps) {
  if (inTests) {
    return (
      <div className="vlx-diff-sides" data-ratio={props.ratio}>
        <pre data-side="original">{props.original}</pre>
        <pre data-side="modified">{props.modified}</pre>
      </div>
    );
  }
  return (
    <Suspense fallback={null}>
      <MonacoDiffView {...props} />
    </Suspense>
  );
}
