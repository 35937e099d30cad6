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

async function createHighlighter(theme: Promise<unknown> | ThemeRegistration) {
  const [{ createHighlighterCore }, { createJavaScriptRegexEngine }] = await Promise.all([
    import("shiki/core"),
    import("shiki/engine/javascript"),
  ]);
  return createHighlighterCore({ engine: createJavaScriptRegexEngine(), themes: [theme as ThemeRegistration], langs: [] });
}

// Each highlighter is made once; a grammar is loaded the first time a block needs it, so a
// preview with one language waits for that grammar alone, not for all of them.
function highlighterLoader(theme: () => Promise<unknown> | ThemeRegistration) {
  let highlighter: Promise<HighlighterCore> | null = null;
  const languages = new Map<HighlightLanguage, Promise<HighlighterCore>>();
  return (language: HighlightLanguage): Promise<HighlighterCore> => {
    let loaded = languages.get(language);
    if (loaded === undefined) {
      highlighter ??= createHighlighter(theme());
      const made = highlighter;
      loaded = made.then(async (h) => {
        await h.loadLanguage((await GRAMMARS[language]()) as never);
        return h;
      });
      languages.set(language, loaded);
      // A failed load stays plain for this render and is tried again on the next need.
      loaded.catch(() => {
        languages.delete(language);
        made.catch(() => highlighter === made && (highlighter = null));
      });
    }
    return loaded;
  };
}

export const loadCodeHighlighter = highlighterLoader(() => import("shiki/themes/github-dark.mjs"));
const loadXmlGrammar = highlighterLoader(() => XML_THEME);
export const loadXmlHighlighter = () => loadXmlGrammar("xml");

// The tokenizer gives up on a line after this long and leaves the rest of it one token. Its
// own half second is often spent compiling a grammar's expressions on first use in a busy
// window, which left whole lines in one colour; this still bounds a pathological line.
export const LINE_TIME_LIMIT_MS = 5_000;

type Tokenize = () => ThemedToken[][];

// Runs a tokenization once more when the first run took the line limit: a line may then have
// been cut short by the grammar's first compile or a starved thread, and the second run finds
// the grammar compiled. A line that is slow by itself is still cut, twice at the most.
export function tokensWithinLimit(tokenize: Tokenize, now: () => number = () => performance.now()): ThemedToken[][] {
  const started = now();
  const tokens = tokenize();
  return now() - started < LINE_TIME_LIMIT_MS ? tokens : tokenize();
}

function tokensIn(highlighter: HighlighterCore, code: string, lang: string, theme: string): ThemedToken[][] {
  return tokensWithinLimit(() => highlighter.codeToTokensBase(code, { lang, theme, tokenizeTimeLimit: LINE_TIME_LIMIT_MS }));
}

export function codeTokens(highlighter: HighlighterCore, code: string, language: HighlightLanguage): ThemedToken[][] {
  return tokensIn(highlighter, code, language, "github-dark");
}

export function xmlTokens(highlighter: HighlighterCore, code: string): ThemedToken[][] {
  return tokensIn(highlighter, code, "xml", "veltrix-xml");
}
