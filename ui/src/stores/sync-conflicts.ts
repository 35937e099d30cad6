// The pending sync conflicts and the provider copies an override file eclipses. Every
// change of a conflict carries the core's revision of its key: an older one is ignored,
// so a late snapshot cannot bring back a resolved conflict.
import { create } from "zustand";
import { artifactKey, type ArtifactKey } from "../artifacts/artifact-key";
import type { EclipsedProviderCopyDto, SyncConflictDto } from "../bindings";

export const conflictKey = (context: string, relativePath: string) => `${context}|${relativePath}`;

export function eclipsedKey(copy: Pick<EclipsedProviderCopyDto, "provider" | "context" | "target_id" | "relative_path">): string {
  return `${copy.provider}|${copy.context}|${copy.target_id}|${copy.relative_path}`;
}

type Keyed<V> = Readonly<Record<string, V>>;

interface SyncConflictState {
  bundles: Keyed<SyncConflictDto>;
  backendRevisions: Keyed<number>;
  localRevisions: Keyed<number>;
  eclipsed: Keyed<EclipsedProviderCopyDto>;
  // Both answer whether the change was applied (its revision is not older than the stored one).
  addConflict(conflict: SyncConflictDto, revision?: number): boolean;
  removeConflict(context: string, relativePath: string, revision: number): boolean;
  replaceBundles(bundles: Keyed<SyncConflictDto>, revisions: Keyed<number>): void;
  replaceEclipsed(copies: readonly EclipsedProviderCopyDto[]): void;
  addEclipsed(copy: EclipsedProviderCopyDto): void;
  removeEclipsed(key: string): void;
  clear(): void;
}

function sameKeys<V>(a: Keyed<V>, b: Keyed<V>, same: (x: V, y: V) => boolean): boolean {
  const keys = Object.keys(a);
  return keys.length === Object.keys(b).length && keys.every((key) => key in b && same(a[key], b[key]));
}

const sameBundle = (a: SyncConflictDto, b: SyncConflictDto) => a === b || JSON.stringify(a) === JSON.stringify(b);

export const useSyncConflictStore = create<SyncConflictState>()((set, get) => {
  // Applies `change` to the key's bundles unless `revision` is older than the stored one.
  const revise = (key: string, revision: number, change: (bundles: Keyed<SyncConflictDto>) => Keyed<SyncConflictDto>): boolean => {
    const state = get();
    if (revision < (state.backendRevisions[key] ?? -Infinity)) return false;
    set({
      bundles: change(state.bundles),
      backendRevisions: { ...state.backendRevisions, [key]: revision },
      localRevisions: { ...state.localRevisions, [key]: (state.localRevisions[key] ?? 0) + 1 },
    });
    return true;
  };
  return {
    bundles: {},
    backendRevisions: {},
    localRevisions: {},
    eclipsed: {},
    addConflict: (conflict, revision = 0) => {
      const key = conflictKey(conflict.context, conflict.relative_path);
      return revise(key, revision, (bundles) => ({ ...bundles, [key]: conflict }));
    },
    removeConflict: (context, relativePath, revision) => {
      const key = conflictKey(context, relativePath);
      return revise(key, revision, ({ [key]: _removed, ...bundles }) => bundles);
    },
    replaceBundles: (bundles, revisions) =>
      set((state) =>
        sameKeys(state.bundles, bundles, sameBundle) && sameKeys(state.backendRevisions, revisions, (a, b) => a === b)
          ? state
          : { bundles, backendRevisions: revisions },
      ),
    replaceEclipsed: (copies) =>
      set((state) => {
        const eclipsed = Object.fromEntries(copies.map((copy) => [eclipsedKey(copy), copy]));
        return sameKeys(state.eclipsed, eclipsed, (a, b) => JSON.stringify(a) === JSON.stringify(b)) ? state : { eclipsed };
      }),
    addEclipsed: (copy) => set((state) => ({ eclipsed: { ...state.eclipsed, [eclipsedKey(copy)]: copy } })),
    removeEclipsed: (key) =>
      set((state) => {
        if (!(key in state.eclipsed)) return state;
        const { [key]: _removed, ...eclipsed } = state.eclipsed;
        return { eclipsed };
      }),
    clear: () => set({ bundles: {}, backendRevisions: {}, localRevisions: {}, eclipsed: {} }),
  };
});

export function findConflict(bundles: Keyed<SyncConflictDto>, context: string, relativePath: string): SyncConflictDto | undefined {
  return bundles[conflictKey(context, relativePath)];
}

export function conflictsForArtifact(bundles: Keyed<SyncConflictDto>, key: ArtifactKey): SyncConflictDto[] {
  return Object.values(bundles).filter((bundle) => artifactKey(bundle.artifact_id) === key);
}

export function conflictsForContext(bundles: Keyed<SyncConflictDto>, context: string): SyncConflictDto[] {
  return Object.values(bundles).filter((bundle) => bundle.context === context);
}
