import { useEffect, useState } from "react";

const QUIET_MS = 200;

// The text as it stood 200 ms after its last change: what the previews render.
export function useQuiet<T>(text: T): T {
  const [quiet, setQuiet] = useState(text);
  useEffect(() => {
    const timer = setTimeout(() => setQuiet(text), QUIET_MS);
    return () => clearTimeout(timer);
  }, [text]);
  return quiet;
}
