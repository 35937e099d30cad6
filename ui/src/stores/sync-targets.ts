// Page-wide state around the sync targets: the last target list of every context (the
// activity lines name targets with it), the churn warning of the global target, the
// pending target-side deletions and the paths settled for the new-targets prompt.
import { create } from "zustand";
import type { SyncDeletePendingDto, SyncTargetDto } from "../bindings";

const NO_TARGETS: readonly SyncTargetDto[] = Object.freeze([]);

interface TargetsByContextState {
  byContext: Readonly<Record<string, readonly SyncTargetDto[]>>;
  setTargets(context: string, targets: readonly SyncTargetDto[]): void;
}

export const useTargetsByContextStore = create<TargetsByContextState>()((set) => ({
  byContext: {},
  setTargets: (context, targets) =>
    set((state) => (state.byContext[context] === targets ? state : { byContext: { ...state.byContext, [context]: targets } })),
}));

export function targetsOf(byContext: TargetsByContextState["byContext"], context: string): readonly SyncTargetDto[] {
  return byContext[context] ?? NO_TARGETS;
}

export interface ChurnWarning {
  relativePath: string;
  cycles: number;
}

export const useGlobalChurnStore = create<{ warning: ChurnWarning | null; raise(warning: ChurnWarning): void; dismiss(): void }>()(
  (set) => ({
    warning: null,
    raise: (warning) => set({ warning }),
    dismiss: () => set({ warning: null }),
  }),
);

export function deletePendingKey(context: string, provider: string | null | undefined, relativePath: string): string {
  return `${context}|${provider ?? "claude"}|${relativePath}`;
}

interface DeletePendingState {
  pending: ReadonlyMap<string, SyncDeletePendingDto>;
  add(record: SyncDeletePendingDto): void;
  remove(key: string): void;
  removeContext(context: string): void;
}

// A Map keeps insertion order; replacing a record under its key keeps its place.
export const useSyncDeletePendingStore = create<DeletePendingState>()((set) => ({
  pending: new Map(),
  add: (record) =>
    set((state) => {
      const pending = new Map(state.pending);
      pending.set(deletePendingKey(record.context, record.provider, record.relative_path), record);
      return { pending };
    }),
  remove: (key) =>
    set((state) => {
      if (!state.pending.has(key)) return state;
      const pending = new Map(state.pending);
      pending.delete(key);
      return { pending };
    }),
  removeContext: (context) =>
    set((state) => {
      const pending = new Map([...state.pending].filter(([, record]) => record.context !== context));
      return pending.size === state.pending.size ? state : { pending };
    }),
}));

interface NewTargetsState {
  modalOpen: boolean;
  settled: ReadonlySet<string>;
  open(): void;
  close(): void;
  settle(paths: readonly string[]): void;
}

export const useNewTargetsStore = create<NewTargetsState>()((set) => ({
  modalOpen: false,
  settled: new Set(),
  open: () => set({ modalOpen: true }),
  close: () => set({ modalOpen: false, settled: new Set() }),
  settle: (paths) => set((state) => (paths.length === 0 ? state : { settled: new Set([...state.settled, ...paths]) })),
}));
