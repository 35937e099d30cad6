// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import type { DiagnosticDto, RenderOutputDto } from "../../../bindings";
import { useLanguageStore } from "../../../catalogue/language-store";
import { translatorFor } from "../../../catalogue/translate";
import type { FoldState } from "../../../folding/use-fold-state";
import { sizeWindowedLists } from "../../../testing/windowed-sizes";
import { diagnosticText } from "./diagnostic-text";
import { linePieces, RawOutputView, rawRegions, shownLines } from "./raw-output-view";

const t = translatorFor("en");
const diagnostic = (kind: DiagnosticDto["kind"], fields: Partial<DiagnosticDto> = {}): DiagnosticDto => ({
  kind, severity: "error", slug: null, input: null, key: null, found: null, limit: null, cycle_path: null, block_index: null, ...fields,
});

describe("diagnostic texts", () => {
  it.each([
    ["broken_content_ref", { slug: "rules" }, 'content_ref "rules" not found'],
    ["broken_prompt_ref", { slug: "p" }, 'prompt_ref "p" not found'],
    ["broken_input_ref", { input: "topic" }, 'input_ref "topic" not declared'],
    ["unresolved_input", { input: "topic" }, 'input "topic" has no value'],
    ["unresolved_context_key", { key: "company" }, 'context key "company" has no value'],
    ["context_key_wrong_kind", { key: "docs", found: "list" }, 'context key "docs" is a list, expected a scalar'],
    ["embedding_cycle", { cycle_path: ["a", "b", "a"] }, "embedding cycle: a → b → a"],
    ["depth_exceeded", { limit: 16 }, "embedding depth exceeded (16 hops)"],
    ["embedded_content_empty", { slug: "notes" }, 'embedded content "notes" has no top-level XML'],
    ["broken_content_ref", {}, 'content_ref "" not found'],
    ["context_key_wrong_kind", {}, 'context key "" is a , expected a scalar'],
    ["embedding_cycle", {}, "embedding cycle: "],
    ["depth_exceeded", {}, "embedding depth exceeded (0 hops)"],
  ] as const)("%s with %o", (kind, fields, expected) => {
    expect(diagnosticText(diagnostic(kind, fields as Partial<DiagnosticDto>), t)).toBe(expected);
  });
});

describe("the raw lines", () => {
  it("fold XML elements and heading sections, a collapsed one showing its first line", () => {
    const lines = ["# Title", "<rules>", "- a", "</rules>", "", "## Next", "text"];
    const regions = rawRegions(lines);
    expect(regions.map(({ start, end, kind }) => [start, end, kind])).toEqual([[1, 3, "xml"], [0, 6, "heading"], [5, 6, "heading"]]);
    const xml = regions[0].key;
    expect(shownLines(lines.length, regions, new Set([xml]))).toEqual([0, 1, 4, 5, 6]);
    expect(shownLines(lines.length, regions, new Set(regions.map((region) => region.key)))).toEqual([0]);
  });

  it.each([
    ["[!] missing <x> here", [["[!] missing <x> here", "destructive"]]],
    ["a <tag attr=1> and {{context.key}}", [["a ", undefined], ["<tag attr=1>", "xml"], [" and ", undefined], ["{{context.key}}", "warning"]]],
    ["", [[" ", undefined]]],
  ])("colour %j", (line, pieces) => {
    expect(linePieces(line).map((piece) => [piece.text, piece.tone])).toEqual(pieces);
  });
});

function foldOf(collapsed: string[] = []): FoldState {
  return { collapsed: new Set(collapsed), toggle: vi.fn(), expand: vi.fn(), collapseAll: vi.fn(), expandAll: vi.fn(), foldableCount: 0, allCollapsed: false };
}

describe("RawOutputView", () => {
  let restore: () => void;
  beforeEach(() => {
    useLanguageStore.setState({ language: "en" });
    restore = sizeWindowedLists(600, 18);
  });
  afterEach(() => {
    cleanup();
    restore();
  });

  it.each([
    [{ result: undefined, loading: true, error: null }, "Resolving…"],
    [{ result: undefined, loading: false, error: null }, "No preview yet."],
    [{ result: undefined, loading: false, error: "rendered output is too large" }, "Preview unavailable: rendered output is too large"],
    [{ result: { text: "", spans: [], diagnostics: [] }, loading: false, error: null }, "No content yet."],
  ])("shows %o as its message", (state, message) => {
    render(<RawOutputView {...state} onLocateBlock={() => {}} fold={foldOf()} />);
    expect(screen.getByText(message)).toBeTruthy();
  });

  it("makes a line of a block with an error a button to the block; a collapsed region ends in ⋯", () => {
    const result: RenderOutputDto = {
      text: "# Head\nintro\n<rules>\n- a\n</rules>\n[!] content_ref \"ghost\" not found",
      spans: [{ blockIndex: 0, startLine: 0, endLine: 2 }, { blockIndex: 1, startLine: 2, endLine: 5 }, { blockIndex: 2, startLine: 5, endLine: 6 }],
      diagnostics: [diagnostic("broken_content_ref", { slug: "ghost", block_index: 2 }), diagnostic("unresolved_context_key", { key: "k", severity: "warning", block_index: 0 })],
    };
    const xml = rawRegions(result.text.split("\n")).find((region) => region.kind === "xml")!;
    const onLocate = vi.fn();
    const fold = foldOf([xml.key]);
    render(<RawOutputView result={result} loading={false} error={null} onLocateBlock={onLocate} fold={fold} />);
    const line = screen.getByTitle(/Go to block 3$/);
    expect(line.getAttribute("title")).toBe('content_ref "ghost" not found\nGo to block 3');
    fireEvent.click(line);
    expect(onLocate).toHaveBeenCalledWith(2);
    // Only errors make buttons: the warning's block stays text.
    expect(screen.queryByTitle(/Go to block 1/)).toBeNull();
    expect(screen.queryByText("- a")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "⋯ </rules>" }));
    expect(fold.toggle).toHaveBeenCalledWith(xml.key);
    expect(document.querySelector("[data-heading]")?.textContent).toBe("# Head");
  });
});
