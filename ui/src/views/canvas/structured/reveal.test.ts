// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FLASH_CLASS, revealAndFlash } from "./reveal";

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(window, "requestAnimationFrame").mockImplementation((callback) => setTimeout(() => callback(0), 16) as unknown as number);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  document.body.innerHTML = "";
});

describe("revealAndFlash", () => {
  it("scrolls the zone to 96 px above the first element found and rings every one for 2.2 s", () => {
    document.body.innerHTML = '<div data-zone-scroll><div data-block-id="1"></div><div data-block-id="2"></div></div>';
    const zone = document.querySelector<HTMLElement>("[data-zone-scroll]")!;
    const scrollTo = vi.fn();
    zone.scrollTo = scrollTo as unknown as typeof zone.scrollTo;
    vi.spyOn(zone, "getBoundingClientRect").mockReturnValue({ top: 100 } as DOMRect);
    const [first, second] = document.querySelectorAll<HTMLElement>("[data-block-id]");
    vi.spyOn(first, "getBoundingClientRect").mockReturnValue({ top: 600 } as DOMRect);
    revealAndFlash(['[data-block-id="9"]', '[data-block-id="1"]', '[data-block-id="2"]']);
    expect(first.classList.contains(FLASH_CLASS)).toBe(false);
    vi.advanceTimersByTime(40);
    expect(scrollTo).toHaveBeenCalledWith({ top: 404, behavior: "smooth" });
    expect([first, second].map((element) => element.classList.contains(FLASH_CLASS))).toEqual([true, true]);
    vi.advanceTimersByTime(2_200);
    expect([first, second].map((element) => element.classList.contains(FLASH_CLASS))).toEqual([false, false]);
  });

  it("does nothing when no element is found", () => {
    expect(() => {
      revealAndFlash(['[data-block-id="9"]']);
      vi.advanceTimersByTime(40);
    }).not.toThrow();
  });
});
