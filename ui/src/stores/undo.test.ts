import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { toast } from "sonner";
import { MAX_ENTRIES, ownsBlockKey, undoWithFeedback, useUndoStore, type UndoEntry } from "./undo";
import { useLanguageStore } from "../catalogue/language-store";

// A counter the entries step, so each test can see which undo ran.
function counter() {
  const state = { value: 0 };
  const entry = (label: string, from: number, to: number, coalesceKey?: string): Omit<UndoEntry, "at"> => ({
    label,
    coalesceKey,
    undo: () => void (state.value = from),
    redo: () => void (state.value = to),
  });
  return { state, entry };
}

beforeEach(() => {
  useUndoStore.setState({ past: [], future: [], onExecuted: null });
  useLanguageStore.setState({ language: "en" });
});
afterEach(() => vi.restoreAllMocks());

describe("record", () => {
  it.each([
    ["51 entries leave the newest 50", () => {
      const { entry } = counter();
      for (let i = 0; i < 51; i++) useUndoStore.getState().record(entry(`step ${i}`, i, i + 1), i * 10_000);
      const past = useUndoStore.getState().past;
      expect(past).toHaveLength(MAX_ENTRIES);
      expect(past[0].label).toBe("step 1");
    }],
    ["a burst of one key within 1,500 ms is one entry that undoes to before the burst", () => {
      const { state, entry } = counter();
      const store = useUndoStore.getState();
      store.record(entry("v1", 0, 1, "pv:topic"), 1_000);
      store.record(entry("v2", 1, 2, "pv:topic"), 1_900);
      store.record(entry("v3", 2, 3, "pv:topic"), 2_800);
      expect(useUndoStore.getState().past).toHaveLength(1);
      expect(useUndoStore.getState().past[0]).toMatchObject({ label: "v3", at: 2_800 });
      useUndoStore.getState().undo();
      expect(state.value).toBe(0);
      useUndoStore.getState().redo();
      expect(state.value).toBe(3);
    }],
    ["1,600 ms after the newest entry the same key makes a new one", () => {
      const { entry } = counter();
      useUndoStore.getState().record(entry("v1", 0, 1, "pv:topic"), 1_000);
      useUndoStore.getState().record(entry("v2", 1, 2, "pv:topic"), 2_600);
      expect(useUndoStore.getState().past).toHaveLength(2);
    }],
    ["two token insertions into one block never merge", () => {
      const { entry } = counter();
      useUndoStore.getState().record(entry("a", 0, 1, "tok:3:1"), 1_000);
      useUndoStore.getState().record(entry("b", 1, 2, "tok:3:2"), 1_010);
      expect(useUndoStore.getState().past).toHaveLength(2);
    }],
    ["only the newest entry merges", () => {
      const { entry } = counter();
      useUndoStore.getState().record(entry("a", 0, 1, "pv:x"), 1_000);
      useUndoStore.getState().record(entry("b", 1, 2), 1_010);
      useUndoStore.getState().record(entry("c", 2, 3, "pv:x"), 1_020);
      expect(useUndoStore.getState().past.map((each) => each.label)).toEqual(["a", "b", "c"]);
    }],
    ["a record empties the redo list, merged or not", () => {
      const { entry } = counter();
      useUndoStore.getState().record(entry("a", 0, 1, "pv:x"), 1_000);
      useUndoStore.getState().record(entry("b", 1, 2), 1_010);
      useUndoStore.getState().undo();
      expect(useUndoStore.getState().future).toHaveLength(1);
      useUndoStore.getState().record(entry("c", 1, 3), 1_020);
      expect(useUndoStore.getState().future).toHaveLength(0);
      expect(useUndoStore.getState().redo()).toBeUndefined();
    }],
  ])("%s", (_name, run) => run());
});

describe("undo and redo", () => {
  it("run the step, move it across, tell the editor and show what ran", () => {
    const { state, entry } = counter();
    const executed = vi.fn();
    const shown = vi.spyOn(toast, "message").mockImplementation(() => 0);
    useUndoStore.getState().setOnExecuted(executed);
    useUndoStore.getState().record(entry("block moved", 0, 1));
    expect(undoWithFeedback(false)).toBe(true);
    expect(shown).toHaveBeenLastCalledWith("Undone: block moved", { duration: 2_600 });
    expect(state.value).toBe(0);
    expect(executed).toHaveBeenLastCalledWith(expect.objectContaining({ label: "block moved" }), "undo");
    expect(undoWithFeedback(false)).toBe(false);
    expect(undoWithFeedback(true)).toBe(true);
    expect(shown).toHaveBeenLastCalledWith("Redone: block moved", { duration: 2_600 });
    expect(state.value).toBe(1);
    expect(executed).toHaveBeenLastCalledWith(expect.objectContaining({ label: "block moved" }), "redo");
    expect(undoWithFeedback(true)).toBe(false);
  });

  it("leave the block's keys to the history only for its own token step while its text is untouched", () => {
    const stepText = { blockId: 1, text: "Hi {{context.x}}" };
    useUndoStore.getState().record({ label: "t", coalesceKey: "tok:1:4", stepText, undo: () => {}, redo: () => {} });
    expect(ownsBlockKey(1, "Hi {{context.x}}", "undo")).toBe(true);
    expect(ownsBlockKey(1, "Hi {{context.x}}!", "undo")).toBe(false);
    expect(ownsBlockKey(12, "Hi {{context.x}}", "undo")).toBe(false);
    expect(ownsBlockKey(1, "Hi {{context.x}}", "redo")).toBe(false);
  });
});
