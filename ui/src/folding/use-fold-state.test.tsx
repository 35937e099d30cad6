// @vitest-environment jsdom
import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { previewFoldKeys } from "./fold-keys";
import { useFoldState } from "./use-fold-state";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const BODY = "# A\n\ntext\n\n## B\n\n<rules>\n\nx\n\n</rules>\n";

describe("useFoldState", () => {
  it("takes its keys from the body 200 ms after its last change", () => {
    const { result, rerender } = renderHook(({ body }) => useFoldState(body), { initialProps: { body: "" } });
    expect(result.current.foldableCount).toBe(0);
    expect(result.current.allCollapsed).toBe(false);
    rerender({ body: BODY });
    act(() => vi.advanceTimersByTime(199));
    expect(result.current.foldableCount).toBe(0);
    rerender({ body: `${BODY}\n# C\n` });
    act(() => vi.advanceTimersByTime(199));
    expect(result.current.foldableCount).toBe(0);
    act(() => vi.advanceTimersByTime(1));
    expect(result.current.foldableCount).toBe(4);
  });

  it("toggles, expands, collapses all and expands all", () => {
    const keys = previewFoldKeys(BODY);
    const { result } = renderHook(() => useFoldState(BODY));
    act(() => result.current.toggle(keys[0]));
    expect([...result.current.collapsed]).toEqual([keys[0]]);
    act(() => result.current.toggle(keys[0]));
    expect(result.current.collapsed.size).toBe(0);
    act(() => result.current.collapseAll());
    expect(result.current.allCollapsed).toBe(true);
    act(() => result.current.expand(keys[1]));
    expect(result.current.allCollapsed).toBe(false);
    act(() => result.current.expandAll());
    expect(result.current.collapsed.size).toBe(0);
  });

  it("keeps a stale key harmlessly, and folds it again when its section comes back", () => {
    const { result, rerender } = renderHook(({ body }) => useFoldState(body), { initialProps: { body: BODY } });
    const [sectionA] = previewFoldKeys(BODY);
    act(() => result.current.toggle(sectionA));
    rerender({ body: "no sections\n" });
    act(() => vi.advanceTimersByTime(200));
    expect(result.current.foldableCount).toBe(0);
    expect(result.current.allCollapsed).toBe(false);
    rerender({ body: BODY });
    act(() => vi.advanceTimersByTime(200));
    expect(result.current.collapsed.has(sectionA)).toBe(true);
  });

  it("with no keys, collapse all leaves nothing collapsed", () => {
    const { result } = renderHook(() => useFoldState("plain text\n"));
    act(() => result.current.collapseAll());
    expect(result.current.allCollapsed).toBe(false);
    expect(result.current.collapsed.size).toBe(0);
  });
});
