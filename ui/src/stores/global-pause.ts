import { create } from "zustand";
import { commands } from "../bindings";
import { PROCESS_OF_TOKEN } from "../updates/update-check";

// Whether all sync is paused: changed only by the sync event `global_pause_changed`. The
// core keeps the pause across data-folder switches, which reload the page, so every
// change goes to session storage with the core's process id, and a page of the same
// process starts from it.
export const GLOBAL_PAUSE_KEY = "veltrix.global-pause";

interface GlobalPauseState {
  paused: boolean;
  setPaused(paused: boolean): void;
}

let process: string | null = null;
let eventSeen = false;

function persist(paused: boolean): void {
  if (process === null) return;
  try {
    sessionStorage.setItem(GLOBAL_PAUSE_KEY, JSON.stringify({ process, paused }));
  } catch {
    // Storage refused: the next page starts unpaused, as a new process does.
  }
}

export const useGlobalPauseStore = create<GlobalPauseState>()((set) => ({
  paused: false,
  setPaused: (paused) => {
    eventSeen = true;
    persist(paused);
    set((state) => (state.paused === paused ? state : { paused }));
  },
}));

function storedPause(): { process: string; paused: boolean } | null {
  try {
    const value: unknown = JSON.parse(sessionStorage.getItem(GLOBAL_PAUSE_KEY) ?? "null");
    if (typeof value !== "object" || value === null) return null;
    const { process, paused } = value as Record<string, unknown>;
    return typeof process === "string" && typeof paused === "boolean" ? { process, paused } : null;
  } catch {
    return null;
  }
}

// Once per page: learns the core's process and restores its stored flag, unless an
// event already told the current one.
export async function restoreGlobalPause(readToken: () => Promise<unknown> = () => commands.repositoryContext()): Promise<void> {
  let token: unknown;
  try {
    token = await readToken();
  } catch {
    return;
  }
  process = PROCESS_OF_TOKEN.exec(typeof token === "string" ? token : "")?.[1] ?? null;
  if (process === null) return;
  const stored = storedPause();
  if (!eventSeen && stored?.process === process) useGlobalPauseStore.setState({ paused: stored.paused });
  persist(useGlobalPauseStore.getState().paused);
}

// Tests start each case as a fresh page.
export function resetGlobalPauseForTests(): void {
  process = null;
  eventSeen = false;
  useGlobalPauseStore.setState({ paused: false });
}
