import { beforeEach, describe, expect, it, vi } from "vitest";
import { toast } from "sonner";
import type { BodyBlock } from "../../../blocks/body-block";
import { reinsertToken, removeToken } from "../../../blocks/history-steps";
import { textBlock } from "../../../blocks/prompt-body";
import { translatorFor } from "../../../catalogue/translate";
import { useUndoStore } from "../../../stores/undo";
import { createBlockOperations } from "./block-operations";

const t = translatorFor("en");
const text = (id: number, content: string, linked = false): BodyBlock => ({ ...textBlock(id, content), linkedToPrev: linked });
const ref = (id: number, slug: string, linked = false): BodyBlock => ({ ...textBlock(id, ""), type: "content_ref", slug, linkedToPrev: linked });

// An editor's state as the operations see it, recording into the page's history.
function host(initial: BodyBlock[], reveals = false) {
  let blocks = initial;
  let id = 100;
  const added: number[] = [];
  const operations = createBlockOperations({
    blocks: () => blocks,
    commit: (next) => void (blocks = next),
    nextId: () => ++id,
    t: () => t,
    record: (entry) => useUndoStore.getState().record(entry),
    added: (block) => added.push(block.id),
    refused: ["input_ref"],
    reveals,
  });
  const type = (blockId: number, content: string) => void (blocks = blocks.map((block) => (block.id === blockId ? { ...block, content } : block)));
  return { operations, blocks: () => blocks, type, added, labels: () => useUndoStore.getState().past.map((entry) => entry.label) };
}

const summary = (blocks: readonly BodyBlock[]) => blocks.map((block) => `${block.id}:${block.type === "rich_text" ? block.content : block.slug}${block.linkedToPrev ? "+" : ""}`);
const undo = () => useUndoStore.getState().undo();
const redo = () => useUndoStore.getState().redo();

beforeEach(() => {
  useUndoStore.setState({ past: [], future: [], onExecuted: null });
  vi.spyOn(toast, "success").mockImplementation(() => 0);
});

describe("block operations", () => {
  it.each([
    ["a move past the end", (h: ReturnType<typeof host>) => h.operations.onMoveByOne(1, 1)],
    ["a drop where the block is", (h: ReturnType<typeof host>) => h.operations.onReorder(0, 0)],
    ["a link at the first block", (h: ReturnType<typeof host>) => h.operations.onToggleLink(0)],
    ["a target on a text block", (h: ReturnType<typeof host>) => h.operations.onSetTarget(0, "x")],
    ["a detach of a text block", (h: ReturnType<typeof host>) => h.operations.onDetach(0, "x")],
    ["an inlining that changes nothing", (h: ReturnType<typeof host>) => h.operations.onInlineContext(0, "A")],
    ["an input block in a prompt", (h: ReturnType<typeof host>) => h.operations.onInsert("input_ref", 1)],
    ["a delete outside the list", (h: ReturnType<typeof host>) => h.operations.onDelete(7)],
  ])("record nothing for a no-op: %s", (_name, run) => {
    const h = host([text(1, "A"), ref(2, "rules")]);
    const before = h.blocks();
    run(h);
    expect(summary(h.blocks())).toEqual(summary(before));
    expect(h.labels()).toEqual([]);
  });

  it.each([
    ["delete", (h: ReturnType<typeof host>) => h.operations.onDelete(1), "block deletion"],
    ["drop", (h: ReturnType<typeof host>) => h.operations.onReorder(0, 3), "block moved"],
    ["move by one", (h: ReturnType<typeof host>) => h.operations.onMoveByOne(1, -1), "block moved"],
    ["link", (h: ReturnType<typeof host>) => h.operations.onToggleLink(2), "block link"],
    ["unlink", (h: ReturnType<typeof host>) => h.operations.onToggleLink(1), "block unlink"],
    ["unchain", (h: ReturnType<typeof host>) => h.operations.onUnchain(0), "group unlink"],
    ["target", (h: ReturnType<typeof host>) => h.operations.onSetTarget(2, "other"), "target change"],
    ["detach", (h: ReturnType<typeof host>) => h.operations.onDetach(2, "<rules/>"), "reference converted to text"],
    ["inline", (h: ReturnType<typeof host>) => h.operations.onInlineContext(0, "Acme"), "context values inlined"],
    ["expand", (h: ReturnType<typeof host>) => h.operations.onExpandList(2, ["a", "b"]), "list reference expanded"],
    ["insert", (h: ReturnType<typeof host>) => h.operations.onInsert("rich_text", 0), "block added"],
    ["token", (h: ReturnType<typeof host>) => h.operations.onInsertToken(0, { before: "A", after: "A{{context.x}}", token: "{{context.x}}", pos: 1 }), "insertion of {{context.x}}"],
  ])("label %s", (_name, run, label) => {
    const h = host([text(1, "A"), text(2, "B", true), ref(3, "rules")]);
    run(h);
    expect(h.labels()).toEqual([label]);
  });

  it.each([
    ["inside a chain joins it", 1, true],
    ["at the start never does", 0, false],
    ["after a chain does not", 2, false],
    ["at the end never does", 3, false],
  ])("a new block %s", (_name, position, linked) => {
    const h = host([text(1, "A"), text(2, "B", true), text(3, "C")]);
    h.operations.onInsert("content_ref", position);
    const block = h.blocks()[position];
    expect(block).toMatchObject({ type: "content_ref", slug: "", linkedToPrev: linked });
    expect(h.added).toEqual([block.id]);
  });
});

describe("a flow's entries", () => {
  it("carry the body zone and the selectors of the blocks they touch", () => {
    const h = host([text(1, "A"), text(2, "B", true), text(3, "C", true), text(4, "D")], true);
    h.operations.onUnchain(1);
    h.operations.onDelete(3);
    expect(useUndoStore.getState().past.map(({ zone, reveal }) => ({ zone, reveal }))).toEqual([
      { zone: "body", reveal: ['[data-block-id="1"]', '[data-block-id="2"]', '[data-block-id="3"]'] },
      { zone: "body", reveal: ['[data-block-id="4"]'] },
    ]);
  });
});

describe("undo of an operation keeps what was typed since", () => {
  it("a deletion undone after typing elsewhere keeps the typing, also after redo", () => {
    const h = host([text(1, "A"), text(2, "B"), text(3, "C")]);
    h.operations.onDelete(1);
    h.type(3, "C typed");
    undo();
    expect(summary(h.blocks())).toEqual(["1:A", "2:B", "3:C typed"]);
    h.type(2, "B typed");
    redo();
    expect(summary(h.blocks())).toEqual(["1:A", "3:C typed"]);
    undo();
    expect(summary(h.blocks())).toEqual(["1:A", "2:B typed", "3:C typed"]);
  });

  it("an insertion undone and redone keeps its text", () => {
    const h = host([text(1, "A")]);
    h.operations.onInsert("rich_text", 1);
    const id = h.blocks()[1].id;
    h.type(id, "new words");
    undo();
    expect(summary(h.blocks())).toEqual(["1:A"]);
    redo();
    expect(summary(h.blocks())).toEqual(["1:A", `${id}:new words`]);
  });

  it("a drop's undo restores the order and the links exactly", () => {
    const h = host([text(1, "A"), text(2, "B", true), text(3, "X"), text(4, "C")]);
    h.operations.onReorder(1, 0);
    expect(summary(h.blocks())).toEqual(["2:B", "1:A+", "3:X", "4:C"]);
    h.type(4, "C!");
    undo();
    expect(summary(h.blocks())).toEqual(["1:A", "2:B+", "3:X", "4:C!"]);
  });

  it("a Detach's undo brings the reference back", () => {
    const h = host([text(1, "A"), ref(2, "rules")]);
    h.operations.onDetach(1, "<style>Be brief.</style>");
    expect(toast.success).toHaveBeenCalledWith("Reference converted to text.");
    h.type(2, "<style>Be brief.</style> and more");
    undo();
    expect(h.blocks()[1]).toMatchObject({ id: 2, type: "content_ref", slug: "rules", content: "" });
    redo();
    expect(h.blocks()[1]).toMatchObject({ type: "rich_text", content: "<style>Be brief.</style>" });
  });
});

describe("the token's steps", () => {
  const token = { token: "{{context.x}}" };
  it.each([
    ["at its position", "Hi {{context.x}} there", "Hi {{context.x}} there", 3, "Hi  there"],
    ["shifted by typing before it", "Hi {{context.x}} there", "Oh, Hi {{context.x}} there", 3, "Oh, Hi  there"],
    ["kept by typing after it", "Hi {{context.x}} there", "Hi {{context.x}} there!", 3, "Hi  there!"],
    ["left alone when the typing touched it", "Hi {{context.x}} there", "Hi {{context.y}} there", 3, "Hi {{context.y}} there"],
  ])("undo %s", (_name, stepText, content, pos, expected) => {
    expect(removeToken(content, stepText, token, pos).content).toBe(expected);
  });

  it.each([
    ["at its position", "Hi  there", "Hi  there", 3, "Hi {{context.x}} there"],
    ["shifted by typing before it", "Hi  there", "So Hi  there", 3, "So Hi {{context.x}} there"],
    ["clamped to a shorter text", "Hi  there", "H", 3, "H{{context.x}}"],
  ])("redo %s", (_name, stepText, content, pos, expected) => {
    expect(reinsertToken(content, stepText, token, pos).content).toBe(expected);
  });

  it("undoes and redoes through the history around typing before it", () => {
    const h = host([text(1, "Hi  there")]);
    h.operations.onInsertToken(0, { before: "Hi  there", after: "Hi {{context.x}} there", token: "{{context.x}}", pos: 3 });
    h.type(1, "Oh, Hi {{context.x}} there");
    undo();
    expect(h.blocks()[0].content).toBe("Oh, Hi  there");
    h.type(1, "Well. Oh, Hi  there");
    redo();
    expect(h.blocks()[0].content).toBe("Well. Oh, Hi {{context.x}} there");
  });
});
