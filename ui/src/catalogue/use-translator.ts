import { useMemo } from "react";
import { useLanguageStore } from "./language-store";
import { translatorFor, type Translator } from "./translate";

// The translator of the current language; the caller re-renders when it changes.
export function useTranslator(): Translator {
  const language = useLanguageStore((state) => state.language);
  return useMemo(() => translatorFor(language), [language]);
}
