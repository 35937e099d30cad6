// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from "vitest";
import { GLOBAL_PAUSE_KEY, resetGlobalPauseForTests, restoreGlobalPause, useGlobalPauseStore } from "./global-pause";

const PROCESS = "0123abcd-0123-4567-89ab-0123456789ab";
const token = (process: string) => async () => `${process}/3`;
const stored = () => JSON.parse(sessionStorage.getItem(GLOBAL_PAUSE_KEY) ?? "null") as unknown;

beforeEach(() => {
  sessionStorage.clear();
  resetGlobalPauseForTests();
});

describe("the global pause across page loads", () => {
  it("restores the flag stored by the same process", async () => {
    sessionStorage.setItem(GLOBAL_PAUSE_KEY, JSON.stringify({ process: PROCESS, paused: true }));
    await restoreGlobalPause(token(PROCESS));
    expect(useGlobalPauseStore.getState().paused).toBe(true);
  });

  it("starts unpaused for another process and stores that", async () => {
    sessionStorage.setItem(GLOBAL_PAUSE_KEY, JSON.stringify({ process: "ffffffff-0123-4567-89ab-0123456789ab", paused: true }));
    await restoreGlobalPause(token(PROCESS));
    expect(useGlobalPauseStore.getState().paused).toBe(false);
    expect(stored()).toEqual({ process: PROCESS, paused: false });
  });

  it("never overrides an event that came first, and stores every later change", async () => {
    sessionStorage.setItem(GLOBAL_PAUSE_KEY, JSON.stringify({ process: PROCESS, paused: true }));
    useGlobalPauseStore.getState().setPaused(false);
    await restoreGlobalPause(token(PROCESS));
    expect(useGlobalPauseStore.getState().paused).toBe(false);
    useGlobalPauseStore.getState().setPaused(true);
    expect(stored()).toEqual({ process: PROCESS, paused: true });
  });

  it("ignores a malformed value or token", async () => {
    sessionStorage.setItem(GLOBAL_PAUSE_KEY, "{broken");
    await restoreGlobalPause(token(PROCESS));
    expect(useGlobalPauseStore.getState().paused).toBe(false);
    resetGlobalPauseForTests();
    sessionStorage.setItem(GLOBAL_PAUSE_KEY, JSON.stringify({ process: PROCESS, paused: true }));
    await restoreGlobalPause(async () => "not-a-token");
    expect(useGlobalPauseStore.getState().paused).toBe(false);
  });
});
