// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, render, screen, waitFor } from "@testing-library/react";
import Markdown, { defaultUrlTransform } from "react-markdown";
import { useLanguageStore } from "../catalogue/language-store";
import { translatorFor } from "../catalogue/translate";
import type { FoldState } from "../folding/use-fold-state";
import { parseMarkdown } from "../markdown/markdown-parser";
import { fakeCore } from "../testing/fake-core";
import { holdSlices } from "../testing/held-slices";
import type { PreviewRequest } from "./preview-protocol";

vi.mock("../markdown/markdown-parser", async (importOriginal) => {
  const actual = await importOriginal<typeof import("../markdown/markdown-parser")>();
  return { ...actual, parseMarkdown: vi.fn(actual.parseMarkdown) };
});

// A worker on this thread: the real reply, each way through a structured clone as a
// real worker's messages go, a task later.
class ThreadWorker {
  static requests: PreviewRequest[] = [];
  static failing = false;
  onmessage: ((event: MessageEvent) => void) | null = null;
  onerror: ((event: Event) => void) | null = null;
  constructor() {
    if (ThreadWorker.failing) setTimeout(() => this.onerror?.(new Event("error")), 0);
  }
  postMessage(request: PreviewRequest): void {
    ThreadWorker.requests.push(request);
    if (ThreadWorker.failing) return;
    setTimeout(async () => {
      const { replyTo } = await import("./preview-protocol");
      this.onmessage?.(new MessageEvent("message", { data: structuredClone(replyTo(structuredClone(request))) }));
    }, 0);
  }
  terminate(): void {}
}

beforeEach(() => {
  fakeCore();
  useLanguageStore.setState({ language: "en" });
  ThreadWorker.requests = [];
  ThreadWorker.failing = false;
  // Each test starts without a worker and with no parse kept.
  vi.resetModules();
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  vi.mocked(parseMarkdown).mockClear();
});

const SAMPLE = [
  "# Title",
  "",
  "Intro with **bold**, _em_, `code`, a [link](https://x.test/a), a [bad one](javascript:x()) and <b>raw</b>.",
  "",
  "## Setup",
  "",
  "- one",
  "- two",
  "  - nested",
  "",
  "1. first",
  "2. second",
  "",
  "> quoted",
  "",
  "| a | b |",
  "|:--|--:|",
  "| 1 | 2 |",
  "",
  "```",
  "plain code",
  "```",
  "",
  "<rules>",
  "",
  "### Inside",
  "",
  "text",
  "",
  "</rules>",
  "",
  "<div>raw</div>",
  "",
  "![img](https://x.test/i.png)",
  "",
  "## Setup",
  "",
  "!run this",
  "",
  "Use $ARGUMENTS here.",
  "",
  "---",
  "",
  "# Setup",
  "",
].join("\n");

// Long enough for the worker: shorter texts are parsed on the page's thread.
const REPEATED = SAMPLE.repeat(40);

// A long body's parse, on this thread or the worker's; a loaded machine runs it slowly.
// Its slices are drawn by the test (`slices`), a task each no longer.
const PARSED = { timeout: 60_000 };

// A body long enough to take many slices.
const LONG = Array.from({ length: 120 }, (_, section) =>
  [`## Part ${section}`, "", ...Array.from({ length: 20 }, (_, line) => `Line ${line} with **bold**, \`code\` and a [link](https://x.test/${section}/${line}).`), "", "<rules>", "", `Rule ${section}.`, "", "</rules>", ""].join("\n"),
).join("\n");

// The modules afresh after a reset, in English as the page the test draws, with the
// slices held for the test to draw.
async function modules() {
  (await import("../catalogue/language-store")).useLanguageStore.setState({ language: "en" });
  const slices = holdSlices((await import("../components/ui/use-drawn-in-slices")).setSliceScheduler);
  return { preview: await import("./markdown-preview"), pipeline: await import("./pipeline"), folds: await import("../folding/fold-keys"), slices };
}

type Modules = Awaited<ReturnType<typeof modules>>;

const english = translatorFor("en");
const BADGES = { bash: english("canvas.runtimeBash"), userInput: english("canvas.runtimeUserInput") };

function foldWith(collapsed: string[]): FoldState {
  const noop = () => {};
  return { collapsed: new Set(collapsed), toggle: noop, expand: noop, collapseAll: noop, expandAll: noop, foldableCount: 0, allCollapsed: false };
}

// The preview as the markdown renderer draws the whole tree in one go.
function reference({ preview, pipeline }: Modules, markdown: string, badges: typeof BADGES | null, fold: FoldState | null): string {
  const { container } = render(
    <preview.PreviewScope fold={fold} enriched={false} foldKeyPrefix="">
      <Markdown remarkPlugins={pipeline.previewPlugins({ commandBadges: badges })} urlTransform={defaultUrlTransform} components={preview.PREVIEW_COMPONENTS}>
        {markdown}
      </Markdown>
    </preview.PreviewScope>,
  );
  const html = container.innerHTML;
  cleanup();
  return html;
}

describe("the preview's source", () => {
  it.each([
    ["a bit of everything", REPEATED, null],
    ["a command's decorations", REPEATED, BADGES],
    ["a long body", LONG, null],
  ] as const)("draws %s as the markdown renderer would, inline and from the worker", async (_name, markdown, badges) => {
    const inline = await modules();
    const fold = foldWith(inline.folds.previewFoldKeys(markdown).filter((_key, index) => index % 3 === 1));
    const expected = reference(inline, markdown, badges, fold);
    const draw = (found: Modules) => render(<found.preview.MarkdownPreview markdown={markdown} foldState={fold} commandDecorations={badges !== null} />).container;

    const here = draw(inline);
    await inline.slices.drawnUntil(() => expect(here.innerHTML).toBe(expected), PARSED);
    cleanup();

    vi.resetModules();
    vi.stubGlobal("Worker", ThreadWorker);
    const fresh = await modules();
    const there = draw(fresh);
    expect(there.querySelector(".vlx-markdown-preview")!.childNodes).toHaveLength(0);
    await fresh.slices.drawnUntil(() => expect(there.innerHTML).toBe(expected), PARSED);
    expect(ThreadWorker.requests.map((request) => request.want)).toEqual(["layout"]);
  }, 150_000);

  it("draws a long body a slice at a time, and an edit draws only the blocks it changed", async () => {
    const { preview, slices } = await modules();
    const paragraphs = (container: HTMLElement) => container.querySelectorAll("p").length;
    const { container, rerender } = render(<preview.MarkdownPreview markdown={LONG} />);
    const first = paragraphs(container);
    expect(first).toBeGreaterThan(0);
    expect(first).toBeLessThan(240);
    await slices.drawAll();
    expect(paragraphs(container)).toBe(240);
    const opening = container.querySelector("p")!;
    const edited = LONG.replace("Rule 119.", "Rule 119, changed.");
    rerender(<preview.MarkdownPreview markdown={edited} />);
    await slices.drawnUntil(() => expect(container.textContent).toContain("Rule 119, changed."), PARSED);
    expect(paragraphs(container)).toBe(240);
    expect(container.querySelector("p")).toBe(opening);
  }, 150_000);

  it.each([
    ["the preview first", false],
    ["the fold keys first", true],
  ])("parses a long text once for the preview and its fold keys: %s", async (_name, keysFirst) => {
    vi.stubGlobal("Worker", ThreadWorker);
    const { preview, slices } = await modules();
    const { useFoldState } = await import("../folding/use-fold-state");
    const { parseMarkdown: parsed } = await import("../markdown/markdown-parser");
    function Folded({ drawn }: { drawn: boolean }) {
      const fold = useFoldState(LONG);
      return (
        <>
          <output>{fold.foldableCount}</output>
          {drawn && <preview.MarkdownPreview markdown={LONG} foldState={fold} />}
        </>
      );
    }
    const { rerender } = render(<Folded drawn={!keysFirst} />);
    await waitFor(() => expect(screen.getByRole("status").textContent).toBe("240"), PARSED);
    rerender(<Folded drawn />);
    await slices.drawnUntil(() => expect(document.querySelectorAll("section[data-fold-key]")).toHaveLength(240), PARSED);
    expect(vi.mocked(parsed).mock.calls.filter(([text]) => text === LONG)).toHaveLength(1);
    // This worker shares the page's modules, so the parse the keys kept may be drawn here.
    expect(ThreadWorker.requests[0].want).toBe(keysFirst ? "keys" : "layout");
  }, 150_000);

  it("leaves the preview to this thread when the worker cannot start", async () => {
    const expected = reference(await modules(), REPEATED, null, null);
    vi.resetModules();
    ThreadWorker.failing = true;
    vi.stubGlobal("Worker", ThreadWorker);
    const { preview, slices } = await modules();
    const { container } = render(<preview.MarkdownPreview markdown={REPEATED} foldHeadings={false} />);
    await slices.drawnUntil(() => expect(container.innerHTML).toBe(expected), PARSED);
    expect(ThreadWorker.requests).toHaveLength(1);
  });
});
