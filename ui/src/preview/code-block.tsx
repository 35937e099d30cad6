// Code in the preview: highlighted by its tag once the highlighter is ready, else plain.
import { useEffect, useMemo, useState } from "react";
import type { HighlighterCore, ThemedToken } from "shiki/core";
import { codeTokens, highlightLanguage, loadCodeHighlighter, loadXmlHighlighter, xmlTokens } from "./highlighters";

function Tokens({ lines }: { lines: ThemedToken[][] }) {
  return lines.map((line, row) => (
    <span key={row} className="vlx-code-line">
      {line.map((token, column) => (
        <span
          key={column}
          style={{ color: token.color, fontStyle: (token.fontStyle ?? 0) & 1 ? "italic" : undefined }}
        >
          {token.content}
        </span>
      ))}
      {row < lines.length - 1 && "\n"}
    </span>
  ));
}

// The tokens of a text once the highlighter has loaded; null until then or on failure.
function useTokens(code: string, load: (() => Promise<HighlighterCore>) | null, tokenize: (h: HighlighterCore) => ThemedToken[][]) {
  const [tokens, setTokens] = useState<{ code: string; lines: ThemedToken[][] } | null>(null);
  useEffect(() => {
    if (load === null) return;
    let live = true;
    load().then(
      (highlighter) => live && setTokens({ code, lines: tokenize(highlighter) }),
      () => undefined,
    );
    return () => {
      live = false;
    };
    // The tokenizer follows the code and the loader.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [code, load]);
  return tokens?.code === code ? tokens.lines : null;
}

export function PlainCode({ code }: { code: string }) {
  return <pre className="vlx-plain-code">{code}</pre>;
}

export function HighlightedCode({ code, tag }: { code: string; tag: string }) {
  const language = highlightLanguage(tag);
  const load = useMemo(() => (language === null ? null : () => loadCodeHighlighter(language)), [language]);
  const lines = useTokens(code, load, (highlighter) => codeTokens(highlighter, code, language!));
  if (lines === null) return <PlainCode code={code} />;
  return (
    <pre className="vlx-highlighted-code" data-language={language}>
      <code>
        <Tokens lines={lines} />
      </code>
    </pre>
  );
}

export function XmlHighlighted({ code }: { code: string }) {
  const lines = useTokens(code, loadXmlHighlighter, (highlighter) => xmlTokens(highlighter, code));
  if (lines === null) return <span className="vlx-xml-plain">{code}</span>;
  return <Tokens lines={lines} />;
}
