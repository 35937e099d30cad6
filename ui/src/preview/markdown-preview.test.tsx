// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useLanguageStore } from "../catalogue/language-store";
import { previewFoldKeys } from "../folding/fold-keys";
import { useFoldState } from "../folding/use-fold-state";
import { fakeCore, type FakeCore } from "../testing/fake-core";
import { highlightLanguage, loadCodeHighlighter, codeTokens, LINE_TIME_LIMIT_MS, tokensWithinLimit } from "./highlighters";
import { MarkdownPreview, type MarkdownPreviewProps } from "./markdown-preview";

let core: FakeCore;

beforeEach(() => {
  core = fakeCore();
  useLanguageStore.setState({ language: "en" });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

function Folded(props: Omit<MarkdownPreviewProps, "foldState">) {
  const fold = useFoldState(props.markdown);
  return (
    <>
      <button type="button" onClick={fold.collapseAll} data-foldable={fold.foldableCount}>collapse all</button>
      <button type="button" onClick={fold.expandAll}>expand all</button>
      <MarkdownPreview {...props} foldState={fold} />
    </>
  );
}

const sectionKeys = (container: HTMLElement) =>
  [...container.querySelectorAll("section[data-fold-key]")].map((section) => section.getAttribute("data-fold-key"));

describe("the preview pipeline", () => {
  it.each([
    ["a setext underline", "Title\n=====\n", (c: HTMLElement) => expect(c.querySelector("h1")).toBeNull()],
    ["raw HTML as text", "Hi <b>there</b> and <script>x()</script>\n", (c: HTMLElement) => {
      expect(c.querySelector("b, script")).toBeNull();
      expect(c.textContent).toContain("<b>there</b>");
    }],
    ["a block of raw HTML as its literal lines", "Before\n\n<div>text</div>\n\n<table><tr>\n<td>x</td></tr></table>\n\nAfter\n", (c: HTMLElement) => {
      expect(c.querySelector(".vlx-markdown-preview div, table")).toBeNull();
      const blocks = [...c.querySelectorAll("p.vlx-raw-html")];
      expect(blocks.map((block) => block.textContent)).toEqual(["<div>text</div>", "<table><tr><td>x</td></tr></table>"]);
      expect(blocks[1].querySelectorAll("br")).toHaveLength(1);
    }],
    ["a self-closing tag", "<br-tag />\n\ntext\n\n</br-tag>\n", (c: HTMLElement) => expect(sectionKeys(c)).toEqual([])],
    ["an element over paragraphs", "<rules>\n\nBe brief.\n\n</rules>\n", (c: HTMLElement) => {
      const section = c.querySelector('section[data-level="xml"]')!;
      expect(section.textContent).toContain("Be brief.");
      expect(section.textContent).toContain("</rules>");
      expect(section.querySelector(".text-preview-xml")?.textContent).toBe("<rules>");
    }],
    ["headings inside an element", "<rules>\n\n# Inner\n\ntext\n\n</rules>\n", (c: HTMLElement) =>
      expect(c.querySelectorAll("section[data-fold-key]")).toHaveLength(1)],
    ["unsafe and relative links", "[a](javascript:alert(1)) [b](data:text/html,x) [c](docs/a.md) [d](mailto:x@y.test)\n", (c: HTMLElement) =>
      expect([...c.querySelectorAll("a")].map((a) => a.getAttribute("href"))).toEqual(["", "", "docs/a.md", "mailto:x@y.test"])],
    ["repeated heading ids", "# Setup\n\n## Setup\n\n# Setup\n", (c: HTMLElement) =>
      expect([...c.querySelectorAll("h1, h2")].map((h) => h.id)).toEqual(["setup", "setup-1", "setup-2"])],
  ])("%s", (_name, markdown, check) => {
    const { container } = render(<Folded markdown={markdown} />);
    check(container);
  });

  it.each([
    ["nested and repeated headings", "# A\n\n## Setup\n\n## Setup\n\n# B\n\n### Deep\n"],
    ["headings around elements", "# Top\n\n<style>\n\n## Inside\n\n</style>\n\n## After\n\n<rules>\n- x\n</rules>\n"],
    ["an element in a block", "<a>\n<b>\nx\n</b>\n</a>\n\n# H\n"],
  ])("every section key is foldable: %s", async (_name, markdown) => {
    const { container } = render(<Folded markdown={markdown} />);
    const keys = sectionKeys(container);
    expect(keys.length).toBeGreaterThan(1);
    const foldable = new Set(previewFoldKeys(markdown));
    for (const key of keys) expect(foldable).toContain(key);
    // The fold state takes its keys once the first frame is painted.
    await waitFor(() => expect(screen.getByText("collapse all").dataset.foldable).toBe(String(foldable.size)));
    fireEvent.click(screen.getByText("collapse all"));
    expect(container.querySelectorAll("[data-collapsed]")).toHaveLength(keys.length);
    fireEvent.click(screen.getByText("expand all"));
    expect(container.querySelectorAll("[data-collapsed]")).toHaveLength(0);
  });

  it("draws the same text the same way twice, from one shared parse that it leaves as it was", () => {
    const markdown = "# Shared\n\n<rules>\n\n## Inside\n\n</rules>\n\n## After $ARGUMENTS\n\n!run\n";
    const keys = previewFoldKeys(markdown);
    const first = render(<MarkdownPreview markdown={markdown} commandDecorations enriched />).container.innerHTML;
    cleanup();
    const second = render(<MarkdownPreview markdown={markdown} commandDecorations enriched />).container.innerHTML;
    expect(second).toBe(first);
    expect(second).toContain("vlx-runtime-badge");
    expect(previewFoldKeys(markdown)).toEqual(keys);
  });

  it("collapses one of two repeated headings alone", () => {
    const { container } = render(<Folded markdown={"# Setup\n\none\n\n# Setup\n\ntwo\n"} />);
    fireEvent.click(container.querySelectorAll(".vlx-fold-chevron")[1]);
    expect(screen.getByText("one").closest("[hidden]")).toBeNull();
    expect(screen.getByText("two").closest("[hidden]")).not.toBeNull();
  });

  it("renders sections plainly without folding", () => {
    const { container } = render(<MarkdownPreview markdown={"# A\n\ntext\n"} foldHeadings={false} />);
    expect(container.querySelector(".vlx-fold-chevron")).toBeNull();
    expect(container.querySelector("section")?.textContent).toContain("text");
  });
});

describe("command decorations", () => {
  it.each([
    ["!git status", "runtime: bash", null],
    ["![logo](logo.png)", null, null],
    ["Review $ARGUMENTS now", "runtime: user input", "$ARGUMENTS"],
  ])("%s", (markdown, badge, chip) => {
    const { container } = render(<MarkdownPreview markdown={markdown} commandDecorations />);
    expect(container.querySelector(".vlx-runtime-badge")?.textContent ?? null).toBe(badge);
    expect(container.querySelector(".vlx-arguments-chip")?.textContent ?? null).toBe(chip);
  });
});

describe("code blocks", () => {
  it.each([
    ["TS", "typescript"],
    ["Sh", "bash"],
    ["golang", "go"],
    ["cobol", null],
  ])("the tag %s names %s", (tag, language) => expect(highlightLanguage(tag)).toBe(language));

  const SAMPLES: Record<string, string> = {
    json: '{"a": 1}', yaml: "a: 1", bash: "echo hi", shellscript: "ls -la", typescript: "const a: number = 1;",
    javascript: "let a = 1;", tsx: "const a = <b />;", jsx: "const a = <b />;", python: "def f(): pass",
    rust: "fn main() {}", markdown: "# Title\n\n**bold** `code`", html: "<p>x</p>", css: "a { color: red; }", diff: "--- a\n+++ b\n@@ -1 +1 @@\n-old\n+new",
    sql: "SELECT 1;", toml: "a = 1", go: "func main() {}", xml: '<a b="c"/>',
  };
  it("highlights a sample of every grammar", async () => {
    for (const [language, sample] of Object.entries(SAMPLES)) {
      const grammar = highlightLanguage(language)!;
      const highlighter = await loadCodeHighlighter(grammar);
      const colours = new Set(codeTokens(highlighter, sample, grammar).flat().map((token) => token.color));
      expect(colours.size, language).toBeGreaterThan(1);
    }
  });

  it("tokenizes again when a run took the line limit, and only then", () => {
    const cut = [[{ content: "const a = 1;", offset: 0, color: "#f00" }]];
    const whole = [[{ content: "const", offset: 0, color: "#f00" }, { content: " a = 1;", offset: 5, color: "#fff" }]];
    for (const [took, runs] of [[LINE_TIME_LIMIT_MS - 1, 1], [LINE_TIME_LIMIT_MS, 2]] as const) {
      let clock = 0;
      let calls = 0;
      const tokens = tokensWithinLimit(
        () => {
          calls += 1;
          clock += took;
          return calls === 1 ? cut : whole;
        },
        () => clock,
      );
      expect(calls, `a run of ${took} ms`).toBe(runs);
      expect(tokens).toBe(runs === 1 ? cut : whole);
    }
  });

  it("shows tagged code coloured, an unknown tag and plain rendering plain", async () => {
    const markdown = "```TS\nconst a = 1;\n```\n\n```cobol\nMOVE A\n```\n";
    const { container, rerender } = render(<MarkdownPreview markdown={markdown} enriched />);
    await waitFor(() => expect(container.querySelector('[data-language="typescript"] span[style]')).not.toBeNull());
    expect(container.querySelectorAll(".vlx-plain-code")).toHaveLength(1);
    rerender(<MarkdownPreview markdown={markdown} />);
    expect(container.querySelectorAll(".vlx-plain-code")).toHaveLength(2);
  });
});

describe("links", () => {
  it("opens a web address through the core and falls back to a window on refusal", async () => {
    const open = vi.spyOn(window, "open").mockImplementation(() => null);
    core.answer("open_url", (args) => {
      if (String(args.url).includes("refused")) throw "refused";
      return null;
    });
    render(<MarkdownPreview markdown={"[ok](HTTPS://x.test) [no](https://refused.test)"} />);
    fireEvent.click(screen.getByText("ok"));
    await waitFor(() => expect(core.calls("open_url")).toHaveLength(1));
    expect(core.calls("open_url")[0].args.url).toBe("HTTPS://x.test");
    fireEvent.click(screen.getByText("no"));
    await waitFor(() => expect(open).toHaveBeenCalledWith("https://refused.test", "_blank", "noopener,noreferrer"));
    expect(open).toHaveBeenCalledTimes(1);
  });

  it("expands the sections around a '#' target before scrolling to it", async () => {
    // jsdom has no CSS.escape; the window's engine has.
    vi.stubGlobal("CSS", { escape: (text: string) => text.replace(/[^\w-]/g, "\\$&") });
    const scroll = vi.fn();
    Element.prototype.scrollIntoView = scroll;
    const markdown = "[go](#deep)\n\n# Outer\n\n## Deep\n\ntext\n";
    const { container } = render(<Folded markdown={markdown} />);
    await act(() => new Promise((resolve) => setTimeout(resolve, 250)));
    fireEvent.click(screen.getByText("collapse all"));
    expect(container.querySelector("#deep")!.closest("[hidden]")).not.toBeNull();
    fireEvent.click(screen.getByText("go"));
    expect(container.querySelector("#deep")!.closest("[hidden]")).toBeNull();
    await waitFor(() => expect(scroll).toHaveBeenCalled());
  });
});
