// The text editor's one-time set-up: language workers as page assets, diagnostics that
// never fetch, the XML-element folding of markdown, and the dark theme.
import * as monaco from "monaco-editor";
import EditorWorker from "monaco-editor/esm/vs/editor/editor.worker?worker";
import CssWorker from "monaco-editor/esm/vs/language/css/css.worker?worker";
import HtmlWorker from "monaco-editor/esm/vs/language/html/html.worker?worker";
import JsonWorker from "monaco-editor/esm/vs/language/json/json.worker?worker";
import TsWorker from "monaco-editor/esm/vs/language/typescript/ts.worker?worker";
import { foldRanges } from "../../folding/fold-keys";

export const THEME = "veltrix-dark";

function workerFor(label: string): Worker {
  if (label === "json") return new JsonWorker();
  if (label === "css" || label === "scss" || label === "less") return new CssWorker();
  if (label === "html" || label === "handlebars" || label === "razor") return new HtmlWorker();
  if (label === "typescript" || label === "javascript") return new TsWorker();
  return new EditorWorker();
}

let done = false;

export function setUpMonaco(): typeof monaco {
  if (done) return monaco;
  done = true;
  self.MonacoEnvironment = { getWorker: (_id, label) => workerFor(label) };
  monaco.languages.json.jsonDefaults.setDiagnosticsOptions({
    validate: true,
    allowComments: false,
    schemas: [],
    enableSchemaRequest: false,
  });
  const scriptDiagnostics = { noSemanticValidation: true, noSyntaxValidation: false, noSuggestionDiagnostics: true };
  monaco.languages.typescript.typescriptDefaults.setDiagnosticsOptions(scriptDiagnostics);
  monaco.languages.typescript.javascriptDefaults.setDiagnosticsOptions(scriptDiagnostics);
  for (const defaults of [monaco.languages.css.cssDefaults, monaco.languages.css.scssDefaults, monaco.languages.css.lessDefaults]) {
    defaults.setOptions({ validate: false });
  }
  monaco.languages.registerFoldingRangeProvider("markdown", {
    provideFoldingRanges: (model) =>
      foldRanges(model.getLinesContent())
        .filter((range) => range.kind === "xml")
        .map((range) => ({ start: range.start + 1, end: range.end + 1, kind: monaco.languages.FoldingRangeKind.Region })),
  });
  monaco.editor.defineTheme(THEME, {
    base: "vs-dark",
    inherit: true,
    rules: [],
    colors: {
      "editor.background": "#0e0f12",
      "editor.foreground": "#e7e9ee",
      // Dimmer than the text, yet readable: 5:1 on the background.
      "editorLineNumber.foreground": "#7d8494",
      "editorLineNumber.dimmedForeground": "#7d8494",
      "editorLineNumber.activeForeground": "#e7e9ee",
      "editorCursor.foreground": "#e7e9ee",
      "editorWhitespace.foreground": "#5a606e",
      "editor.selectionBackground": "#3a72e84d",
      "editor.lineHighlightBackground": "#16181d",
      "editorWidget.background": "#16181d",
      "editorWidget.border": "#2a2e38",
      "input.background": "#1f222a",
      "input.border": "#2a2e38",
      "scrollbarSlider.background": "#5a606e80",
      "scrollbarSlider.hoverBackground": "#5a606eb3",
      "scrollbarSlider.activeBackground": "#9aa0adb3",
    },
  });
  return monaco;
}
