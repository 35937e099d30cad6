// The markdown preview: the shared parser, the preview's tree steps, foldable sections,
// highlighted code, diagrams and links that open outside the page.
import { Children, createContext, isValidElement, useContext, useMemo, useRef, type ReactNode } from "react";
import Markdown, { defaultUrlTransform, type Components } from "react-markdown";
import type { Element as HastElement, Text as HastText } from "hast";
import { ChevronRight } from "lucide-react";
import { useTranslator } from "../catalogue/use-translator";
import type { FoldState } from "../folding/use-fold-state";
import { HighlightedCode, PlainCode } from "./code-block";
import { DiagramBlock } from "./diagram-block";
import { isWebAddress, openWebAddress, scrollToAnchor } from "./open-link";
import { previewPlugins } from "./pipeline";
import "./preview.css";

interface PreviewContextValue {
  fold: FoldState | null;
  enriched: boolean;
  keyPrefix: string;
  expand(key: string): void;
  root: React.RefObject<HTMLDivElement | null>;
}

const PreviewContext = createContext<PreviewContextValue | null>(null);

function textOf(node: HastElement | HastText): string {
  if (node.type === "text") return node.value;
  return node.children.map((child) => (child.type === "element" || child.type === "text" ? textOf(child) : "")).join("");
}

function CodeBlock({ node, children }: { node?: HastElement; children?: ReactNode }) {
  const context = useContext(PreviewContext)!;
  const code = node?.children.find((child): child is HastElement => child.type === "element" && child.tagName === "code");
  if (!code) return <pre className="vlx-plain-code">{children}</pre>;
  const text = textOf(code).replace(/\n$/, "");
  if (!context.enriched) return <PlainCode code={text} />;
  const classes = ([] as unknown[]).concat(code.properties.className ?? []).map(String);
  const tag = classes.find((name) => name.startsWith("language-"))?.slice("language-".length) ?? null;
  if (tag === null) return <PlainCode code={text} />;
  if (tag === "mermaid") return <DiagramBlock source={text} />;
  return <HighlightedCode code={text} tag={tag} />;
}

function FoldSection(props: { children?: ReactNode; "data-fold-key"?: string; "data-level"?: string }) {
  const context = useContext(PreviewContext)!;
  const key = props["data-fold-key"] ?? "";
  const level = props["data-level"];
  const fold = context.fold;
  const parts = Children.toArray(props.children).filter((child) => typeof child !== "string" || child.trim() !== "");
  if (fold === null || key === "") {
    return (
      <section className="vlx-preview-section" data-level={level}>
        {parts}
      </section>
    );
  }
  const fullKey = context.keyPrefix + key;
  const collapsed = fold.collapsed.has(fullKey);
  const [head, ...rest] = parts;
  return (
    <section className="vlx-preview-section" data-fold-key={fullKey} data-level={level} data-collapsed={collapsed || undefined}>
      <div className="vlx-fold-row">
        <button
          type="button"
          className="vlx-fold-chevron"
          aria-expanded={!collapsed}
          aria-pressed={!collapsed}
          onClick={() => fold.toggle(fullKey)}
        >
          <ChevronRight aria-hidden="true" />
        </button>
        <div className="vlx-fold-head">{isValidElement(head) ? head : null}</div>
        {collapsed && (
          <button type="button" className="vlx-fold-more" onClick={() => fold.expand(fullKey)}>
            ⋯
          </button>
        )}
      </div>
      <div className="vlx-fold-body" hidden={collapsed}>
        {rest}
      </div>
    </section>
  );
}

function Link({ href, children }: { href?: string; children?: ReactNode }) {
  const context = useContext(PreviewContext)!;
  const onClick = (event: React.MouseEvent) => {
    event.preventDefault();
    if (!href) return;
    if (isWebAddress(href)) void openWebAddress(href);
    else if (href.startsWith("#") && context.root.current) scrollToAnchor(context.root.current, decodeURIComponent(href.slice(1)), context.expand);
  };
  return (
    <a href={href} onClick={onClick}>
      {children}
    </a>
  );
}

const COMPONENTS: Components = {
  pre: ({ node, children }) => <CodeBlock node={node}>{children}</CodeBlock>,
  section: ({ node: _node, ...props }) => <FoldSection {...(props as Parameters<typeof FoldSection>[0])} />,
  a: ({ href, children }) => <Link href={href}>{children}</Link>,
};

export interface MarkdownPreviewProps {
  markdown: string;
  foldHeadings?: boolean;
  foldState?: FoldState;
  commandDecorations?: boolean;
  enriched?: boolean;
  // Prepended to every section key, for a preview nested in a segment.
  foldKeyPrefix?: string;
}

export function MarkdownPreview({
  markdown,
  foldHeadings = true,
  foldState,
  commandDecorations = false,
  enriched = false,
  foldKeyPrefix = "",
}: MarkdownPreviewProps) {
  const t = useTranslator();
  const root = useRef<HTMLDivElement>(null);
  const fold = foldHeadings && foldState ? foldState : null;
  const badges = commandDecorations ? { bash: t("canvas.runtimeBash"), userInput: t("canvas.runtimeUserInput") } : null;
  const context = useMemo<PreviewContextValue>(
    () => ({ fold, enriched, keyPrefix: foldKeyPrefix, root, expand: (key) => fold?.expand(key) }),
    [fold, enriched, foldKeyPrefix],
  );
  // The plugins are made per text: the heading ids start over with each one.
  const rendered = useMemo(
    () => (
      <Markdown remarkPlugins={previewPlugins({ commandBadges: badges })} urlTransform={defaultUrlTransform} components={COMPONENTS}>
        {markdown}
      </Markdown>
    ),
    [markdown, badges?.bash, badges?.userInput], // eslint-disable-line react-hooks/exhaustive-deps
  );
  return (
    <PreviewContext.Provider value={context}>
      <div ref={root} className="vlx-markdown-preview">
        {rendered}
      </div>
    </PreviewContext.Provider>
  );
}
