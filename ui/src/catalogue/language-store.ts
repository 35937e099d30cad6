import { create } from "zustand";
import type { Language } from "./translate";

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
