// The monaco-backed editor and side-by-side comparison; loaded apart from the page's
// first script.
import { useEffect, useRef } from "react";
import type * as Monaco from "monaco-editor";
import { useTranslator } from "../../catalogue/use-translator";
import { whenIdle } from "../../frame/after-paint";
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
  // Off: link detection marks every URL of the text (thousands in a long body) after each
  // pause in typing, and each keystroke then shifts all of those marks. The preview keeps
  // the links to follow.
  links: false,
};

// Colouring brackets by depth would parse the whole text for them before the first frame.
// It is an option of the text model: the editor's own option of that name never reaches it.
function createModel(text: string, language: string): Monaco.editor.ITextModel {
  const model = monaco.editor.createModel(text, language);
  model.updateOptions({ bracketColorizationOptions: { enabled: false, independentColorPoolPerBracketType: false } });
  return model;
}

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

// V8 compiles a function when it first runs: a page's first keystroke ran the editor's
// whole typing path for the first time, over 10 ms of compiling in that key's task. Keys
// typed into a scratch editor in idle time compile that path first, and typing them again
// after each editor opens keeps the code from being dropped as unused meanwhile. The
// scratch editor's element is never attached: nothing on the page shows or finds it.
// Its text holds what the editors hold (brackets, marks, a heading), drawn before and
// after the keys, so that an edit's update of the tokens, brackets and lines runs too.
const WARM_UP_TEXT = "# Title\n\nSome (text) with [a link](x), `code` and **bold** <tag>.\n\n- an item\n";
let scratch: { editor: Monaco.editor.IStandaloneCodeEditor; model: Monaco.editor.ITextModel } | null = null;

export function warmUpTyping(): void {
  if (scratch === null) {
    const model = createModel(WARM_UP_TEXT, "markdown");
    const editor = monaco.editor.create(document.createElement("div"), { ...SHARED, ...PROSE, automaticLayout: false, model, theme: THEME });
    editor.layout({ width: 400, height: 120 });
    scratch = { editor, model };
  }
  const { editor, model } = scratch;
  model.setValue(WARM_UP_TEXT);
  editor.setPosition({ lineNumber: 3, column: 10 });
  editor.render(true);
  editor.trigger("keyboard", "type", { text: "x" });
  // At the end too: an insertion there takes the text buffer's other path.
  editor.setPosition(model.getFullModelRange().getEndPosition());
  editor.trigger("keyboard", "type", { text: "x" });
  model.getValue();
  editor.render(true);
}

function languageOf(path: string | undefined): string {
  if (!path) return "markdown";
  const extension = path.slice(path.lastIndexOf("."));
  const found = monaco.languages.getLanguages().find((language) => language.extensions?.includes(extension));
  return found?.id ?? "plaintext";
}

export function MonacoCodeEditor({ value, onChange, path, onMount, readOnly = false }: CodeEditorProps) {
  const host = useRef<HTMLDivElement>(null);
  const editor = useRef<Monaco.editor.IStandaloneCodeEditor | null>(null);
  const modelRef = useRef<Monaco.editor.ITextModel | null>(null);
  const canvasLocked = useCanvasReadOnly();
  const locked = readOnly || canvasLocked;
  const lockedRef = useRef(locked);
  lockedRef.current = locked;
  const changed = useRef(onChange);
  changed.current = onChange;
  const valueRef = useRef(value);
  valueRef.current = value;
  // The text last reported or set: a value prop equal to it needs no compare with the model.
  const held = useRef<string | null>(null);

  useEffect(() => {
    // The model and the view of a long text each take tens of milliseconds: each is made in
    // a task of its own, apart from the render that mounted the editor, so that no one task
    // holds input back for long.
    const language = languageOf(path);
    let model: Monaco.editor.ITextModel | null = null;
    let instance: Monaco.editor.IStandaloneCodeEditor | null = null;
    let subscription: Monaco.IDisposable | null = null;
    let cancelWarmUp = () => {};
    const makeView = () => {
      const made = model!;
      const prose = language === "markdown" ? PROSE : {};
      instance = monaco.editor.create(host.current!, { ...SHARED, ...prose, model: made, theme: THEME, readOnly: lockedRef.current });
      editor.current = instance;
      subscription = made.onDidChangeContent(() => {
        if (lockedRef.current) return;
        const text = made.getValue();
        held.current = text;
        changed.current(text);
      });
      const shown = instance;
      onMount?.({
        revealLine(line) {
          shown.revealLineInCenter(line);
          shown.setPosition({ lineNumber: line, column: 1 });
        },
        focus: () => shown.focus(),
      });
      if (!lockedRef.current) cancelWarmUp = whenIdle(warmUpTyping, 1_000);
    };
    let timer = setTimeout(() => {
      // The model keeps the text's own line breaks, so a CRLF file reads back as it was.
      model = createModel(valueRef.current, language);
      modelRef.current = model;
      held.current = valueRef.current;
      timer = setTimeout(makeView, 0);
    }, 0);
    return () => {
      clearTimeout(timer);
      cancelWarmUp();
      subscription?.dispose();
      instance?.dispose();
      model?.dispose();
      editor.current = null;
      modelRef.current = null;
      held.current = null;
    };
    // The editor lives as long as the component; later values arrive below.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [path]);

  useEffect(() => {
    const model = modelRef.current;
    if (!model || value === held.current) return;
    held.current = value;
    if (model.getValue() !== value) model.setValue(value);
  }, [value]);

  useEffect(() => editor.current?.updateOptions({ readOnly: locked }), [locked]);

  return <div ref={host} className="vlx-code-editor" />;
}

// A side with nothing on it: monaco's diff reads an empty text as one empty line that the
// whole other side replaced (a new file would show "line 1 removed"), so the file that is
// there is shown alone, each of its lines marked as added or as removed.
function MonacoOneSidedView({ text, added, language, onContentHeight }: {
  text: string;
  added: boolean;
  language: string;
  onContentHeight?(px: number): void;
}) {
  const host = useRef<HTMLDivElement>(null);
  const reportHeight = useRef(onContentHeight);
  reportHeight.current = onContentHeight;
  const t = useTranslator();
  const label = t(added ? "wizard.diff.modifiedSide" : "wizard.diff.originalSide");
  useEffect(() => {
    const model = createModel(text, language);
    const editor = monaco.editor.create(host.current!, {
      ...SHARED,
      model,
      theme: THEME,
      readOnly: true,
      ariaLabel: label,
      scrollbar: { alwaysConsumeMouseWheel: false },
    });
    const lines = editor.createDecorationsCollection([
      {
        range: new monaco.Range(1, 1, model.getLineCount(), 1),
        options: { isWholeLine: true, className: added ? "line-insert" : "line-delete" },
      },
    ]);
    const report = () => reportHeight.current?.(editor.getContentHeight());
    const size = editor.onDidContentSizeChange(report);
    report();
    return () => {
      size.dispose();
      lines.clear();
      editor.dispose();
      model.dispose();
    };
  }, [text, added, language, label]);
  return <div ref={host} className="vlx-diff-monaco" data-side={added ? "added" : "removed"} />;
}

export function MonacoDiffView(props: DiffSidesProps) {
  const { original, modified, language = "markdown" } = props;
  if (original === "" && modified !== "") {
    return <MonacoOneSidedView text={modified} added language={language} onContentHeight={props.onContentHeight} />;
  }
  if (modified === "" && original !== "") {
    return <MonacoOneSidedView text={original} added={false} language={language} onContentHeight={props.onContentHeight} />;
  }
  return <MonacoTwoSidedView {...props} />;
}

function MonacoTwoSidedView({ original, modified, language = "markdown", ratio, onContentHeight }: DiffSidesProps) {
  const host = useRef<HTMLDivElement>(null);
  const diffEditor = useRef<Monaco.editor.IStandaloneDiffEditor | null>(null);
  const ratioRef = useRef(ratio);
  ratioRef.current = ratio;
  const reportHeight = useRef(onContentHeight);
  reportHeight.current = onContentHeight;
  const t = useTranslator();
  // Each side's text area is named for the screen reader. The diff gives its sides these
  // names again on every change of its options, and none without them.
  const sideNames = useRef({ originalAriaLabel: t("wizard.diff.originalSide"), modifiedAriaLabel: t("wizard.diff.modifiedSide") });
  useEffect(() => {
    const diff = monaco.editor.createDiffEditor(host.current!, {
      ...SHARED,
      ...sideNames.current,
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
    const left = createModel(original, language);
    const right = createModel(modified, language);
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
  useEffect(() => diffEditor.current?.updateOptions({ ...sideNames.current, splitViewDefaultRatio: ratio }), [ratio]);
  return <div ref={host} className="vlx-diff-monaco" />;
}
