// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, renderHook } from "@testing-library/react";
import { drawEveryList, useDrawnInSlices } from "./use-drawn-in-slices";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const slices = (total: number) => renderHook(({ total }) => useDrawnInSlices(total, 4, 3), { initialProps: { total } });

// Runs the slices' tasks one at a time, as the page would, and answers the counts drawn.
async function drawAll(result: { current: number }): Promise<number[]> {
  const seen = [result.current];
  for (let task = 0; task < 20 && vi.getTimerCount() > 0; task += 1) {
    await act(() => vi.advanceTimersToNextTimerAsync());
    seen.push(result.current);
  }
  return seen;
}

describe("drawing a list in slices", () => {
  it("draws the first items at once, a slice per task, and then all", async () => {
    const { result } = slices(11);
    expect(await drawAll(result)).toEqual([4, 7, 10, 11]);
  });

  it("draws a short list whole, and an item added once all were drawn at once", async () => {
    const short = slices(3);
    expect(short.result.current).toBe(3);
    short.rerender({ total: 4 });
    expect(short.result.current).toBe(4);
    const long = slices(9);
    await drawAll(long.result);
    long.rerender({ total: 10 });
    expect(long.result.current).toBe(10);
  });

  it("follows a list that shrinks or grows while it is drawn", async () => {
    const { result, rerender } = slices(20);
    rerender({ total: 2 });
    expect(result.current).toBe(2);
    rerender({ total: 30 });
    expect((await drawAll(result)).at(-1)).toBe(30);
  });

  it("draws every item at once when something looks for one", () => {
    const { result } = slices(50);
    expect(result.current).toBe(4);
    act(() => drawEveryList());
    expect(result.current).toBe(50);
    expect(vi.getTimerCount()).toBe(0);
  });
});
