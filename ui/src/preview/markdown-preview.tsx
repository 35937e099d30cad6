// The markdown preview: the shared parser, the preview's tree steps, foldable sections,
// highlighted code, diagrams and links that open outside the page. The tree is made off
// the page's thread where it can be, and a long one is drawn a slice per task.
import {
  Children,
  cloneElement,
  createContext,
  isValidElement,
  startTransition,
  useContext,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type ReactElement,
  type ReactNode,
} from "react";
import { Fragment, jsx, jsxs } from "react/jsx-runtime";
import type { Components } from "react-markdown";
import type { Element as HastElement, Nodes as HastNodes, Text as HastText } from "hast";
import { toJsxRuntime, type Options as JsxOptions } from "hast-util-to-jsx-runtime";
import { nextSlice } from "../components/ui/use-drawn-in-slices";
import { FoldButton } from "./fold-button";
import { useTranslator } from "../catalogue/use-translator";
import type { FoldState } from "../folding/use-fold-state";
import { HighlightedCode, PlainCode } from "./code-block";
import { DiagramBlock } from "./diagram-block";
import { isWebAddress, openWebAddress, scrollToAnchor } from "./open-link";
import { usePreviewLayout } from "./preview-source";
import type { PreviewItem, PreviewLayout } from "./preview-tree";
import "./preview.css";

// Two contexts: the fold state changes as keys arrive and sections fold, and only the
// sections read it; the code blocks and links (thousands in a long body) read the other.
interface FoldContextValue {
  fold: FoldState | null;
  keyPrefix: string;
}

interface PreviewContextValue {
  enriched: boolean;
  expand(key: string): void;
  root: React.RefObject<HTMLDivElement | null>;
}

const FoldContext = createContext<FoldContextValue | null>(null);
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
  const context = useContext(FoldContext)!;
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
        <FoldButton collapsed={collapsed} onToggle={() => fold.toggle(fullKey)} />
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

export const PREVIEW_COMPONENTS: Components = {
  pre: ({ node, children }) => <CodeBlock node={node}>{children}</CodeBlock>,
  section: ({ node: _node, ...props }) => <FoldSection {...(props as Parameters<typeof FoldSection>[0])} />,
  a: ({ href, children }) => <Link href={href}>{children}</Link>,
};

// As the markdown renderer draws its tree.
const JSX_OPTIONS = {
  Fragment,
  jsx,
  jsxs,
  components: PREVIEW_COMPONENTS,
  ignoreInvalidStyle: true,
  passKeys: true,
  passNode: true,
} as JsxOptions;

// About this much block JSON is drawn anew per task: some 10 ms of drawing on a fast machine.
const SLICE_TEXT = 60_000;

// A drawn block or section head; an element keeps its key while the text around it changes.
type Drawn = ReactNode;

// The blocks of the last drawing by their JSON, one per occurrence: an unchanged block
// keeps its element, so a redraw after a keystroke draws only the blocks that changed.
type DrawnBlocks = Map<string, Drawn[]>;

let serial = 0;

function drawnOf(json: string): Drawn {
  const drawn = toJsxRuntime(JSON.parse(json) as HastNodes, JSX_OPTIONS) as ReactNode;
  return isValidElement(drawn) ? cloneElement(drawn, { key: `d${(serial += 1)}` }) : drawn;
}

interface Drawing {
  nodes: Drawn[];
  blocks: DrawnBlocks;
  complete: boolean;
}

// Draws the items in order, reusing the last drawing's blocks; past `budget` characters of
// new block JSON the rest waits for the next slice.
function draw(items: readonly PreviewItem[], last: DrawnBlocks, budget: number): Drawing {
  const blocks: DrawnBlocks = new Map();
  const seen = new Map<string, number>();
  let spent = 0;
  let complete = true;
  const take = (json: string, make: () => Drawn): Drawn | null => {
    const occurrence = seen.get(json) ?? 0;
    seen.set(json, occurrence + 1);
    let drawn = last.get(json)?.[occurrence];
    if (drawn === undefined) {
      if (spent >= budget) {
        complete = false;
        return null;
      }
      spent += json.length;
      drawn = make();
    }
    const list = blocks.get(json) ?? [];
    list[occurrence] = drawn;
    blocks.set(json, list);
    return drawn;
  };
  const walk = (list: readonly PreviewItem[]): Drawn[] => {
    const out: Drawn[] = [];
    for (const item of list) {
      if (typeof item === "string") {
        const drawn = take(item, () => drawnOf(item));
        if (drawn !== null && drawn !== undefined) out.push(drawn);
        continue;
      }
      const children = walk(item.items);
      if (children.length === 0) continue;
      const head = take(item.section, () => drawnOf(item.section));
      if (head === null || !isValidElement(head)) continue;
      out.push(cloneElement(head as ReactElement<{ children?: ReactNode }>, { children }));
    }
    return out;
  };
  const nodes = walk(items);
  return { nodes, blocks, complete };
}

// The layout drawn a slice per task until all of it is, each slice in a transition so
// that keystrokes go first; the blocks a new layout shares with the last cost nothing.
function useSlicedDrawing(layout: PreviewLayout | null): ReactNode {
  const last = useRef<DrawnBlocks>(new Map());
  const [slices, setSlices] = useState({ layout, count: 1 });
  const count = slices.layout === layout ? slices.count : 1;
  // Each slice draws again from the blocks the one before left in `last`.
  const drawing = useMemo(() => (layout ? draw(layout.items, last.current, SLICE_TEXT) : null), [layout, count]); // eslint-disable-line react-hooks/exhaustive-deps
  useLayoutEffect(() => {
    if (drawing) last.current = drawing.blocks;
  }, [drawing]);
  useEffect(() => {
    if (!drawing || drawing.complete) return;
    return nextSlice(() => startTransition(() => setSlices({ layout, count: count + 1 })));
  }, [drawing, layout, count]);
  return drawing?.nodes ?? null;
}

export interface MarkdownPreviewProps {
  markdown: string;
  foldHeadings?: boolean;
  foldState?: FoldState;
  commandDecorations?: boolean;
  enriched?: boolean;
  // Prepended to every section key, for a preview nested in a segment.
  foldKeyPrefix?: string;
}

export interface PreviewScopeProps {
  fold: FoldState | null;
  enriched: boolean;
  foldKeyPrefix: string;
  children?: ReactNode;
}

// The preview's frame and what its drawn tree reads.
export function PreviewScope({ fold, enriched, foldKeyPrefix, children }: PreviewScopeProps) {
  const root = useRef<HTMLDivElement>(null);
  const latestFold = useRef(fold);
  useLayoutEffect(() => void (latestFold.current = fold), [fold]);
  const folds = useMemo<FoldContextValue>(() => ({ fold, keyPrefix: foldKeyPrefix }), [fold, foldKeyPrefix]);
  const context = useMemo<PreviewContextValue>(() => ({ enriched, root, expand: (key) => latestFold.current?.expand(key) }), [enriched]);
  return (
    <FoldContext.Provider value={folds}>
      <PreviewContext.Provider value={context}>
        <div ref={root} className="vlx-markdown-preview">
          {children}
        </div>
      </PreviewContext.Provider>
    </FoldContext.Provider>
  );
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
  const fold = foldHeadings && foldState ? foldState : null;
  const badges = commandDecorations ? { bash: t("canvas.runtimeBash"), userInput: t("canvas.runtimeUserInput") } : null;
  const layout = usePreviewLayout(markdown, badges);
  return (
    <PreviewScope fold={fold} enriched={enriched} foldKeyPrefix={foldKeyPrefix}>
      {useSlicedDrawing(layout)}
    </PreviewScope>
  );
}
