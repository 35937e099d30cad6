// The page's picture of the pull-request flow: each artifact's pull-request state, the
// user's open pull requests, the openers of the pull dialogs, and the publishable map
// every "new", "modified", "renamed" and "deleted" badge reads. Nothing is persisted.
import { create } from "zustand";
import { artifactKey, type ArtifactKey } from "../artifacts/artifact-key";
import { commands, type ArtifactSummary, type PrSummaryDto } from "../bindings";
import { unwrapResult } from "../ipc/results";
import { withGitRetry } from "./git-unavailable";

export interface PrFileState {
  pendingPr: number | null;
  lastPushedSha: string | null;
  conflict: boolean;
}

interface PrRuntimeState {
  // The one answer to "is it in a pull request": the artifact summaries' states, and
  // every artifact a file of the user's open pull requests belongs to (a deletion, a
  // rename's old half, a skill's asset), which no summary carries.
  fileStates: Record<ArtifactKey, PrFileState>;
  // The summaries' part of it, as last loaded.
  summaryStates: Record<ArtifactKey, PrFileState>;
  // Null until the user's pull requests are loaded.
  myPrs: PrSummaryDto[] | null;
  closedPrByArtifact: Record<ArtifactKey, number>;
  // The files of each pull request created while the page runs, from its creation event:
  // a close may come before the list or the summaries are read again, or before the list
  // was ever loaded.
  createdPrFiles: Record<number, ArtifactKey[]>;
  resolverArtifactKey: ArtifactKey | null;
  pullPreviewOpen: boolean;
  threeWayPath: string | null;
  localCommitsAhead: number | null;
  // Data-relative paths of files in other people's pull requests.
  filesInOthersPrs: ReadonlySet<string>;
  consecutivePollingFailures: number;
  pullInFlight: boolean;
  pullStartedAt: number | null;
  createInFlight: boolean;
  reconcileNudge: number;
  hydrateFromSummaries(summaries: readonly ArtifactSummary[]): void;
  hydrateMyPrs(prs: PrSummaryDto[]): void;
  setFilesInOthersPrs(paths: readonly string[]): void;
  setPollingFailures(count: number): void;
  markPrClosed(number: number, keys: readonly ArtifactKey[]): void;
  noteCreatedPr(pr: PrSummaryDto): void;
  dismissClosedPr(key: ArtifactKey): void;
  openResolver(key: ArtifactKey): void;
  closeResolver(): void;
  openPullPreview(): void;
  closePullPreview(): void;
  openThreeWay(path: string): void;
  closeThreeWay(): void;
  setLocalCommitsBlocked(count: number): void;
  clearLocalCommitsBlocked(): void;
  markPullStarted(): void;
  markPullSettled(): void;
  markCreateStarted(): void;
  markCreateSettled(): void;
  markFilesAttributed(keys: readonly ArtifactKey[], number: number): void;
  bumpReconcileNudge(): void;
  clear(): void;
}

// The poller's failures in a row from which the rail and the pull-request pages warn.
export const POLLING_WARNING_FAILURES = 3;

const INITIAL = {
  fileStates: {} as Record<ArtifactKey, PrFileState>,
  summaryStates: {} as Record<ArtifactKey, PrFileState>,
  myPrs: null,
  closedPrByArtifact: {} as Record<ArtifactKey, number>,
  createdPrFiles: {} as Record<number, ArtifactKey[]>,
  resolverArtifactKey: null,
  pullPreviewOpen: false,
  threeWayPath: null,
  localCommitsAhead: null,
  filesInOthersPrs: new Set<string>() as ReadonlySet<string>,
  consecutivePollingFailures: 0,
  pullInFlight: false,
  pullStartedAt: null,
  createInFlight: false,
};

const sameFileState = (a: PrFileState, b: PrFileState) =>
  a.pendingPr === b.pendingPr && a.lastPushedSha === b.lastPushedSha && a.conflict === b.conflict;

// A refetch that changes nothing keeps the map and every entry, so no badge re-renders.
export function nextFileStates(
  previous: Record<ArtifactKey, PrFileState>,
  summaries: readonly ArtifactSummary[],
): Record<ArtifactKey, PrFileState> {
  const next: Record<ArtifactKey, PrFileState> = {};
  let changed = false;
  let count = 0;
  for (const summary of summaries) {
    if (!summary.pr_state) continue;
    const key = artifactKey(summary.id);
    const fresh = {
      pendingPr: summary.pr_state.pending_pr,
      lastPushedSha: summary.pr_state.last_pushed_sha,
      conflict: summary.pr_state.conflict,
    };
    const old = previous[key];
    if (old !== undefined && sameFileState(old, fresh)) next[key] = old;
    else {
      next[key] = fresh;
      changed = true;
    }
    count += 1;
  }
  if (!changed && count === Object.keys(previous).length) return previous;
  return next;
}

// The summaries' states with, for every artifact they leave without a pull request, the
// pull request of the user's that holds one of its files; equal entries keep `previous`'s
// objects, and an equal map is `previous` itself.
export function withPrRecords(
  previous: Record<ArtifactKey, PrFileState>,
  fromSummaries: Record<ArtifactKey, PrFileState>,
  prs: readonly PrSummaryDto[] | null,
): Record<ArtifactKey, PrFileState> {
  const merged: Record<ArtifactKey, PrFileState> = { ...fromSummaries };
  for (const pr of prs ?? []) {
    for (const file of pr.files ?? []) {
      const key = artifactKey(file.artifact_id);
      if ((merged[key]?.pendingPr ?? null) !== null) continue;
      merged[key] = { pendingPr: pr.number, lastPushedSha: file.last_pushed_sha || null, conflict: merged[key]?.conflict ?? false };
    }
  }
  let changed = Object.keys(merged).length !== Object.keys(previous).length;
  for (const [key, entry] of Object.entries(merged)) {
    const old = previous[key];
    if (old !== undefined && sameFileState(old, entry)) merged[key] = old;
    else changed = true;
  }
  return changed ? merged : previous;
}

export const usePrRuntimeStore = create<PrRuntimeState>()((set, get) => ({
  ...INITIAL,
  reconcileNudge: 0,
  hydrateFromSummaries: (summaries) =>
    set((state) => {
      const summaryStates = nextFileStates(state.summaryStates, summaries);
      if (summaryStates === state.summaryStates) return state;
      return { summaryStates, fileStates: withPrRecords(state.fileStates, summaryStates, state.myPrs) };
    }),
  hydrateMyPrs: (prs) =>
    set((state) => ({ myPrs: prs, fileStates: withPrRecords(state.fileStates, state.summaryStates, prs) })),
  setFilesInOthersPrs: (paths) =>
    set((state) => {
      const same = paths.length === state.filesInOthersPrs.size && paths.every((path) => state.filesInOthersPrs.has(path));
      return same ? state : { filesInOthersPrs: new Set(paths) };
    }),
  setPollingFailures: (count) => set({ consecutivePollingFailures: count }),
  markPrClosed: (number, keys) =>
    set((state) => {
      const closedPrByArtifact = { ...state.closedPrByArtifact };
      for (const key of keys) closedPrByArtifact[key] = number;
      return { closedPrByArtifact };
    }),
  noteCreatedPr: (pr) => {
    set((state) => ({ createdPrFiles: { ...state.createdPrFiles, [pr.number]: (pr.files ?? []).map((file) => artifactKey(file.artifact_id)) } }));
    const known = get().myPrs;
    if (known !== null) get().hydrateMyPrs([...known.filter((other) => other.number !== pr.number), pr]);
  },
  dismissClosedPr: (key) =>
    set((state) => {
      if (!(key in state.closedPrByArtifact)) return state;
      const closedPrByArtifact = { ...state.closedPrByArtifact };
      delete closedPrByArtifact[key];
      return { closedPrByArtifact };
    }),
  openResolver: (key) => set({ resolverArtifactKey: key }),
  closeResolver: () => set({ resolverArtifactKey: null }),
  openPullPreview: () => set({ pullPreviewOpen: true }),
  closePullPreview: () => set({ pullPreviewOpen: false }),
  openThreeWay: (path) => set({ threeWayPath: path }),
  closeThreeWay: () => set({ threeWayPath: null }),
  setLocalCommitsBlocked: (count) => set({ localCommitsAhead: count }),
  clearLocalCommitsBlocked: () => set({ localCommitsAhead: null }),
  markPullStarted: () => set({ pullInFlight: true, pullStartedAt: Date.now() }),
  markPullSettled: () => set({ pullInFlight: false, pullStartedAt: null }),
  markCreateStarted: () => set({ createInFlight: true }),
  markCreateSettled: () => set({ createInFlight: false }),
  markFilesAttributed: (keys, number) =>
    set((state) => {
      const fileStates = { ...state.fileStates };
      for (const key of keys) {
        const old = fileStates[key];
        fileStates[key] = { pendingPr: number, lastPushedSha: old?.lastPushedSha ?? null, conflict: old?.conflict ?? false };
      }
      return { fileStates };
    }),
  bumpReconcileNudge: () => set((state) => ({ reconcileNudge: state.reconcileNudge + 1 })),
  // The nudge keeps its count, so the automatic pull does not fire again for an old one.
  clear: () => set({ ...INITIAL, fileStates: {}, summaryStates: {}, closedPrByArtifact: {}, createdPrFiles: {}, filesInOthersPrs: new Set() }),
}));

export interface PublishableEntry {
  operation: "create" | "update" | "delete";
  renamed: boolean;
}

interface PublishableState {
  publishable: Record<ArtifactKey, PublishableEntry>;
  markPublishable(key: ArtifactKey): void;
  markUnpublishable(key: ArtifactKey): void;
  setMany(map: Record<ArtifactKey, PublishableEntry>): void;
  clear(): void;
}

// The artifacts ahead of main, with the operation a publication would apply.
export const usePublishableStore = create<PublishableState>()((set) => ({
  publishable: {},
  markPublishable: (key) =>
    set((state) => (key in state.publishable ? state : { publishable: { ...state.publishable, [key]: { operation: "update", renamed: false } } })),
  markUnpublishable: (key) =>
    set((state) => {
      if (!(key in state.publishable)) return state;
      const publishable = { ...state.publishable };
      delete publishable[key];
      return { publishable };
    }),
  setMany: (map) =>
    set((state) => {
      // Equal entries keep their objects, so an equal derive re-renders no badge.
      const next: Record<ArtifactKey, PublishableEntry> = {};
      let changed = Object.keys(map).length !== Object.keys(state.publishable).length;
      for (const [key, entry] of Object.entries(map)) {
        const old = state.publishable[key];
        if (old && old.operation === entry.operation && old.renamed === entry.renamed) next[key] = old;
        else {
          next[key] = entry;
          changed = true;
        }
      }
      return changed ? { publishable: next } : state;
    }),
  clear: () => set({ publishable: {} }),
}));

type Live = () => boolean;
const always: Live = () => true;

let deriveRequests = 0;
let deriveApplied = 0;

// Derives the publishable map; an older run that answers after a newer one applied is
// dropped. Throws when the publishable list cannot be read.
export async function deriveAndSetPublishable(live: Live = always): Promise<void> {
  if (!live()) return;
  const run = ++deriveRequests;
  const ids = await unwrapResult(commands.listPublishableIds());
  if (!live()) return;
  const operations = new Map<ArtifactKey, PublishableEntry["operation"]>();
  const renamedTo = new Set<ArtifactKey>();
  if (ids.length > 0) {
    try {
      const classified = await unwrapResult(commands.classifyDirtyOps(ids));
      for (const entry of classified) operations.set(artifactKey(entry.artifact_id), entry.operation);
      const values = [...operations.values()];
      if (values.includes("create") && values.includes("delete")) {
        for (const pair of await unwrapResult(commands.prListRenames())) renamedTo.add(artifactKey(pair.new_id));
      }
    } catch (error) {
      console.warn("publishable verbs unavailable, defaulting to update", error);
    }
  }
  if (!live() || deriveApplied > run) return;
  deriveApplied = run;
  const map: Record<ArtifactKey, PublishableEntry> = {};
  for (const id of ids) {
    const key = artifactKey(id);
    map[key] = { operation: operations.get(key) ?? "update", renamed: renamedTo.has(key) };
  }
  usePublishableStore.getState().setMany(map);
}

export const DERIVE_BACKOFF_MS = [500, 1_000, 2_000, 4_000, 8_000];

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

// Retries a failing derive after each wait; the run after the last wait goes under the
// git-unavailable dialog.
export async function deriveWithBackoff(live: Live = always): Promise<void> {
  const waits = [0, ...DERIVE_BACKOFF_MS];
  for (const [index, wait] of waits.entries()) {
    if (wait > 0) await sleep(wait);
    if (!live()) return;
    if (index === waits.length - 1) break;
    try {
      await deriveAndSetPublishable(live);
      return;
    } catch {
      // the next wait
    }
  }
  await withGitRetry(() => deriveAndSetPublishable(live), live);
}

export function deriveUnderGitRetry(live: Live = always): Promise<void | undefined> {
  return withGitRetry(() => deriveAndSetPublishable(live), live);
}

// RFC 3339 time in milliseconds: any number of fractional digits, "Z" or an offset.
// Date.parse differs between engines on more than three fractional digits.
const RFC3339 = /^(\d{4})-(\d{2})-(\d{2})[Tt ](\d{2}):(\d{2}):(\d{2})(?:\.(\d+))?(?:([Zz])|([+-])(\d{2}):(\d{2}))$/;

export function parseRfc3339(text: string): number | null {
  const match = RFC3339.exec(text);
  if (!match) return null;
  const [, year, month, day, hour, minute, second, fraction, zulu, sign, offsetHours, offsetMinutes] = match;
  const numbers = [year, month, day, hour, minute, second].map(Number);
  if (numbers[1] < 1 || numbers[1] > 12 || numbers[2] < 1 || numbers[2] > 31 || numbers[3] > 23 || numbers[4] > 59 || numbers[5] > 60) {
    return null;
  }
  const millis = fraction ? Math.floor(Number(`0.${fraction}`) * 1000) : 0;
  let time = Date.UTC(numbers[0], numbers[1] - 1, numbers[2], numbers[3], numbers[4], numbers[5], millis);
  if (!zulu) {
    const offset = (Number(offsetHours) * 60 + Number(offsetMinutes)) * 60_000;
    time -= sign === "+" ? offset : -offset;
  }
  return time;
}

export const REVIEW_LOCK_MS = 300_000;

export interface EditLock {
  locked: boolean;
  reason: "review" | "merged_pending_pull" | null;
  unlocksAt: number | null;
}

const UNLOCKED: EditLock = { locked: false, reason: null, unlocksAt: null };

// A file is read-only while its pull request starts its review (five minutes) and while
// its merge waits for the pull of main.
export function prEditLock(fileState: PrFileState | undefined, myPrs: readonly PrSummaryDto[] | null, now: number): EditLock {
  const number = fileState?.pendingPr ?? null;
  if (number === null) return UNLOCKED;
  const pr = myPrs?.find((candidate) => candidate.number === number);
  if (!pr) return UNLOCKED;
  if (pr.state === "merged_pending_pull") return { locked: true, reason: "merged_pending_pull", unlocksAt: null };
  const created = parseRfc3339(pr.created_at);
  if (created === null) return UNLOCKED;
  const unlocksAt = created + REVIEW_LOCK_MS;
  return now < unlocksAt ? { locked: true, reason: "review", unlocksAt } : UNLOCKED;
}

// The edit lock of `key` in the store as it stands.
export function currentEditLock(key: ArtifactKey, now = Date.now()): EditLock {
  const { fileStates, myPrs } = usePrRuntimeStore.getState();
  return prEditLock(fileStates[key], myPrs, now);
}
