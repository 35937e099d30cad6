// jsdom lays nothing out, so a windowed list would see a viewport of 0 px and draw
// nothing: give its viewport and its items the heights their style gives them.
import { vi } from "vitest";

export function sizeWindowedLists(viewportPx: number, itemPx: number | ((item: HTMLElement) => number)) {
  const viewport = vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockImplementation(function (this: HTMLElement) {
    return this.classList.contains("vlx-windowed-list") ? viewportPx : 0;
  });
  const item = vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockImplementation(function (this: HTMLElement) {
    if (!this.classList.contains("vlx-windowed-item")) return 0;
    return typeof itemPx === "number" ? itemPx : itemPx(this);
  });
  return () => {
    viewport.mockRestore();
    item.mockRestore();
  };
}
