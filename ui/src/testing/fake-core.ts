// An in-page core for Vitest: it answers commands by name through a scripted seam, keeps
// every call, and holds the shell's key-value store with a "disk" behind it.
import { installGate, type Gate } from "../ipc/gate";
import { installSeam, type Headers, type Seam } from "../ipc/seam";
import type { NativeEvent } from "../ipc/runtime";
import { standInFrontMatterReading, standInFrontMatterWrite } from "./front-matter-writer";

export const TOKEN = "0123abcd-0123-4567-89ab-0123456789ab/1";

export interface Call {
  name: string;
  args: Record<string, unknown>;
  headers: Headers;
}

type Answer = (args: Record<string, unknown>, headers: Headers) => unknown;

// A refusal of the native repository guard.
export const refusal = (reason: "busy" | "stale" | "recovery") => ({ kind: "repository_access", reason });

export interface FakeCore {
  seam: Seam;
  gate: Gate;
  answer(name: string, answer: Answer): void;
  calls(name?: string): Call[];
  // The stores as saved on disk, by file name; absent names have no file.
  disk: Map<string, Record<string, unknown>>;
  emit(channel: string, payload: unknown): void;
}

export function fakeCore(): FakeCore {
  const answers = new Map<string, Answer>();
  const calls: Call[] = [];
  const disk = new Map<string, Record<string, unknown>>();
  const loaded = new Map<string, Record<string, unknown>>();
  const listeners: { channel: string; handler: (event: NativeEvent<unknown>) => void }[] = [];

  const loadedStore = (args: Record<string, unknown>) => {
    const store = loaded.get(String(args.path));
    if (!store) throw `store ${String(args.path)} is not loaded`;
    return store;
  };
  const fromDisk = (path: string) => structuredClone(disk.get(path) ?? {});
  const builtIn: Record<string, Answer> = {
    repository_context: () => TOKEN,
    "plugin:store|load": (args) => {
      if (!loaded.has(String(args.path))) loaded.set(String(args.path), fromDisk(String(args.path)));
      return null;
    },
    "plugin:store|reload": (args) => {
      loaded.set(String(args.path), fromDisk(String(args.path)));
      return null;
    },
    "plugin:store|get": (args) => loadedStore(args)[String(args.key)] ?? null,
    "plugin:store|set": (args) => {
      loadedStore(args)[String(args.key)] = structuredClone(args.value);
      return null;
    },
    "plugin:store|keys": (args) => Object.keys(loadedStore(args)),
    "plugin:store|save": (args) => {
      disk.set(String(args.path), structuredClone(loadedStore(args)));
      return null;
    },
    "plugin:log|log": () => null,
    check_ui_preferences_file: () => disk.has("ui-prefs.json"),
    get_navigation_preferences: () => null,
    save_navigation_preferences: () => null,
    list: () => [],
    patch_front_matter: standInFrontMatterWrite,
    read_front_matter: standInFrontMatterReading,
  };

  const seam: Seam = {
    async invoke(name, args, headers) {
      calls.push({ name, args, headers });
      const answer = answers.get(name) ?? builtIn[name];
      if (!answer) throw `no answer for ${name}`;
      return answer(args, headers);
    },
    async listen(channel, handler) {
      const entry = { channel, handler };
      listeners.push(entry);
      return () => {
        listeners.splice(listeners.indexOf(entry), 1);
      };
    },
  };
  installSeam(seam);
  const gate = installGate(seam);
  return {
    seam,
    gate,
    answer: (name, answer) => answers.set(name, answer),
    calls: (name) => (name === undefined ? calls : calls.filter((call) => call.name === name)),
    disk,
    emit(channel, payload) {
      for (const entry of [...listeners]) if (entry.channel === channel) entry.handler({ event: channel, id: 1, payload });
    },
  };
}

// A promise with its resolve and reject at hand, for answers that come later.
export function deferred<T = unknown>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

export const SIGNED_IN_USER = { login: "ann", display_name: "Ann", account_id: "42", avatar_url: "u" };

// Answers the session probe as a confirmed account on acme/veldata, and the boot checks
// of the pull-request state with nothing ahead of main.
export function answerSignedIn(core: FakeCore): void {
  core.answer("detect_origin", () => ({ owner: "acme", repo: "veldata", default_branch: "main" }));
  core.answer("peek_pat_status", () => ({ status: "confirmed", user: SIGNED_IN_USER }));
  core.answer("get_repository_session_snapshot", () => ({ status: "confirmed", user: SIGNED_IN_USER }));
  core.answer("list_publishable_ids", () => []);
  core.answer("pr_list_divergent_invalid_files", () => []);
  core.answer("pr_list_mine", () => []);
  core.answer("pr_files_in_others_prs", () => []);
}
