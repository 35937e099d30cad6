// The two grammar highlighters of the page, each created once on first use with the
// JavaScript regular-expression engine (the window's policy allows no WebAssembly).
import type { HighlighterCore, ThemedToken, ThemeRegistration } from "shiki/core";

const ALIASES: Record<string, string> = {
  ts: "typescript",
  js: "javascript",
  mjs: "javascript",
  cjs: "javascript",
  sh: "bash",
  shell: "bash",
  zsh: "bash",
  console: "bash",
  yml: "yaml",
  py: "python",
  rs: "rust",
  md: "markdown",
  htm: "html",
  golang: "go",
};

const GRAMMARS = {
  json: () => import("shiki/langs/json.mjs"),
  yaml: () => import("shiki/langs/yaml.mjs"),
  bash: () => import("shiki/langs/bash.mjs"),
  shellscript: () => import("shiki/langs/shellscript.mjs"),
  typescript: () => import("shiki/langs/typescript.mjs"),
  javascript: () => import("shiki/langs/javascript.mjs"),
  tsx: () => import("shiki/langs/tsx.mjs"),
  jsx: () => import("shiki/langs/jsx.mjs"),
  python: () => import("shiki/langs/python.mjs"),
  rust: () => import("shiki/langs/rust.mjs"),
  markdown: () => import("shiki/langs/markdown.mjs"),
  html: () => import("shiki/langs/html.mjs"),
  css: () => import("shiki/langs/css.mjs"),
  diff: () => import("shiki/langs/diff.mjs"),
  sql: () => import("shiki/langs/sql.mjs"),
  toml: () => import("shiki/langs/toml.mjs"),
  go: () => import("shiki/langs/go.mjs"),
  xml: () => import("shiki/langs/xml.mjs"),
} as const;

export type HighlightLanguage = keyof typeof GRAMMARS;

// The grammar a code block's tag names, or null when it is shown plain.
export function highlightLanguage(tag: string): HighlightLanguage | null {
  const lower = tag.toLowerCase();
  const name = ALIASES[lower] ?? lower;
  return Object.hasOwn(GRAMMARS, name) ? (name as HighlightLanguage) : null;
}

export const XML_THEME: ThemeRegistration = {
  name: "veltrix-xml",
  type: "dark",
  colors: { "editor.background": "#00000000", "editor.foreground": "#e7e9ee" },
  fg: "#e7e9ee",
  bg: "#00000000",
  settings: [
    { settings: { foreground: "#e7e9ee" } },
    { scope: ["entity.name.tag", "punctuation.definition.tag"], settings: { foreground: "#b48ead" } },
    { scope: ["entity.other.attribute-name"], settings: { foreground: "#9aa0ad" } },
    { scope: ["string"], settings: { foreground: "#9aa0ad" } },
    { scope: ["comment"], settings: { foreground: "#6b7280", fontStyle: "italic" } },
  ],
};

async function createHighlighter(langs: (() => Promise<unknown>)[], theme: Promise<unknown> | ThemeRegistration) {
  const [{ createHighlighterCore }, { createJavaScriptRegexEngine }] = await Promise.all([
    import("shiki/core"),
    import("shiki/engine/javascript"),
  ]);
  return createHighlighterCore({
    engine: createJavaScriptRegexEngine(),
    themes: [theme as ThemeRegistration],
    langs: langs.map((load) => load() as never),
  });
}

let codeHighlighter: Promise<HighlighterCore> | null = null;
let xmlHighlighter: Promise<HighlighterCore> | null = null;

export function loadCodeHighlighter(): Promise<HighlighterCore> {
  codeHighlighter ??= createHighlighter(Object.values(GRAMMARS), import("shiki/themes/github-dark.mjs"));
  // A failed load stays plain for this render and is tried again on the next need.
  codeHighlighter.catch(() => (codeHighlighter = null));
  return codeHighlighter;
}

export function loadXmlHighlighter(): Promise<HighlighterCore> {
  xmlHighlighter ??= createHighlighter([GRAMMARS.xml], XML_THEME);
  xmlHighlighter.catch(() => (xmlHighlighter = null));
  return xmlHighlighter;
}

export function codeTokens(highlighter: HighlighterCore, code: string, language: HighlightLanguage): ThemedToken[][] {
  return highlighter.codeToTokensBase(code, { lang: language, theme: "github-dark" });
}

export function xmlTokens(highlighter: HighlighterCore, code: string): ThemedToken[][] {
  return highlighter.codeToTokensBase(code, { lang: "xml", theme: "veltrix-xml" });
}
