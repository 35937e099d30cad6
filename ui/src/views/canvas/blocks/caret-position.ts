// Where the caret of a text area is on the screen, measured with an off-screen copy of
// the text area's box and font.
const COPIED = [
  "boxSizing", "width", "paddingTop", "paddingRight", "paddingBottom", "paddingLeft", "borderTopWidth", "borderRightWidth",
  "borderBottomWidth", "borderLeftWidth", "fontFamily", "fontSize", "fontWeight", "fontStyle", "letterSpacing", "lineHeight",
  "tabSize", "textIndent", "textTransform", "wordSpacing", "whiteSpace", "overflowWrap", "wordBreak",
] as const;

export interface CaretLine {
  top: number;
  bottom: number;
  left: number;
}

export function caretLine(area: HTMLTextAreaElement, caret: number): CaretLine {
  const style = window.getComputedStyle(area);
  const mirror = document.createElement("div");
  for (const property of COPIED) mirror.style[property] = style[property];
  mirror.style.position = "absolute";
  mirror.style.visibility = "hidden";
  mirror.style.top = "0";
  mirror.style.left = "-9999px";
  mirror.style.whiteSpace = "pre-wrap";
  mirror.style.overflowWrap = "break-word";
  mirror.textContent = area.value.slice(0, caret);
  const marker = document.createElement("span");
  marker.textContent = "\u200b";
  mirror.appendChild(marker);
  document.body.appendChild(mirror);
  const box = area.getBoundingClientRect();
  const lineHeight = parseFloat(style.lineHeight) || marker.offsetHeight || 19;
  const top = box.top + marker.offsetTop - area.scrollTop;
  const left = box.left + marker.offsetLeft - area.scrollLeft;
  mirror.remove();
  return { top, bottom: top + lineHeight, left };
}

// False while the line is outside the window or outside a scrolling ancestor.
export function lineInView(area: HTMLElement, line: CaretLine): boolean {
  if (line.bottom < 0 || line.top > window.innerHeight) return false;
  for (let parent = area.parentElement; parent; parent = parent.parentElement) {
    const overflow = window.getComputedStyle(parent).overflowY;
    if (overflow !== "auto" && overflow !== "scroll") continue;
    const box = parent.getBoundingClientRect();
    if (line.bottom < box.top || line.top > box.bottom) return false;
  }
  return true;
}

export const SUGGESTIONS_WIDTH = 248;
export const SUGGESTIONS_MAX_HEIGHT = 240;

// Below the caret's line, or above it when it would run into the window's bottom band.
export function suggestionsPlacement(line: CaretLine, viewportWidth: number, viewportHeight: number): { left: number; top?: number; bottom?: number } {
  const left = Math.min(Math.max(line.left, 12), viewportWidth - 12 - SUGGESTIONS_WIDTH);
  const below = line.bottom + 4;
  if (below + SUGGESTIONS_MAX_HEIGHT > viewportHeight - 88) return { left, bottom: viewportHeight - (line.top - 4) };
  return { left, top: below };
}
