import { startTransition, useEffect, useState } from "react";

const QUIET_MS = 200;

// The text as it stood 200 ms after its last change: what the previews render. Their
// render is a transition, so a keystroke meanwhile goes first.
export function useQuiet<T>(text: T): T {
  const [quiet, setQuiet] = useState(text);
  useEffect(() => {
    const timer = setTimeout(() => startTransition(() => setQuiet(text)), QUIET_MS);
    return () => clearTimeout(timer);
  }, [text]);
  return quiet;
}
