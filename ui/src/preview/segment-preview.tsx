// A content body as its embed emits it: the top-level XML elements highlighted, the
// markdown around them either previewed (simple) or struck as not emitted (XML).
import { useCallback, useMemo, useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { Info } from "lucide-react";
import type { ContentSegmentDto } from "../bindings";
import { useTranslator } from "../catalogue/use-translator";
import { Tooltip } from "../components/ui/tooltip";
import { foldHash, withOccurrenceSuffixes } from "../folding/fold-hash";
import { headingFoldKeys, previewFoldKeys } from "../folding/fold-keys";
import type { FoldState } from "../folding/use-fold-state";
import type { ContentType } from "../frontmatter/fields";
import { isBlank } from "../text/white-space";
import { XmlHighlighted } from "./code-block";
import { contentSegmentsQuery } from "../query/content-segments";
import { FoldButton } from "./fold-button";
import { MarkdownPreview } from "./markdown-preview";

export function segmentKeys(segments: readonly ContentSegmentDto[]): string[] {
  return withOccurrenceSuffixes(segments.map((segment) => `seg:${segment.emitted}:${foldHash(segment.text)}`));
}

const isMultiline = (text: string) => text.trimEnd().includes("\n");

// Every key the fold-all button of this preview acts on.
function foldableKeys(segments: readonly ContentSegmentDto[], keys: readonly string[], type: ContentType): string[] {
  return segments.flatMap((segment, index) => {
    if (segment.emitted || type === "xml") return isMultiline(segment.text) && !isBlank(segment.text) ? [keys[index]] : [];
    if (headingFoldKeys(segment.text).length === 0) return [];
    return previewFoldKeys(segment.text).map((key) => `${keys[index]}/${key}`);
  });
}

// The segment preview's own fold state, over the segments of one answer.
export function useSegmentFolds(segments: readonly ContentSegmentDto[], type: ContentType): FoldState & { keys: string[] } {
  const keys = useMemo(() => segmentKeys(segments), [segments]);
  const all = useMemo(() => foldableKeys(segments, keys, type), [segments, keys, type]);
  const [collapsed, setCollapsed] = useState<ReadonlySet<string>>(() => new Set());
  const toggle = useCallback((key: string) => setCollapsed((current) => {
    const next = new Set(current);
    if (!next.delete(key)) next.add(key);
    return next;
  }), []);
  const expand = useCallback((key: string) => setCollapsed((current) => {
    const next = new Set(current);
    next.delete(key);
    return next;
  }), []);
  const collapseAll = useCallback(() => setCollapsed(new Set(all)), [all]);
  const expandAll = useCallback(() => setCollapsed(new Set()), []);
  // One object while nothing changes, as the plain preview's fold state.
  return useMemo(
    () => ({
      keys,
      collapsed,
      toggle,
      expand,
      collapseAll,
      expandAll,
      foldableCount: all.length,
      allCollapsed: all.length > 0 && all.every((key) => collapsed.has(key)),
    }),
    [keys, collapsed, toggle, expand, collapseAll, expandAll, all],
  );
}

export function useContentSegments(body: string, enabled: boolean): ContentSegmentDto[] {
  // Off, the key holds no body: every render hashes the key, a long body included.
  const answer = useQuery({ ...contentSegmentsQuery(enabled ? body : ""), enabled });
  return useMemo(() => (Array.isArray(answer.data) ? answer.data : []), [answer.data]);
}

function Emitted({ text, foldKey, fold }: { text: string; foldKey: string; fold: FoldState }) {
  const foldable = isMultiline(text) && !isBlank(text);
  const collapsed = foldable && fold.collapsed.has(foldKey);
  const lines = text.trimEnd().split("\n");
  return (
    <div className="vlx-segment" data-emitted="true">
      {foldable && <FoldButton collapsed={collapsed} onToggle={() => fold.toggle(foldKey)} />}
      <pre className="vlx-segment-text">
        {collapsed ? (
          <>
            <XmlHighlighted code={lines[0]} />
            {"\n⋯\n"}
            <XmlHighlighted code={lines[lines.length - 1]} />
          </>
        ) : (
          <XmlHighlighted code={text} />
        )}
      </pre>
    </div>
  );
}

function Struck({ text, foldKey, fold }: { text: string; foldKey: string; fold: FoldState }) {
  const t = useTranslator();
  const foldable = isMultiline(text);
  const collapsed = foldable && fold.collapsed.has(foldKey);
  const firstLine = text.split("\n").find((line) => !isBlank(line)) ?? "";
  return (
    <div className="vlx-segment" data-emitted="false">
      {foldable && <FoldButton collapsed={collapsed} onToggle={() => fold.toggle(foldKey)} />}
      <span className="vlx-struck-text">{collapsed ? `${firstLine} ⋯` : text}</span>
      <Tooltip content={t("canvas.strikeTip")}>
        <span className="vlx-strike-tip" tabIndex={0} aria-label={t("canvas.strikeTip")}>
          <Info aria-hidden="true" />
        </span>
      </Tooltip>
    </div>
  );
}

export function SegmentPreview({ segments, type, fold }: { segments: readonly ContentSegmentDto[]; type: ContentType; fold: ReturnType<typeof useSegmentFolds> }) {
  return (
    <div className="vlx-segment-preview">
      {segments.map((segment, index) => {
        const key = fold.keys[index];
        if (segment.emitted) return <Emitted key={key} text={segment.text} foldKey={key} fold={fold} />;
        if (isBlank(segment.text)) return <pre key={key} className="vlx-segment-text">{segment.text}</pre>;
        if (type === "xml") return <Struck key={key} text={segment.text} foldKey={key} fold={fold} />;
        const folds = headingFoldKeys(segment.text).length > 0;
        return (
          <MarkdownPreview key={key} markdown={segment.text} foldHeadings={folds} foldState={folds ? fold : undefined} foldKeyPrefix={`${key}/`} enriched />
        );
      })}
    </div>
  );
}
