import { useCallback, useEffect, useRef, useState } from "react";
import type { EditorSession } from "./editor-session";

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
// dirty from the first held keystroke (`markEdited`), so leaving meanwhile still asks; a
// text held when the editor closes is written unless that question discarded it.
export function useHeldText(write: () => void, session: Pick<EditorSession, "markEdited" | "keepsEdit">): HeldText {
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const [held, setHeld] = useState(false);
  const latest = useRef({ write, session });
  latest.current = { write, session };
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
      latest.current.session.markEdited();
    }
    timer.current = setTimeout(flush, HOLD_MS);
  }, [flush]);
  useEffect(
    () => () => {
      if (timer.current === null) return;
      if (latest.current.session.keepsEdit()) flush();
      else cancel();
    },
    [flush, cancel],
  );
  return { hold, flush, cancel, held };
}
