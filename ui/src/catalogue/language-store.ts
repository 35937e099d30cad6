import { create } from "zustand";
import { translatorReading, type Language, type Translator } from "./translate";

interface LanguageState {
  language: Language;
  setLanguage(language: Language): void;
  // Set from the saved preferences at boot.
  hydrate(language: Language): void;
}

export const useLanguageStore = create<LanguageState>()((set) => ({
  language: "es",
  setLanguage: (language) => set((state) => (state.language === language ? state : { language })),
  hydrate: (language) => set((state) => (state.language === language ? state : { language })),
}));

// The language of texts made outside views (errors, toasts): the one selected now.
export function currentLanguage(): Language {
  return useLanguageStore.getState().language;
}

// A translator that asks for the language selected at each call: for work that ends long
// after it starts (a pull begun at boot, before the preferences are read, reports later).
export function currentTranslator(): Translator {
  return translatorReading(currentLanguage);
}
