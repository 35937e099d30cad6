import { beforeEach, describe, expect, it } from "vitest";
import {
  OPEN_LOG_LIMIT,
  useDividerStore,
  useFlowEditorSplitStore,
  useFlowPreviewSplitStore,
  useSearchPaletteStore,
} from "./preference-stores";

beforeEach(() => {
  useDividerStore.setState({ dividers: {} });
  useSearchPaletteStore.setState({ openLog: [], isOpen: false });
  useFlowPreviewSplitStore.setState({ ratio: 0.42 });
});

describe("the divider store", () => {
  it.each([
    [0.9, 0.7],
    [0.1, 0.3],
    [0.55, 0.55],
    [Number.NaN, 0.5],
    [Number.POSITIVE_INFINITY, 0.5],
  ])("setting a ratio of %d stores %d", (ratio, stored) => {
    useDividerStore.getState().setRatio("k", ratio);
    expect(useDividerStore.getState().entry("k").ratio).toBe(stored);
  });

  it("an entry defaults to the middle, open, and an own-property lookup only", () => {
    expect(useDividerStore.getState().entry("constructor")).toEqual({ ratio: 0.5, collapsed: false });
    useDividerStore.getState().toggleCollapsed("k");
    expect(useDividerStore.getState().entry("k")).toEqual({ ratio: 0.5, collapsed: true });
  });

  it("a no-op update keeps the same state, so nothing is saved", () => {
    useDividerStore.getState().setRatio("k", 0.6);
    const before = useDividerStore.getState();
    useDividerStore.getState().setRatio("k", 0.6);
    expect(useDividerStore.getState()).toBe(before);
  });
});

describe("the split stores", () => {
  it.each([
    [1.4, 1],
    [-0.2, 0],
    [0.3, 0.3],
    [Number.NaN, 0.42],
  ])("a ratio of %d is stored as %d", (ratio, stored) => {
    useFlowPreviewSplitStore.getState().setRatio(ratio);
    expect(useFlowPreviewSplitStore.getState().ratio).toBe(stored);
    useFlowPreviewSplitStore.getState().hydrate(ratio);
    expect(useFlowPreviewSplitStore.getState().ratio).toBe(stored);
  });

  it("each keeps its own default", () => {
    useFlowEditorSplitStore.getState().hydrate(Number.NaN);
    expect(useFlowEditorSplitStore.getState().ratio).toBe(0.48);
  });
});

describe("the open log", () => {
  it("of 500 entries drops its oldest when an artifact is opened", () => {
    const full = Array.from({ length: OPEN_LOG_LIMIT }, (_, i) => `k${i}`);
    useSearchPaletteStore.getState().hydrate(full);
    useSearchPaletteStore.getState().recordOpen("new");
    const log = useSearchPaletteStore.getState().openLog;
    expect(log).toHaveLength(500);
    expect(log[0]).toBe("k1");
    expect(log[499]).toBe("new");
  });

  it("keeps repeats in order", () => {
    for (const key of ["a", "b", "a"]) useSearchPaletteStore.getState().recordOpen(key);
    expect(useSearchPaletteStore.getState().openLog).toEqual(["a", "b", "a"]);
  });
});
