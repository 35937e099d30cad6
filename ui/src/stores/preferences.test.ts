import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { QueryClient } from "@tanstack/react-query";
import { useLanguageStore } from "../catalogue/language-store";
import { gatedInvoke } from "../ipc/gate";
import { createQueryClient } from "../query/client";
import { deferred, fakeCore, refusal, type FakeCore } from "../testing/fake-core";
import { applyRecord, defaultRecord, isValidRecord, snapshotRecord } from "./preference-record";
import { useNavigationGuardStore } from "./navigation-guard";
import { useAutoSyncNewTargetsStore, useDividerStore, useSearchPaletteStore, useSidebarStore } from "./preference-stores";
import { loadAtBoot, pausePreferences, PreferencesPauseError, resetPreferencesForTests, resumePreferences } from "./preferences";
import { usePreferencesStatus } from "./preferences-status";

const FILE = "ui-prefs.json";
const PROMPT = '{"kind":"prompt","slug":"greet"}';
const GONE = '{"kind":"prompt","slug":"gone"}';
const SUMMARY = { id: { kind: "prompt", slug: "greet" }, kind: "prompt", slug: "greet", title: "", description: "" };
const stored = (record: Record<string, unknown>) => ({ prefs: record });
const valid = (extra: Record<string, unknown> = {}) => ({
  sidebar: { metricsOpen: true },
  divider: {},
  lastNavigated: null,
  openLog: [],
  autoSyncNewTargetsVersion: 1,
  ...extra,
});

let core: FakeCore;
let client: QueryClient;
let warnings: unknown[][];

beforeEach(() => {
  vi.useFakeTimers();
  resetPreferencesForTests();
  applyRecord(defaultRecord());
  usePreferencesStatus.setState({ ready: false, issue: null });
  core = fakeCore();
  client = createQueryClient();
  warnings = [];
  vi.spyOn(console, "warn").mockImplementation((...values: unknown[]) => void warnings.push(values));
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const logged = () => warnings.map((values) => [values[0], values[1] instanceof Error ? values[1].message : values[1]]);
const storeWrites = () => core.calls().filter((call) => call.name === "plugin:store|set" || call.name === "plugin:store|save");

describe("loading at boot", () => {
  it("a missing file gives the defaults, Spanish and automatic targets on, without an issue", async () => {
    await loadAtBoot(client);
    expect(usePreferencesStatus.getState()).toMatchObject({ ready: true, issue: null });
    expect(snapshotRecord()).toEqual(defaultRecord());
    expect(storeWrites()).toEqual([]);
  });

  it("takes the saved language before the gate is even asked", async () => {
    core.disk.set(FILE, stored(valid({ language: "en" })));
    const present = deferred<boolean>();
    core.answer("check_ui_preferences_file", () => present.promise);
    const loading = loadAtBoot(client);
    await vi.advanceTimersByTimeAsync(0);
    expect(useLanguageStore.getState().language).toBe("en");
    expect(usePreferencesStatus.getState().ready).toBe(false);
    present.resolve(true);
    await loading;
    expect(usePreferencesStatus.getState()).toMatchObject({ ready: true, issue: null });
    expect(useSidebarStore.getState().value).toBe(true);
  });

  const invalid: [string, unknown][] = [
    ["not an object", []],
    ["sidebar without metricsOpen", { ...valid(), sidebar: {} }],
    ["a divider entry without collapsed", { ...valid(), divider: { [PROMPT]: { ratio: 0.5 } } }],
    ["a divider ratio that is text", { ...valid(), divider: { [PROMPT]: { ratio: "1", collapsed: false } } }],
    ["lastNavigated a number", { ...valid(), lastNavigated: 3 }],
    ["no lastNavigated", { sidebar: { metricsOpen: false }, divider: {}, openLog: [] }],
    ["openLog with a number", { ...valid(), openLog: [1] }],
    ["a split that is text", valid({ flowPreviewSplit: "0.4" })],
    ["language fr", valid({ language: "fr" })],
    ["a version below 0", valid({ autoSyncNewTargetsVersion: -1 })],
    ["a fractional version", valid({ autoSyncNewTargetsVersion: 1.5 })],
    ["a switch that is text", valid({ showDrafts: "yes" })],
  ];
  it.each(invalid)("a record with %s is refused, the file untouched and no target added automatically", async (_, record) => {
    core.disk.set(FILE, stored(record as Record<string, unknown>));
    const before = JSON.stringify(core.disk.get(FILE));
    await loadAtBoot(client);
    expect(usePreferencesStatus.getState()).toMatchObject({ ready: true, issue: "load" });
    expect(useAutoSyncNewTargetsStore.getState().enabled).toBe(false);
    expect(useSidebarStore.getState().value).toBe(false);
    expect(JSON.stringify(core.disk.get(FILE))).toBe(before);
    expect(storeWrites()).toEqual([]);
    expect(logged()).toEqual([["loadAtBoot: boot failed; falling through to the gate", "Saved preferences are invalid"]]);
  });

  it.each([
    ["every optional field", valid({ flowPreviewSplit: 0, language: "es", showDrafts: true, autoSyncNewTargetsVersion: 0 })],
    ["only the four required fields", { sidebar: { metricsOpen: false }, divider: {}, lastNavigated: "x", openLog: ["a"] }],
  ])("a record with %s is valid", (_, record) => {
    expect(isValidRecord(record)).toBe(true);
  });

  it.each([
    ["other keys but no record", { other: 1 }, "Saved preferences are missing their record"],
  ])("a file with %s fails the load", async (_, file, message) => {
    core.disk.set(FILE, file);
    await loadAtBoot(client);
    expect(usePreferencesStatus.getState().issue).toBe("load");
    expect(logged()).toEqual([["loadAtBoot: boot failed; falling through to the gate", message]]);
  });

  it("an empty file gives the defaults", async () => {
    core.disk.set(FILE, {});
    await loadAtBoot(client);
    expect(usePreferencesStatus.getState().issue).toBeNull();
  });

  it("a record without a migration marker is migrated to automatic targets and written back", async () => {
    core.disk.set(FILE, stored({ ...valid({ autoSyncNewTargets: false }), autoSyncNewTargetsVersion: undefined }));
    await loadAtBoot(client);
    expect(core.disk.get(FILE)).toEqual(stored(valid({ autoSyncNewTargets: true, autoSyncNewTargetsVersion: 1 })));
    expect(useAutoSyncNewTargetsStore.getState()).toMatchObject({ enabled: true, version: 1 });
  });

  it("a migration that cannot be written runs un-migrated, and the store holds the old record", async () => {
    const old = valid({ autoSyncNewTargets: false, autoSyncNewTargetsVersion: 0 });
    core.disk.set(FILE, stored(old));
    core.answer("plugin:store|save", () => Promise.reject("store ui-prefs.json: disk full"));
    await loadAtBoot(client);
    expect(logged()).toEqual([["loadAtBoot: could not persist the prefs migration; running un-migrated this session", undefined]]);
    expect(usePreferencesStatus.getState().issue).toBeNull();
    expect(useAutoSyncNewTargetsStore.getState()).toMatchObject({ enabled: false, version: 0 });
    expect(core.calls("plugin:store|set").at(-1)?.args.value).toEqual(old);
    expect(core.disk.get(FILE)).toEqual(stored(old));
  });

  it("the clone's navigation replaces the file's, pruned to the listed artifacts", async () => {
    core.disk.set(FILE, stored(valid({ lastNavigated: "/learn" })));
    core.answer("get_navigation_preferences", () => ({
      divider: { [PROMPT]: { ratio: 0.6, collapsed: true }, [GONE]: { ratio: 0.4, collapsed: false } },
      lastNavigated: GONE,
      openLog: [GONE, PROMPT],
    }));
    core.answer("list", () => [SUMMARY]);
    await loadAtBoot(client);
    expect(useDividerStore.getState().dividers).toEqual({ [PROMPT]: { ratio: 0.6, collapsed: true } });
    expect(useNavigationGuardStore.getState().lastNavigated).toBeNull();
    expect(useSearchPaletteStore.getState().openLog).toEqual([PROMPT]);
    expect(client.getQueryData(["artifacts"])).toEqual([SUMMARY]);
  });

  it.each([
    ["/dashboard/flow", "/dashboard/flow"],
    [PROMPT, PROMPT],
    ["/learn", null],
  ])("a last place of %j is kept as %j", async (last, kept) => {
    core.answer("get_navigation_preferences", () => ({ divider: {}, lastNavigated: last, openLog: [] }));
    core.answer("list", () => [SUMMARY]);
    await loadAtBoot(client);
    expect(useNavigationGuardStore.getState().lastNavigated).toBe(kept);
  });

  it("without the list the navigation stays unpruned", async () => {
    core.answer("get_navigation_preferences", () => ({ divider: {}, lastNavigated: GONE, openLog: [GONE] }));
    core.answer("list", () => Promise.reject("workspace not loaded"));
    await loadAtBoot(client);
    expect(logged()).toEqual([["loadAtBoot: could not list artifacts; booting with stored prefs", undefined]]);
    expect(useNavigationGuardStore.getState().lastNavigated).toBe(GONE);
    expect(usePreferencesStatus.getState().issue).toBeNull();
  });

  it.each([
    ["a null divider ratio", { divider: { [PROMPT]: { ratio: null, collapsed: false } }, lastNavigated: null, openLog: [] }],
    ["a null divider entry", { divider: { [PROMPT]: null }, lastNavigated: null, openLog: [] }],
  ])("navigation with %s fails the load with empty navigation", async (_, navigation) => {
    core.answer("get_navigation_preferences", () => navigation);
    await loadAtBoot(client);
    expect(logged()).toEqual([
      ["loadAtBoot: boot failed; falling through to the gate", "Saved navigation preferences are invalid"],
    ]);
    expect(useDividerStore.getState().dividers).toEqual({});
  });

  it("in recovery the refused navigation makes the issue load but keeps the saved language", async () => {
    core.disk.set(FILE, stored(valid({ language: "en" })));
    core.answer("get_navigation_preferences", () => Promise.reject(refusal("recovery")));
    await loadAtBoot(client);
    expect(usePreferencesStatus.getState()).toMatchObject({ ready: true, issue: "load" });
    expect(useLanguageStore.getState().language).toBe("en");
    expect(useAutoSyncNewTargetsStore.getState().enabled).toBe(false);
  });

  it("a superseded attempt applies nothing", async () => {
    const firstNavigation = deferred<unknown>();
    core.answer("get_navigation_preferences", () => firstNavigation.promise);
    core.answer("list", () => [SUMMARY]);
    const first = loadAtBoot(client);
    await vi.advanceTimersByTimeAsync(0);
    core.answer("get_navigation_preferences", () => null);
    await loadAtBoot(client);
    firstNavigation.resolve({ divider: {}, lastNavigated: PROMPT, openLog: [PROMPT] });
    await first;
    expect(useNavigationGuardStore.getState().lastNavigated).toBeNull();
    useNavigationGuardStore.getState().setLastNavigated(PROMPT);
    await vi.advanceTimersByTimeAsync(600);
    expect(core.calls("save_navigation_preferences")).toEqual([]);
    expect(core.calls("plugin:store|save")).toHaveLength(1);
  });

  it("a repository change during the boot fails it at the next step", async () => {
    core.answer("list", () => Promise.reject(refusal("stale")));
    await loadAtBoot(client);
    expect(logged()).toEqual([
      ["loadAtBoot: could not list artifacts; booting with stored prefs", undefined],
      ["loadAtBoot: boot failed; falling through to the gate", "Repository context changed during boot"],
    ]);
    expect(usePreferencesStatus.getState()).toMatchObject({ ready: true, issue: "load" });
  });
});

describe("saving", () => {
  async function booted(navigation: unknown = null) {
    core.disk.set(FILE, stored(valid({ lastNavigated: "/dashboard/prompt", openLog: ["legacy"] })));
    core.answer("get_navigation_preferences", () => navigation);
    core.answer("list", () => [SUMMARY]);
    await loadAtBoot(client);
  }

  it("three quick changes give one write, 500 ms after the last", async () => {
    await booted();
    useSidebarStore.getState().setValue(false);
    await vi.advanceTimersByTimeAsync(200);
    useLanguageStore.getState().setLanguage("en");
    await vi.advanceTimersByTimeAsync(200);
    useSidebarStore.getState().setValue(true);
    await vi.advanceTimersByTimeAsync(499);
    expect(core.calls("plugin:store|save")).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(core.calls("plugin:store|save")).toHaveLength(1);
    expect(core.disk.get(FILE)?.prefs).toMatchObject({ language: "en", sidebar: { metricsOpen: true } });
  });

  it("sends the clone's navigation to the core first, then the record with the file's own navigation", async () => {
    await booted({ divider: {}, lastNavigated: null, openLog: [] });
    useNavigationGuardStore.getState().setLastNavigated(PROMPT);
    await vi.advanceTimersByTimeAsync(500);
    const order = core.calls().map((call) => call.name).filter((name) => /save_navigation|store\|(set|save)/.test(name));
    expect(order).toEqual(["save_navigation_preferences", "plugin:store|set", "plugin:store|save"]);
    expect(core.calls("save_navigation_preferences")[0].args).toEqual({
      preferences: { divider: {}, lastNavigated: PROMPT, openLog: [] },
    });
    expect(core.disk.get(FILE)?.prefs).toMatchObject({ lastNavigated: "/dashboard/prompt", openLog: ["legacy"] });
  });

  it("without the clone's navigation its changes stay on the page", async () => {
    await booted(null);
    useNavigationGuardStore.getState().setLastNavigated(PROMPT);
    await vi.advanceTimersByTimeAsync(500);
    expect(core.calls("save_navigation_preferences")).toEqual([]);
    expect(core.disk.get(FILE)?.prefs).toMatchObject({ lastNavigated: "/dashboard/prompt" });
  });

  it("writes never overlap and land in order", async () => {
    await booted();
    const firstSave = deferred();
    let saves = 0;
    core.answer("plugin:store|save", (args) => {
      saves += 1;
      const snapshot = structuredClone(core.calls("plugin:store|set").at(-1)!.args.value);
      const land = () => core.disk.set(String(args.path), { prefs: snapshot as Record<string, unknown> });
      if (saves === 1) return firstSave.promise.then(land);
      land();
      return null;
    });
    useLanguageStore.getState().setLanguage("en");
    await vi.advanceTimersByTimeAsync(500);
    useLanguageStore.getState().setLanguage("es");
    await vi.advanceTimersByTimeAsync(500);
    expect(core.calls("plugin:store|set")).toHaveLength(1);
    firstSave.resolve(null);
    await vi.advanceTimersByTimeAsync(0);
    expect(core.calls("plugin:store|set")).toHaveLength(2);
    expect(core.disk.get(FILE)?.prefs).toMatchObject({ language: "es" });
  });

  it("a failed write sets the issue save and the next one clears it", async () => {
    await booted();
    core.answer("plugin:store|save", () => Promise.reject("store ui-prefs.json: read-only"));
    useSidebarStore.getState().toggle();
    await vi.advanceTimersByTimeAsync(500);
    expect(usePreferencesStatus.getState().issue).toBe("save");
    expect(logged().at(-1)).toEqual(["ui-prefs: could not persist prefs", "store ui-prefs.json: read-only"]);
    core.answer("plugin:store|save", () => null);
    useSidebarStore.getState().toggle();
    await vi.advanceTimersByTimeAsync(500);
    expect(usePreferencesStatus.getState().issue).toBeNull();
  });

  it("after a failed load nothing is saved", async () => {
    core.disk.set(FILE, stored({ sidebar: {} }));
    await loadAtBoot(client);
    useSidebarStore.getState().toggle();
    await vi.advanceTimersByTimeAsync(1000);
    expect(storeWrites()).toEqual([]);
  });
});

describe("pausing around a repository change", () => {
  it("refuses before the boot load finished", async () => {
    await expect(pausePreferences(async () => 1)).rejects.toMatchObject({ kind: "not_ready" });
  });

  it("writes the current state at once, then runs the operation and stays paused", async () => {
    await loadAtBoot(client);
    useSidebarStore.getState().toggle();
    expect(await pausePreferences(async () => "changed")).toBe("changed");
    expect(core.disk.get(FILE)?.prefs).toMatchObject({ sidebar: { metricsOpen: true } });
    await expect(pausePreferences(async () => 1)).rejects.toMatchObject({ kind: "busy" });
    useSidebarStore.getState().toggle();
    await vi.advanceTimersByTimeAsync(1000);
    expect(core.calls("plugin:store|save")).toHaveLength(1);
    await expect(resumePreferences()).rejects.toMatchObject({ kind: "busy" });
  });

  it("refuses with save when that write fails, and saving goes on", async () => {
    await loadAtBoot(client);
    core.answer("plugin:store|save", () => Promise.reject("no"));
    const operation = vi.fn(async () => 1);
    const error = await pausePreferences(operation).catch((failure: unknown) => failure);
    expect(error).toBeInstanceOf(PreferencesPauseError);
    expect(error).toMatchObject({ kind: "save", message: "Preferences must finish saving before changing repositories" });
    expect(operation).not.toHaveBeenCalled();
    core.answer("plugin:store|save", () => null);
    useSidebarStore.getState().toggle();
    await vi.advanceTimersByTimeAsync(500);
    expect(usePreferencesStatus.getState().issue).toBeNull();
  });

  it("a failed operation releases the pause and the change can be tried again", async () => {
    await loadAtBoot(client);
    await expect(pausePreferences(async () => Promise.reject(new Error("refused")))).rejects.toThrow("refused");
    await resumePreferences();
    expect(await pausePreferences(async () => 2)).toBe(2);
  });

  it("refuses with changed once the repository changed", async () => {
    await loadAtBoot(client);
    core.answer("list", () => Promise.reject(refusal("stale")));
    await gatedInvoke("list", {}).catch(() => {});
    await expect(pausePreferences(async () => 1)).rejects.toMatchObject({ kind: "changed" });
  });

  it("after a failed boot load writes nothing and runs its operation", async () => {
    core.disk.set(FILE, stored({ sidebar: {} }));
    await loadAtBoot(client);
    const before = JSON.stringify(core.disk.get(FILE));
    expect(await pausePreferences(async () => "switched")).toBe("switched");
    expect(JSON.stringify(core.disk.get(FILE))).toBe(before);
    expect(storeWrites()).toEqual([]);
  });
});
