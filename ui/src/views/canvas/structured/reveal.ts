import { drawEveryList } from "../../../components/ui/use-drawn-in-slices";

// Brings elements back into view and rings them for a moment: after an undo, a problem's
// jump, a line of the output.
export const FLASH_CLASS = "usage-flash";
export const FLASH_MS = 2_200;
const ZONE_OFFSET_PX = 96;

export function revealAndFlash(selectors: readonly string[]): void {
  drawEveryList();
  requestAnimationFrame(() => {
    // Again once a list that the reveal opens has mounted.
    drawEveryList();
    requestAnimationFrame(() => {
      const found = selectors.flatMap((selector) => [...document.querySelectorAll<HTMLElement>(selector)]);
      if (found.length === 0) return;
      const first = found[0];
      const zone = first.closest<HTMLElement>("[data-zone-scroll]");
      if (zone) {
        const top = first.getBoundingClientRect().top - zone.getBoundingClientRect().top + zone.scrollTop - ZONE_OFFSET_PX;
        zone.scrollTo?.({ top, behavior: "smooth" });
      } else first.scrollIntoView?.({ behavior: "smooth", block: "center" });
      for (const element of found) {
        // Taken off and put back, so a running ring starts again.
        element.classList.remove(FLASH_CLASS);
        void element.offsetWidth;
        element.classList.add(FLASH_CLASS);
        setTimeout(() => element.classList.remove(FLASH_CLASS), FLASH_MS);
      }
    });
  });
}

export const blockSelector = (id: number) => `[data-block-id="${id}"]`;
