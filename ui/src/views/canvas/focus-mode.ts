import { useCallback, useEffect, useState } from "react";
import type { FocusMode } from "./canvas-layout";

// Pressing the current mode's toggle leaves focus; the other selects it; Escape leaves.
export function nextFocus(current: FocusMode, pressed: Exclude<FocusMode, "none">): FocusMode {
  return current === pressed ? "none" : pressed;
}

export function useFocusMode(escapeWhile: () => boolean = () => true): [FocusMode, (pressed: Exclude<FocusMode, "none">) => void] {
  const [focus, setFocus] = useState<FocusMode>("none");
  useEffect(() => {
    if (focus === "none") return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape" && escapeWhile()) setFocus("none");
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [focus, escapeWhile]);
  const toggle = useCallback((pressed: Exclude<FocusMode, "none">) => setFocus((current) => nextFocus(current, pressed)), []);
  return [focus, toggle];
}
