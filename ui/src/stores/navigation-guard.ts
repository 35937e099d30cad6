// The navigation guard: every move between artifacts and dashboards asks it first, so an
// artifact with unsaved changes is never left without the user's answer. The root frame
// installs the handlers; `lastNavigated` is the last place, kept with the preferences.
import { create } from "zustand";

// A route path (beginning with "/") or an artifact key.
export type NavigationTarget = string;

export interface NavigationHandlers {
  navigate(target: NavigationTarget): void;
  // Answers true when the save went through.
  saveCurrent(): Promise<boolean>;
  discardCurrent(): void;
  // The key of the artifact the route shows, or null.
  openKey(): string | null;
}

export type NavigationAction =
  | { type: "request"; target: NavigationTarget; currentDirty: boolean }
  | { type: "save" }
  | { type: "discard" }
  | { type: "cancel" };

interface NavigationGuardState {
  pending: NavigationTarget | null;
  lastNavigated: string | null;
  handlers: NavigationHandlers;
  dispatch(action: NavigationAction): Promise<void>;
  setLastNavigated(target: string | null): void;
  setHandlers(handlers: NavigationHandlers): void;
  hydrate(lastNavigated: string | null): void;
}

const noHandlers: NavigationHandlers = {
  navigate: () => {},
  saveCurrent: async () => true,
  discardCurrent: () => {},
  openKey: () => null,
};

export function isRoutePath(target: NavigationTarget): boolean {
  return target.startsWith("/");
}

// Only artifacts and dashboards are places worth returning to.
function worthKeeping(target: NavigationTarget): boolean {
  return !isRoutePath(target) || target.startsWith("/dashboard/");
}

export const useNavigationGuardStore = create<NavigationGuardState>()((set, get) => {
  const go = (target: NavigationTarget) => {
    if (worthKeeping(target)) get().setLastNavigated(target);
    get().handlers.navigate(target);
  };
  return {
    pending: null,
    lastNavigated: null,
    handlers: noHandlers,
    async dispatch(action) {
      const pending = get().pending;
      switch (action.type) {
        case "request":
          if (action.currentDirty) set({ pending: action.target });
          else go(action.target);
          return;
        case "save": {
          if (pending === null) return;
          set({ pending: null });
          if (await get().handlers.saveCurrent()) go(pending);
          return;
        }
        case "discard":
          if (pending === null) return;
          set({ pending: null });
          get().handlers.discardCurrent();
          go(pending);
          return;
        case "cancel":
          if (pending !== null) set({ pending: null });
          return;
      }
    },
    setLastNavigated: (lastNavigated) => set((state) => (state.lastNavigated === lastNavigated ? state : { lastNavigated })),
    setHandlers: (handlers) => set({ handlers }),
    hydrate: (lastNavigated) => set((state) => (state.lastNavigated === lastNavigated ? state : { lastNavigated })),
  };
});
