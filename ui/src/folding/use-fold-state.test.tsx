// @vitest-environment jsdom
import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { previewFoldKeys } from "./fold-keys";
import { useFoldState } from "./use-fold-state";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const BODY = "# A\n\ntext\n\n## B\n\n<rules>\n\nx\n\n</rules>\n";

// The frame after the mount is painted.
const painted = () => act(() => vi.advanceTimersByTime(20));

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

  it("has no keys before the first paint, and then those of the body it opened with", () => {
    const { result } = renderHook(() => useFoldState(BODY));
    expect(result.current.foldableCount).toBe(0);
    painted();
    expect(result.current.foldableCount).toBe(3);
  });

  it("answers one object while nothing changes", () => {
    const { result, rerender } = renderHook(({ body }) => useFoldState(body), { initialProps: { body: BODY } });
    painted();
    const first = result.current;
    rerender({ body: BODY });
    expect(result.current).toBe(first);
    rerender({ body: `${BODY}typed` });
    expect(result.current).toBe(first);
    act(() => result.current.collapseAll());
    expect(result.current).not.toBe(first);
  });

  it("toggles, expands, collapses all and expands all", () => {
    const keys = previewFoldKeys(BODY);
    const { result } = renderHook(() => useFoldState(BODY));
    painted();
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
    painted();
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
