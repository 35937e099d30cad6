// Loading the preferences at boot, saving them 500 ms after the last change, and pausing
// the saving around a repository change. Every step re-checks the gate's guard taken at
// boot: a page whose repository changed never writes the old clone's navigation into
// the new one.
import type { QueryClient } from "@tanstack/react-query";
import { artifactKey } from "../artifacts/artifact-key";
import { commands, type ArtifactSummary, type NavigationPreferencesDto } from "../bindings";
import { gatedInvoke, type Guard } from "../ipc/gate";
import { unwrapResult } from "../ipc/results";
import { plugin } from "../ipc/seam";
import { useLanguageStore } from "../catalogue/language-store";
import { queryKeys } from "../query/keys";
import {
  applyRecord,
  defaultRecord,
  isValidRecord,
  preferenceStores,
  snapshotRecord,
  type Navigation,
  type PreferenceRecord,
} from "./preference-record";
import { usePreferencesStatus } from "./preferences-status";
import type { DividerEntry } from "./preference-stores";

export const PREFERENCES_FILE = "ui-prefs.json";
const RECORD_KEY = "prefs";
export const SAVE_DELAY_MS = 500;

export type PreferencesPauseKind = "busy" | "not_ready" | "changed" | "save";

export class PreferencesPauseError extends Error {
  readonly kind: PreferencesPauseKind;
  constructor(kind: PreferencesPauseKind) {
    super("Preferences must finish saving before changing repositories");
    this.name = "PreferencesPauseError";
    this.kind = kind;
  }
}

interface Saving {
  guard: Guard;
  // What ui-prefs.json held for the three navigation fields: the file keeps it.
  legacy: Navigation;
  coreKeepsNavigation: boolean;
  unsubscribe: (() => void)[];
}

let latestAttempt = 0;
let saving: Saving | null = null;
let timer: ReturnType<typeof setTimeout> | undefined;
// Writes never overlap: each waits for the one before.
let writes: Promise<unknown> = Promise.resolve();
let revision = 0;
let pause: object | null = null;

const store = <T>(command: string, args: Record<string, unknown> = {}) =>
  plugin<T>(`store|${command}`, { path: PREFERENCES_FILE, ...args });

function stopSaving(): void {
  clearTimeout(timer);
  timer = undefined;
  saving?.unsubscribe.forEach((unsubscribe) => unsubscribe());
  saving = null;
}

function scheduleSave(): void {
  clearTimeout(timer);
  timer = setTimeout(() => {
    timer = undefined;
    if (saving?.guard()) void enqueueWrite(saving);
  }, SAVE_DELAY_MS);
}

function startSaving(session: Omit<Saving, "unsubscribe">): void {
  const unsubscribe = preferenceStores.map((changed) =>
    changed.subscribe(() => {
      revision += 1;
      if (pause === null) scheduleSave();
    }),
  );
  saving = { ...session, unsubscribe };
}

type WriteOutcome = "written" | "changed" | "failed";

async function write(session: Saving, snapshot: PreferenceRecord): Promise<WriteOutcome> {
  if (!session.guard()) return "changed";
  try {
    if (session.coreKeepsNavigation) {
      const { divider, lastNavigated, openLog } = snapshot;
      await unwrapResult(commands.saveNavigationPreferences({ divider, lastNavigated, openLog }));
      if (!session.guard()) return "changed";
    }
    await store("set", { key: RECORD_KEY, value: { ...snapshot, ...session.legacy } });
    await store("save");
    usePreferencesStatus.getState().setIssue(null);
    return "written";
  } catch (error) {
    console.warn("ui-prefs: could not persist prefs", error);
    usePreferencesStatus.getState().setIssue("save");
    return "failed";
  }
}

function enqueueWrite(session: Saving): Promise<WriteOutcome> {
  const snapshot = snapshotRecord();
  const written = writes.then(() => write(session, snapshot));
  writes = written.catch(() => {});
  return written;
}

// Writes the current state now, after any write in progress.
export async function flushPreferences(): Promise<void> {
  clearTimeout(timer);
  timer = undefined;
  if (saving?.guard()) await enqueueWrite(saving);
}

class BootChanged extends Error {
  constructor() {
    super("Repository context changed during boot");
  }
}

function prune(navigation: Navigation, list: readonly ArtifactSummary[]): Navigation {
  const known = new Set(list.map((summary) => artifactKey(summary.id)));
  const divider: Record<string, DividerEntry> = {};
  for (const [key, entry] of Object.entries(navigation.divider)) if (known.has(key)) divider[key] = entry;
  const last = navigation.lastNavigated;
  const lastNavigated = last !== null && (known.has(last) || last.startsWith("/dashboard/")) ? last : null;
  return { divider, lastNavigated, openLog: navigation.openLog.filter((key) => known.has(key)) };
}

function coreNavigation(answer: NavigationPreferencesDto): Navigation {
  const divider: Record<string, DividerEntry> = {};
  for (const [key, entry] of Object.entries(answer.divider)) {
    if (!entry || typeof entry.ratio !== "number" || !Number.isFinite(entry.ratio)) {
      throw new Error("Saved navigation preferences are invalid");
    }
    divider[key] = entry;
  }
  return { divider, lastNavigated: answer.lastNavigated, openLog: answer.openLog };
}

// Loads and applies the preferences; never rejects, and always ends with `ready`. A newer
// call supersedes this one, which then touches nothing more.
export async function loadAtBoot(client: QueryClient): Promise<void> {
  const attempt = ++latestAttempt;
  const current = () => attempt === latestAttempt;
  stopSaving();
  await writes;
  if (!current()) return;
  let record: PreferenceRecord = defaultRecord();
  try {
    await store("load");
    const early = await store<unknown>("get", { key: RECORD_KEY });
    if (!current()) return;
    if (isValidRecord(early)) {
      record = early;
      useLanguageStore.getState().hydrate(early.language ?? "es");
    }

    const guard = await gatedInvoke.ready();
    const check = () => {
      if (!guard() || !current()) throw new BootChanged();
    };
    check();
    const present = await client.fetchQuery({
      queryKey: queryKeys.uiPreferencesFile(attempt),
      queryFn: () => unwrapResult(commands.checkUiPreferencesFile()),
      gcTime: 0,
      retry: false,
    });
    check();
    if (!present) {
      record = defaultRecord();
    } else {
      await store("reload");
      const stored = await store<unknown>("get", { key: RECORD_KEY });
      check();
      if (stored === null || stored === undefined) {
        const keys = await store<string[]>("keys");
        if (keys.length > 0) throw new Error("Saved preferences are missing their record");
        record = defaultRecord();
      } else if (!isValidRecord(stored)) {
        throw new Error("Saved preferences are invalid");
      } else {
        record = stored;
      }
    }

    const version = record.autoSyncNewTargetsVersion;
    if (version === undefined || version < 1) {
      const migrated = { ...record, autoSyncNewTargets: true, autoSyncNewTargetsVersion: 1 };
      try {
        await store("set", { key: RECORD_KEY, value: migrated });
        await store("save");
        record = migrated;
      } catch {
        console.warn("loadAtBoot: could not persist the prefs migration; running un-migrated this session");
        await store("set", { key: RECORD_KEY, value: record }).catch(() => {});
        // Held as 0 on the page, so that no later save marks it migrated.
        record = { ...record, autoSyncNewTargetsVersion: version ?? 0 };
      }
      check();
    }

    const answer = await client.fetchQuery({
      queryKey: queryKeys.navigationPreferences(attempt),
      queryFn: () => unwrapResult(commands.getNavigationPreferences()),
      gcTime: 0,
      retry: false,
    });
    check();
    const legacy: Navigation = { divider: record.divider, lastNavigated: record.lastNavigated, openLog: record.openLog };
    let navigation: Navigation = answer === null ? { divider: {}, lastNavigated: null, openLog: [] } : coreNavigation(answer);

    let list: ArtifactSummary[] | undefined;
    try {
      list = await unwrapResult(commands.list());
    } catch {
      console.warn("loadAtBoot: could not list artifacts; booting with stored prefs");
    }
    check();
    if (list) {
      await client.cancelQueries({ queryKey: queryKeys.artifacts() });
      client.setQueryData(queryKeys.artifacts(), list);
      navigation = prune(navigation, list);
    }

    applyRecord({ ...record, ...navigation });
    usePreferencesStatus.getState().setIssue(null);
    startSaving({ guard, legacy, coreKeepsNavigation: answer !== null });
  } catch (error) {
    if (!current()) return;
    console.warn("loadAtBoot: boot failed; falling through to the gate", error);
    // Without the user's saved consent no target is added automatically.
    applyRecord({ ...record, divider: {}, lastNavigated: null, openLog: [], autoSyncNewTargets: false });
    usePreferencesStatus.getState().setIssue("load");
  }
  if (current()) usePreferencesStatus.getState().setReady(true);
}

// Saves the current state, suspends saving and runs `operation` (a repository change,
// which ends with a reload). After a failed boot load nothing is written: the files are
// unchanged and saving never started, so the operation runs at once.
export async function pausePreferences<T>(operation: () => Promise<T>): Promise<T> {
  if (pause !== null) throw new PreferencesPauseError("busy");
  const status = usePreferencesStatus.getState();
  if (!status.ready) throw new PreferencesPauseError("not_ready");
  const session = saving;
  if (session === null && status.issue !== "load") throw new PreferencesPauseError("not_ready");
  if (session !== null && !session.guard()) throw new PreferencesPauseError("changed");
  const mine = {};
  pause = mine;
  clearTimeout(timer);
  timer = undefined;
  try {
    if (session !== null) {
      await writes;
      const noted = revision;
      const outcome = await enqueueWrite(session);
      if (outcome === "failed") throw new PreferencesPauseError("save");
      if (outcome === "changed" || revision !== noted || pause !== mine) throw new PreferencesPauseError("changed");
    }
    return await operation();
  } catch (error) {
    if (pause === mine) pause = null;
    if (saving !== null && !saving.guard()) stopSaving();
    throw error;
  }
}

// After a repository change that failed without changing the repository: saving goes
// on, bound to the repository mounted now.
export async function resumePreferences(): Promise<void> {
  if (pause !== null) throw new PreferencesPauseError("busy");
  if (saving === null) return;
  let guard: Guard;
  try {
    guard = await gatedInvoke.ready();
  } catch {
    throw new PreferencesPauseError("changed");
  }
  if (saving === null) return;
  saving.guard = guard;
  scheduleSave();
}

// Forgets every attempt and pause (Vitest runs many boots on one page).
export function resetPreferencesForTests(): void {
  stopSaving();
  latestAttempt += 1;
  writes = Promise.resolve();
  revision = 0;
  pause = null;
}
