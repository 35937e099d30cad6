// The monaco-backed editor and side-by-side comparison; loaded apart from the page's
// first script.
import { useEffect, useRef } from "react";
import type * as Monaco from "monaco-editor";
import { setUpMonaco, THEME } from "./monaco-setup";
import { useCanvasReadOnly, type CodeEditorProps, type DiffSidesProps } from "./editor-handle";
import "monaco-editor/min/vs/editor/editor.main.css";

const monaco = setUpMonaco();

const SHARED: Monaco.editor.IEditorOptions = {
  automaticLayout: true,
  minimap: { enabled: false },
  wordWrap: "on",
  mouseWheelZoom: true,
  scrollBeyondLastLine: false,
  renderWhitespace: "boundary",
};

// Prose: Enter always breaks the line, and nothing completes words or closes brackets
// while the user writes sentences.
const PROSE: Monaco.editor.IEditorOptions & Monaco.editor.IGlobalEditorOptions = {
  acceptSuggestionOnEnter: "off",
  quickSuggestions: false,
  suggestOnTriggerCharacters: false,
  wordBasedSuggestions: "off",
  autoClosingBrackets: "never",
  autoClosingQuotes: "never",
};

function languageOf(path: string | undefined): string {
  if (!path) return "markdown";
  const extension = path.slice(path.lastIndexOf("."));
  const found = monaco.languages.getLanguages().find((language) => language.extensions?.includes(extension));
  return found?.id ?? "plaintext";
}

export function MonacoCodeEditor({ value, onChange, path, onMount, readOnly = false }: CodeEditorProps) {
  const host = useRef<HTMLDivElement>(null);
  const editor = useRef<Monaco.editor.IStandaloneCodeEditor | null>(null);
  const canvasLocked = useCanvasReadOnly();
  const locked = readOnly || canvasLocked;
  const lockedRef = useRef(locked);
  lockedRef.current = locked;
  const changed = useRef(onChange);
  changed.current = onChange;

  useEffect(() => {
    // The model keeps the text's own line breaks, so a CRLF file reads back as it was.
    const language = languageOf(path);
    const model = monaco.editor.createModel(value, language);
    const prose = language === "markdown" ? PROSE : {};
    const instance = monaco.editor.create(host.current!, { ...SHARED, ...prose, model, theme: THEME, readOnly: lockedRef.current });
    editor.current = instance;
    const subscription = model.onDidChangeContent(() => {
      if (!lockedRef.current) changed.current(model.getValue());
    });
    onMount?.({
      revealLine(line) {
        instance.revealLineInCenter(line);
        instance.setPosition({ lineNumber: line, column: 1 });
      },
      focus: () => instance.focus(),
    });
    return () => {
      subscription.dispose();
      instance.dispose();
      model.dispose();
      editor.current = null;
    };
    // The editor lives as long as the component; later values arrive below.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [path]);

  useEffect(() => {
    const model = editor.current?.getModel();
    if (model && model.getValue() !== value) model.setValue(value);
  }, [value]);

  useEffect(() => editor.current?.updateOptions({ readOnly: locked }), [locked]);

  return <div ref={host} className="vlx-code-editor" />;
}

export function MonacoDiffView({ original, modified, language = "markdown", ratio, onContentHeight }: DiffSidesProps) {
  const host = useRef<HTMLDivElement>(null);
  const diffEditor = useRef<Monaco.editor.IStandaloneDiffEditor | null>(null);
  const ratioRef = useRef(ratio);
  ratioRef.current = ratio;
  const reportHeight = useRef(onContentHeight);
  reportHeight.current = onContentHeight;
  useEffect(() => {
    const diff = monaco.editor.createDiffEditor(host.current!, {
      ...SHARED,
      theme: THEME,
      readOnly: true,
      originalEditable: false,
      renderSideBySide: true,
      useInlineViewWhenSpaceIsLimited: false,
      ignoreTrimWhitespace: false,
      scrollbar: { alwaysConsumeMouseWheel: false },
      enableSplitViewResizing: false,
      splitViewDefaultRatio: ratioRef.current,
    });
    diffEditor.current = diff;
    const left = monaco.editor.createModel(original, language);
    const right = monaco.editor.createModel(modified, language);
    diff.setModel({ original: left, modified: right });
    const sides = [diff.getOriginalEditor(), diff.getModifiedEditor()];
    const report = () => reportHeight.current?.(Math.max(...sides.map((side) => side.getContentHeight())));
    const sizes = sides.map((side) => side.onDidContentSizeChange(report));
    report();
    // The first change is brought into view once the comparison is known; later
    // recomputations leave the user's scrolling alone.
    let revealed = false;
    const computed = diff.onDidUpdateDiff(() => {
      const first = diff.getLineChanges()?.[0];
      if (revealed || first === undefined) return;
      revealed = true;
      // A removal has no modified lines: its start is the line before it (0 at the top).
      diff.getModifiedEditor().revealLineInCenterIfOutsideViewport(Math.max(1, first.modifiedStartLineNumber));
    });
    return () => {
      computed.dispose();
      for (const size of sizes) size.dispose();
      diff.dispose();
      left.dispose();
      right.dispose();
      diffEditor.current = null;
    };
  }, [original, modified, language]);
  useEffect(() => diffEditor.current?.updateOptions({ splitViewDefaultRatio: ratio }), [ratio]);
  return <div ref={host} className="vlx-diff-monaco" />;
}
