// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render } from "@testing-library/react";
import { useState } from "react";
import { useDrawnInSlices } from "../../../components/ui/use-drawn-in-slices";
import { FLASH_CLASS, revealAndFlash } from "./reveal";

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(window, "requestAnimationFrame").mockImplementation((callback) => setTimeout(() => callback(0), 16) as unknown as number);
});
afterEach(() => {
  cleanup();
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

function List({ total }: { total: number }) {
  const drawn = useDrawnInSlices(total, 2, 1);
  return (
    <ul>
      {Array.from({ length: drawn }, (_, index) => (
        <li key={index} data-item={index} />
      ))}
    </ul>
  );
}

// A list drawn in slices, shown only once a reveal opens it, as a collapsed body is.
function Section({ total }: { total: number }) {
  const [open, setOpen] = useState(false);
  const reveal = () => {
    setOpen(true);
    revealAndFlash([`[data-item="${total - 1}"]`]);
  };
  return (
    <>
      <button onClick={reveal}>reveal</button>
      {open && <List total={total} />}
    </>
  );
}

describe("revealing an item of a list drawn in slices", () => {
  const ringed = (container: HTMLElement) => container.querySelector('[data-item="499"]')?.classList.contains(FLASH_CLASS);

  it("finds the last item of a list still drawing, and of one the reveal opens", () => {
    const drawing = render(<List total={500} />);
    act(() => revealAndFlash(['[data-item="499"]']));
    act(() => vi.advanceTimersByTime(40));
    expect(ringed(drawing.container)).toBe(true);
    cleanup();

    const closed = render(<Section total={500} />);
    act(() => closed.getByRole("button").click());
    act(() => vi.advanceTimersByTime(40));
    expect(ringed(closed.container)).toBe(true);
  });
});
