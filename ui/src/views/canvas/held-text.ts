import { useCallback, useEffect, useRef, useState } from "react";

// How long typing pauses before a held text is written.
export const HOLD_MS = 300;

export interface HeldText {
  // An edit whose text is written once typing pauses.
  hold(): void;
  // Writes a held text now: the session asks before it reads the text (a save, the draft,
  // a refreshed file), and so do leaving the field and closing the editor.
  flush(): void;
  // Drops the held write: an edit written at once writes the whole document anyway.
  cancel(): void;
  held: boolean;
}

// Typing into a long structured document writes its text after a pause: each write
// serialises the whole document, too slow for every keystroke. The artifact counts as
// dirty from the first held keystroke (`markEdited`), so leaving meanwhile still asks.
export function useHeldText(write: () => void, markEdited: () => void): HeldText {
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const [held, setHeld] = useState(false);
  const latest = useRef({ write, markEdited });
  latest.current = { write, markEdited };
  const cancel = useCallback(() => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
    setHeld(false);
  }, []);
  const flush = useCallback(() => {
    if (timer.current === null) return;
    cancel();
    latest.current.write();
  }, [cancel]);
  const hold = useCallback(() => {
    if (timer.current !== null) clearTimeout(timer.current);
    else {
      setHeld(true);
      latest.current.markEdited();
    }
    timer.current = setTimeout(flush, HOLD_MS);
  }, [flush]);
  useEffect(() => flush, [flush]);
  return { hold, flush, cancel, held };
}
