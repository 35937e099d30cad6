// The rendered output as plain lines: its XML elements and heading sections fold, tags,
// leftover placeholders and "[!]" lines are coloured, and a line of a block with an error
// is a button that goes to the block. Only the lines in view are drawn.
import { useMemo, type ReactNode } from "react";
import { ChevronDown, ChevronRight } from "lucide-react";
import type { DiagnosticDto, RenderOutputDto } from "../../../bindings";
import type { Translator } from "../../../catalogue/translate";
import { useTranslator } from "../../../catalogue/use-translator";
import { WindowedList } from "../../../components/ui/windowed-list";
import { foldRangeKeys, foldRanges, type FoldRange } from "../../../folding/fold-keys";
import { useFoldState, type FoldState } from "../../../folding/use-fold-state";
import { diagnosticText } from "./diagnostic-text";

export interface RawRegion extends FoldRange {
  key: string;
}

// The regions of the output's lines with their fold keys.
export function rawRegions(lines: readonly string[]): RawRegion[] {
  const ranges = foldRanges(lines);
  const keys = foldRangeKeys(ranges, lines);
  return ranges.map((range, index) => ({ ...range, key: keys[index] }));
}

// The view and its fold state scan the same text: the last scan is kept for the second.
let lastScan: { text: string; lines: string[]; regions: RawRegion[] } | null = null;

export function scanOutput(text: string): { lines: string[]; regions: RawRegion[] } {
  if (lastScan?.text !== text) {
    const lines = text.split("\n");
    lastScan = { text, lines, regions: rawRegions(lines) };
  }
  return lastScan;
}

export function rawFoldKeys(text: string): string[] {
  return scanOutput(text).regions.map((region) => region.key);
}

// The raw view's own fold state over the output text.
export function useRawFoldState(text: string): FoldState {
  return useFoldState(text, undefined, rawFoldKeys);
}

// The line indexes shown: a collapsed region shows only its first line.
export function shownLines(count: number, regions: readonly RawRegion[], collapsed: ReadonlySet<string>): number[] {
  // Where a collapsed region starts, the last line it hides.
  const hiddenTo = new Map<number, number>();
  for (const region of regions) {
    if (collapsed.has(region.key)) hiddenTo.set(region.start, Math.max(hiddenTo.get(region.start) ?? region.end, region.end));
  }
  const shown: number[] = [];
  for (let line = 0; line < count; line++) {
    shown.push(line);
    line = hiddenTo.get(line) ?? line;
  }
  return shown;
}

const TAG = /<\/?[\w-]+(?:\s[^>]*)?\/?>/g;
const LEFTOVER = /\{\{(?:input|context)\.[a-z][a-z0-9_]*\}\}/g;
const HEADING = /^#{1,6}\s/;

export type LineTone = "xml" | "warning";

// A line's coloured pieces; a "[!]" line is one destructive piece.
export function linePieces(line: string): { text: string; tone?: LineTone | "destructive" }[] {
  if (line === "") return [{ text: " " }];
  if (line.startsWith("[!]")) return [{ text: line, tone: "destructive" }];
  const marks = [
    ...[...line.matchAll(TAG)].map((match) => ({ start: match.index, end: match.index + match[0].length, tone: "xml" as const })),
    ...[...line.matchAll(LEFTOVER)].map((match) => ({ start: match.index, end: match.index + match[0].length, tone: "warning" as const })),
  ].sort((a, b) => a.start - b.start);
  const pieces: { text: string; tone?: LineTone }[] = [];
  let at = 0;
  for (const mark of marks) {
    if (mark.start < at) continue;
    if (mark.start > at) pieces.push({ text: line.slice(at, mark.start) });
    pieces.push({ text: line.slice(mark.start, mark.end), tone: mark.tone });
    at = mark.end;
  }
  if (at < line.length) pieces.push({ text: line.slice(at) });
  return pieces;
}

// Per line, the block it comes from when that block has error diagnostics.
export function erroredBlockLines(result: RenderOutputDto): Map<number, number> {
  const errored = new Set(result.diagnostics.filter((d) => d.severity === "error" && d.block_index !== null).map((d) => d.block_index));
  const lines = new Map<number, number>();
  for (const span of result.spans) {
    if (!errored.has(span.blockIndex)) continue;
    for (let line = span.startLine; line < span.endLine; line++) lines.set(line, span.blockIndex);
  }
  return lines;
}

export function blockTooltip(diagnostics: readonly DiagnosticDto[], blockIndex: number, t: Translator): string {
  const texts = diagnostics.filter((d) => d.severity === "error" && d.block_index === blockIndex).map((d) => diagnosticText(d, t));
  return [...texts, t("canvas.outGoToBlock", { n: blockIndex + 1 })].join("\n");
}

export interface RawOutputViewProps {
  result: RenderOutputDto | undefined;
  loading: boolean;
  error: string | null;
  onLocateBlock(index: number): void;
  fold: FoldState;
}

function Centred({ tone, children }: { tone?: string; children: ReactNode }) {
  return <div className="vlx-raw-message" data-tone={tone}>{children}</div>;
}

export function RawOutputView({ result, loading, error, onLocateBlock, fold }: RawOutputViewProps) {
  const t = useTranslator();
  const text = result?.text ?? "";
  const { lines, regions } = useMemo(() => scanOutput(text), [text]);
  const regionAt = useMemo(() => new Map(regions.map((region) => [region.start, region] as const).reverse()), [regions]);
  const shown = useMemo(() => shownLines(lines.length, regions, fold.collapsed), [lines.length, regions, fold.collapsed]);
  const errored = useMemo(() => (result ? erroredBlockLines(result) : new Map<number, number>()), [result]);

  if (error !== null) return <Centred tone="destructive">{t("canvas.previewUnavailable", { error })}</Centred>;
  if (!result) return <Centred>{loading ? t("common.resolving") : t("diag.noPreviewYet")}</Centred>;
  if (text === "") return <Centred>{t("canvas.noContentYet")}</Centred>;

  const row = (index: number) => {
    const line = lines[index];
    const region = regionAt.get(index);
    const collapsed = region !== undefined && fold.collapsed.has(region.key);
    const block = errored.get(index);
    const content = (
      <span className="vlx-raw-text" data-heading={HEADING.test(line) || undefined}>
        {linePieces(line).map((piece, at) => (
          <span key={at} data-tone={piece.tone}>{piece.text}</span>
        ))}
      </span>
    );
    return (
      <div className="vlx-raw-line" data-line={index}>
        <span className="vlx-raw-gutter">
          {region && (
            <button type="button" className="vlx-raw-chevron" aria-expanded={!collapsed} aria-label={line.trim()} onClick={() => fold.toggle(region.key)}>
              {collapsed ? <ChevronRight aria-hidden="true" /> : <ChevronDown aria-hidden="true" />}
            </button>
          )}
        </span>
        {block === undefined ? (
          content
        ) : (
          <button type="button" className="vlx-raw-locate" title={blockTooltip(result.diagnostics, block, t)} onClick={() => onLocateBlock(block)}>
            {content}
          </button>
        )}
        {collapsed && (
          <button type="button" className="vlx-raw-more" onClick={() => fold.toggle(region.key)}>
            ⋯{region.kind === "xml" ? ` ${lines[region.end].trim()}` : ""}
          </button>
        )}
      </div>
    );
  };

  return (
    <WindowedList
      className="vlx-raw-output"
      items={shown}
      itemKey={(index) => String(index)}
      estimateSize={() => 18}
      overscan={20}
      renderItem={(index) => row(index)}
    />
  );
}
