// The files that block the next pull and gate publishing: those a pull refused on or
// left with conflict markers, and those ahead of main that fail hard validation. While
// the core could not list the latter, its failure holds the gate shut.
import { create } from "zustand";
import { commands, type PrPullBlockedFileDto } from "../bindings";

interface ForcedResolutionState {
  pullBlocked: PrPullBlockedFileDto[];
  divergentInvalid: PrPullBlockedFileDto[];
  blockedFiles: PrPullBlockedFileDto[];
  isInitialValidationComplete: boolean;
  isRevalidating: boolean;
  // The core's text of the last failed listing of the divergent invalid files; null
  // once a listing answered.
  divergentFailure: string | null;
  pendingRevertPaths: ReadonlySet<string>;
  mergeConflictPaths: ReadonlySet<string>;
  setPullBlocked(files: PrPullBlockedFileDto[]): void;
  clearPullBlocked(): void;
  clearPullBlockedPath(path: string): void;
  setDivergentInvalid(files: PrPullBlockedFileDto[]): void;
  setDivergentFailure(text: string): void;
  setMergeConflictBlocked(files: PrPullBlockedFileDto[]): void;
  markInitialValidated(): void;
  setRevalidating(value: boolean): void;
  markRevertPending(path: string): void;
  clearRevertPending(path: string): void;
  clear(): void;
}

// The union by path, `pullBlocked` first; the first record of a path wins.
function union(first: PrPullBlockedFileDto[], second: PrPullBlockedFileDto[]): PrPullBlockedFileDto[] {
  const seen = new Set<string>();
  const out: PrPullBlockedFileDto[] = [];
  for (const file of [...first, ...second]) {
    if (seen.has(file.relative_path)) continue;
    seen.add(file.relative_path);
    out.push(file);
  }
  return out;
}

function cut(paths: ReadonlySet<string>, kept: Set<string>): ReadonlySet<string> {
  for (const path of paths) if (!kept.has(path)) return new Set([...paths].filter((candidate) => kept.has(candidate)));
  return paths;
}

type Lists = Pick<ForcedResolutionState, "pullBlocked" | "divergentInvalid" | "pendingRevertPaths" | "mergeConflictPaths">;

// After every change both path sets hold only paths still blocked.
function settle(state: Lists): Partial<ForcedResolutionState> {
  const blockedFiles = union(state.pullBlocked, state.divergentInvalid);
  const kept = new Set(blockedFiles.map((file) => file.relative_path));
  return {
    pullBlocked: state.pullBlocked,
    divergentInvalid: state.divergentInvalid,
    blockedFiles,
    pendingRevertPaths: cut(state.pendingRevertPaths, kept),
    mergeConflictPaths: cut(state.mergeConflictPaths, kept),
  };
}

const INITIAL = {
  pullBlocked: [],
  divergentInvalid: [],
  blockedFiles: [],
  isInitialValidationComplete: false,
  isRevalidating: false,
  divergentFailure: null,
  pendingRevertPaths: new Set<string>() as ReadonlySet<string>,
  mergeConflictPaths: new Set<string>() as ReadonlySet<string>,
};

// When each marker path entered `mergeConflictPaths`, by the re-check counter.
const conflictEnteredAt = new Map<string, number>();
let recheckStarts = 0;

export const useForcedResolutionStore = create<ForcedResolutionState>()((set, get) => ({
  ...INITIAL,
  setPullBlocked: (files) => set((state) => settle({ ...state, pullBlocked: files })),
  clearPullBlocked: () => {
    if (get().pullBlocked.length === 0) return;
    set((state) => settle({ ...state, pullBlocked: [] }));
  },
  clearPullBlockedPath: (path) =>
    set((state) => settle({ ...state, pullBlocked: state.pullBlocked.filter((file) => file.relative_path !== path) })),
  setDivergentInvalid: (files) => set((state) => ({ ...settle({ ...state, divergentInvalid: files }), divergentFailure: null })),
  setDivergentFailure: (text) => set({ divergentFailure: text }),
  setMergeConflictBlocked: (files) => {
    for (const file of files) conflictEnteredAt.set(file.relative_path, recheckStarts);
    set((state) => settle({ ...state, pullBlocked: files, mergeConflictPaths: new Set(files.map((file) => file.relative_path)) }));
  },
  markInitialValidated: () => set({ isInitialValidationComplete: true }),
  setRevalidating: (value) => set({ isRevalidating: value }),
  markRevertPending: (path) => set((state) => settle({ ...state, pendingRevertPaths: new Set([...state.pendingRevertPaths, path]) })),
  clearRevertPending: (path) =>
    set((state) => settle({ ...state, pendingRevertPaths: new Set([...state.pendingRevertPaths].filter((p) => p !== path)) })),
  clear: () => {
    conflictEnteredAt.clear();
    // A re-check asked for the cleared state must not fill the new one.
    clearTimeout(timer);
    clearedCount += 1;
    set({ ...INITIAL, pendingRevertPaths: new Set(), mergeConflictPaths: new Set() });
  },
}));

// What holds the pull and publishing back: each blocked file, and a listing that failed.
export function blockingCount(state: Pick<ForcedResolutionState, "blockedFiles" | "divergentFailure">): number {
  return state.blockedFiles.length + (state.divergentFailure === null ? 0 : 1);
}

export function isResolutionBlocked(
  state: Pick<ForcedResolutionState, "isInitialValidationComplete" | "blockedFiles" | "divergentFailure">,
): boolean {
  return !state.isInitialValidationComplete || blockingCount(state) > 0;
}

export const REVALIDATE_DELAY_MS = 200;

let timer: ReturnType<typeof setTimeout> | undefined;
let newestRun = 0;
let clearedCount = 0;

// The debounced re-read of the divergent invalid files. A marker file that a re-check
// started after its pull no longer lists was resolved: it leaves `pullBlocked` too, since
// only a synced pull or a revert would otherwise release it.
export function revalidateForcedResolution(live: () => boolean = () => true): void {
  if (!live()) return;
  clearTimeout(timer);
  timer = setTimeout(() => void recheck(live), REVALIDATE_DELAY_MS);
}

async function recheck(live: () => boolean): Promise<void> {
  if (!live()) return;
  const run = ++newestRun;
  const startedAt = ++recheckStarts;
  const cleared = clearedCount;
  const store = useForcedResolutionStore.getState();
  store.setRevalidating(true);
  try {
    const answer = await commands.prListDivergentInvalidFiles();
    if (!live() || cleared !== clearedCount) return;
    if (answer.status === "error") {
      console.error("forced-resolution re-check failed", answer.error);
      useForcedResolutionStore.getState().setDivergentFailure(answer.error);
      return;
    }
    const listed = new Set(answer.data.map((file) => file.relative_path));
    const state = useForcedResolutionStore.getState();
    const resolved = [...state.mergeConflictPaths].filter(
      (path) => !listed.has(path) && (conflictEnteredAt.get(path) ?? Infinity) < startedAt,
    );
    for (const path of resolved) conflictEnteredAt.delete(path);
    useForcedResolutionStore.setState((current) => ({
      ...settle({
        ...current,
        divergentInvalid: answer.data,
        pullBlocked: current.pullBlocked.filter((file) => !resolved.includes(file.relative_path)),
      }),
      divergentFailure: null,
    }));
  } catch (error) {
    console.error("forced-resolution re-check threw", error);
  } finally {
    if (run === newestRun) useForcedResolutionStore.getState().setRevalidating(false);
  }
}

// The first read after the data folder became valid.
export async function readForcedResolutionAtBoot(): Promise<void> {
  const store = useForcedResolutionStore.getState();
  store.setRevalidating(true);
  try {
    const answer = await commands.prListDivergentInvalidFiles();
    if (answer.status === "ok") {
      useForcedResolutionStore.getState().setDivergentInvalid(answer.data);
    } else {
      console.error("boot-time forced-resolution fetch failed", answer.error);
      useForcedResolutionStore.getState().setDivergentFailure(answer.error);
    }
  } catch (error) {
    console.error("boot-time forced-resolution fetch threw", error);
  } finally {
    useForcedResolutionStore.getState().setRevalidating(false);
    useForcedResolutionStore.getState().markInitialValidated();
  }
}
