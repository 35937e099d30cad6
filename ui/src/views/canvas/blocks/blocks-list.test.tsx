// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import type { ArtifactSummary } from "../../../bindings";
import type { BodyBlock } from "../../../blocks/body-block";
import { useLanguageStore } from "../../../catalogue/language-store";
import { TooltipProvider } from "../../../components/ui/tooltip";
import { createQueryClient } from "../../../query/client";
import { fakeCore } from "../../../testing/fake-core";
import { summary } from "../../../testing/summaries";
import { BlocksList } from "./blocks-list";
import type { BlocksListProps } from "./blocks-list-props";

// The ids each frame's drag handle and each drop target were drawn with, in order.
const drawn = vi.hoisted(() => ({ draggables: [] as string[], targets: [] as string[] }));
vi.mock("@dnd-kit/core", async (importOriginal) =>
  (await import("../../../testing/counted-drag")).countedDragLibrary(await importOriginal(), drawn),
);

const text = (id: number, content: string, linkedToPrev = false): BodyBlock => ({ id, type: "rich_text", content, slug: "", input: "", linkedToPrev, optional: false });
const CONTEXT_ONLY = ["context" as const];
const ref = (id: number, slug: string): BodyBlock => ({ ...text(id, ""), type: "content_ref", slug });

beforeEach(() => {
  useLanguageStore.setState({ language: "en" });
  const core = fakeCore();
  core.answer("load", () => ({ text: "---\nslug: c\ntype: xml\n---\n\n<a>x</a>\n", mtimeMs: 1 }));
  core.answer("segment_content", () => [{ emitted: true, text: "<a>x</a>" }]);
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function show(props: Partial<BlocksListProps>) {
  const callbacks = {
    onReorder: vi.fn(), onInsert: vi.fn(), onMoveByOne: vi.fn(), onDelete: vi.fn(), onToggleLink: vi.fn(), onUnchain: vi.fn(),
    onEditText: vi.fn(), onInlineContext: vi.fn(), onSetTarget: vi.fn(), onSetInput: vi.fn(), onDetach: vi.fn(), onExpandList: vi.fn(),
    onActivate: vi.fn(), onToggleOptional: vi.fn(),
  };
  const client = createQueryClient();
  const contentSummaries = [summary({ kind: "content", slug: "c" })];
  const promptSummaries: ArtifactSummary[] = [];
  const brokenIndexes = new Set<number>();
  const view = (next: Partial<BlocksListProps>) => (
    <QueryClientProvider client={client}>
      <TooltipProvider>
        <BlocksList
          blocks={[]}
          contentSummaries={contentSummaries}
          promptSummaries={promptSummaries}
          contextFilter={null}
          brokenIndexes={brokenIndexes}
          justAddedId={null}
          namespaces={CONTEXT_ONLY}
          {...callbacks}
          {...next}
        />
      </TooltipProvider>
    </QueryClientProvider>
  );
  const rendered = render(view(props));
  return { ...callbacks, rerender: (next: Partial<BlocksListProps>) => rendered.rerender(view({ ...props, ...next })) };
}

describe("blocks list", () => {
  it("offers no editing in read-only", () => {
    show({ blocks: [text(1, "A"), ref(2, "c"), text(3, "", true)], readOnly: true });
    for (const name of [/Reorder block/, /Delete block/, "Block options", "Insert block here", "Unchain all", "Detach", "Add block"]) {
      expect(screen.queryAllByRole("button", { name })).toEqual([]);
    }
    expect(screen.getAllByRole("textbox").every((area) => (area as HTMLTextAreaElement).readOnly)).toBe(true);
    expect((screen.getByRole("button", { name: "c" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("offers the options, handles and insert buttons when editable", () => {
    show({ blocks: [text(1, "A"), text(2, "B")] });
    expect(screen.getAllByRole("button", { name: /Reorder block/ })).toHaveLength(2);
    expect(screen.getAllByRole("button", { name: "Block options" })).toHaveLength(2);
    expect(screen.getAllByRole("button", { name: "Insert block here" })).toHaveLength(2);
    expect(screen.getAllByRole("button", { name: "Link to previous block" })).toHaveLength(1);
  });

  it("inserts a text block below with Ctrl+Enter and above with Ctrl+Shift+Enter, and moves with Ctrl+arrows", () => {
    const callbacks = show({ blocks: [text(1, "A"), text(2, "B")] });
    const second = screen.getAllByRole("textbox")[1];
    fireEvent.keyDown(second, { key: "Enter", ctrlKey: true });
    expect(callbacks.onInsert).toHaveBeenLastCalledWith("rich_text", 2);
    fireEvent.keyDown(second, { key: "Enter", ctrlKey: true, shiftKey: true });
    expect(callbacks.onInsert).toHaveBeenLastCalledWith("rich_text", 1);
    fireEvent.keyDown(second, { key: "ArrowUp", ctrlKey: true });
    expect(callbacks.onMoveByOne).toHaveBeenLastCalledWith(1, -1);
  });

  it("marks broken blocks and shows a collapsed chain as one dot per member", () => {
    show({ blocks: [text(1, "A"), text(2, "B", true), ref(3, "c"), text(4, "D", true)], brokenIndexes: new Set([0]) });
    const frames = document.querySelectorAll("[data-block-position]");
    expect([...frames].map((frame) => frame.hasAttribute("data-broken"))).toEqual([true, false, false, false]);
    const groups = document.querySelectorAll(".vlx-chain-group");
    expect(groups).toHaveLength(2);
    fireEvent.click(within(groups[1] as HTMLElement).getByRole("button", { name: "Collapse chain" }));
    expect(groups[1].querySelectorAll("[data-chain-dot]")).toHaveLength(2);
    expect(groups[1].textContent).toContain("Content · Text");
    expect(groups[1].querySelectorAll("[data-block-position]")).toHaveLength(0);
    fireEvent.click(groups[1].querySelector(".vlx-chain-collapsed")!);
    expect(groups[1].querySelectorAll("[data-block-position]")).toHaveLength(2);
  });

  it("shows a reference's description, lines and tags, and a failed load as a failure that cannot be detached", async () => {
    show({ blocks: [ref(1, "c")], contentSummaries: [summary({ kind: "content", slug: "c" }, { description: "The c content" })] });
    expect(await screen.findByText("1 line")).toBeTruthy();
    expect(screen.getByText("The c content")).toBeTruthy();
    expect(screen.getByText("<a>")).toBeTruthy();
    cleanup();
    // A simple content embeds its whole body, as the render does.
    const simple = fakeCore();
    simple.answer("load", () => ({ text: "---\nslug: c\n---\n\nFirst line.\nSecond <b>line</b>.\n", mtimeMs: 1 }));
    simple.answer("segment_content", () => []);
    show({ blocks: [ref(1, "c")], contentSummaries: [summary({ kind: "content", slug: "c" })] });
    expect(await screen.findByText("2 lines")).toBeTruthy();
    expect(simple.calls("segment_content")).toHaveLength(0);
    cleanup();
    const core = fakeCore();
    core.answer("load", () => Promise.reject({ kind: "not_found" }));
    show({ blocks: [ref(1, "c")] });
    expect(await screen.findByText("Check the current state and try again.")).toBeTruthy();
    expect((screen.getByRole("button", { name: "Detach" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("offers visibility rules over the declared toggles and keeps a rule whose toggle is gone", () => {
    const onSetVisibleWhen = vi.fn();
    const toggle = { id: 1, name: "strict", type: "boolean" as const, required: false, config: { type: "boolean" as const, default: false } };
    show({ blocks: [text(1, "A"), { ...text(2, "B"), visibleWhen: { input: "gone", equals: false } }], inputs: [toggle], onSetVisibleWhen });
    fireEvent.click(screen.getAllByRole("button", { name: "Block options" })[1]);
    const select = screen.getByRole("combobox");
    expect([...select.querySelectorAll("option")].map((option) => option.textContent)).toEqual([
      "Always shown", "gone = Off (missing)", "strict = On", "strict = Off",
    ]);
    fireEvent.change(select, { target: { value: "strict:true" } });
    expect(onSetVisibleWhen).toHaveBeenLastCalledWith(1, { input: "strict", equals: true });
    fireEvent.change(select, { target: { value: "" } });
    expect(onSetVisibleWhen).toHaveBeenLastCalledWith(1, null);
    expect(screen.getByRole("switch", { name: "Chained to previous" })).toBeTruthy();
  });

  it("draws a long body in slices, each frame once and no drop target before a drag, and a text change redraws its frame alone", async () => {
    vi.useFakeTimers();
    try {
      const blocks = Array.from({ length: 60 }, (_, at) => (at % 10 === 5 ? ref(at + 1, "c") : text(at + 1, `Block ${at}`, at % 4 === 1)));
      drawn.draggables.length = 0;
      drawn.targets.length = 0;
      const { rerender } = show({ blocks });
      for (let task = 0; task < 50 && vi.getTimerCount() > 0; task += 1) await act(() => vi.advanceTimersToNextTimerAsync());
      const frames = [...document.querySelectorAll("[data-block-id]")].map((frame) => Number(frame.getAttribute("data-block-id")));
      expect(frames).toEqual(blocks.map((block) => block.id));
      expect(screen.getAllByRole<HTMLTextAreaElement>("textbox").map((area) => area.value)).toEqual(blocks.filter((block) => block.type === "rich_text").map((block) => block.content));
      expect(document.querySelectorAll("[data-gap]")).toHaveLength(blocks.length + 1);
      const times = new Map<string, number>();
      for (const id of drawn.draggables) times.set(id, (times.get(id) ?? 0) + 1);
      expect([...times.values()].every((count) => count === 1)).toBe(true);
      expect(times.size).toBe(blocks.length);
      expect(drawn.targets).toEqual([]);

      drawn.draggables.length = 0;
      const typed = blocks.map((block) => (block.id === 34 ? { ...block, content: "Block 33, typed" } : block));
      rerender({ blocks: typed });
      expect(drawn.draggables).toEqual(["block-34"]);
      expect(screen.getAllByRole<HTMLTextAreaElement>("textbox").map((area) => area.value)).toContain("Block 33, typed");
      expect(drawn.targets).toEqual([]);
    } finally {
      vi.useRealTimers();
    }
  });

  it("warns of an empty body and offers to add the first block", () => {
    const callbacks = show({ blocks: [] });
    expect(screen.getByText("Body is empty. Add a block.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Add block" }));
    fireEvent.keyDown(screen.getByRole("listbox"), { key: "2" });
    expect(callbacks.onInsert).toHaveBeenCalledWith("content_ref", 0);
  });
});
