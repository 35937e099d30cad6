// Typing stays quick over thousands of artifacts: the search runs on the input as it was
// once the typing paused, not on every keystroke.
import { useEffect, useState } from "react";

export const TYPING_PAUSE_MS = 150;

// `input` once it has stayed unchanged for TYPING_PAUSE_MS; an empty input at once, as
// it searches nothing.
export function useAfterPause(input: string): string {
  const [settled, setSettled] = useState(input);
  const empty = input.trim() === "";
  if (empty && settled !== input) setSettled(input);
  useEffect(() => {
    const timer = setTimeout(() => setSettled(input), TYPING_PAUSE_MS);
    return () => clearTimeout(timer);
  }, [input]);
  return empty ? input : settled;
}
