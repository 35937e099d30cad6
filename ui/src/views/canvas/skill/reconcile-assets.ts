// What a change on disk means for each open asset file: taken over silently, its tab
// closed, or a conflict for the user. Reads only the open assets: one listing, one read each.
import type { AssetBuffer, AssetConflict, AssetStore } from "./asset-state";

// Null: nothing is known of the disk (the read failed while the listing holds the file).
export type DiskState = { present: false } | { present: true; text: string } | null;

export type Reconciliation =
  | { kind: "none" }
  | { kind: "silent-reload"; disk: string }
  | { kind: "close" }
  | { kind: "conflict-modified"; base: string; disk: string }
  | { kind: "conflict-deleted"; base: string };

export function reconcileAsset(buffer: AssetBuffer, disk: DiskState): Reconciliation {
  if (disk === null) return { kind: "none" };
  const dirty = buffer.text !== buffer.baseline;
  if (disk.present) {
    if (disk.text === buffer.baseline) return { kind: "none" };
    if (!dirty || disk.text === buffer.text) return { kind: "silent-reload", disk: disk.text };
    return { kind: "conflict-modified", base: buffer.baseline, disk: disk.text };
  }
  return dirty ? { kind: "conflict-deleted", base: buffer.baseline } : { kind: "close" };
}

export interface AssetReader {
  list(): Promise<readonly string[]>;
  read(rel: string): Promise<string>;
}

// The disk's state of each path; null when the listing failed.
export async function readDiskStates(paths: readonly string[], reader: AssetReader): Promise<Map<string, DiskState> | null> {
  let listed: ReadonlySet<string>;
  try {
    listed = new Set(await reader.list());
  } catch {
    return null;
  }
  const states = await Promise.all(
    paths.map(async (rel): Promise<DiskState> => {
      if (!listed.has(rel)) return { present: false };
      try {
        return { present: true, text: await reader.read(rel) };
      } catch {
        return null;
      }
    }),
  );
  return new Map(paths.map((rel, index) => [rel, states[index]]));
}

// Classifies against the buffers as they are now: a buffer closed meanwhile is skipped,
// one typed into meanwhile is dirty.
export function applyDiskStates(store: AssetStore, disk: ReadonlyMap<string, DiskState>): void {
  for (const [rel, state] of disk) {
    const current = store.getState();
    const buffer = current.buffers.get(rel);
    if (!buffer) continue;
    const decision = reconcileAsset(buffer, state);
    switch (decision.kind) {
      case "none":
        break;
      case "silent-reload":
        current.openBuffer(rel, { text: decision.disk, baseline: decision.disk });
        current.clearConflict(rel);
        break;
      case "close":
        current.dropAsset(rel);
        break;
      case "conflict-modified":
      case "conflict-deleted": {
        const conflict: AssetConflict =
          decision.kind === "conflict-modified" ? { kind: "modified", base: decision.base, disk: decision.disk } : { kind: "deleted", base: decision.base };
        current.setConflict(rel, conflict);
        break;
      }
    }
  }
}

// One run after another: an older run's answers are dropped once a newer one started.
export function reconciler(store: AssetStore, reader: AssetReader) {
  let latest = 0;
  return async function run(): Promise<void> {
    const mine = ++latest;
    const open = [...store.getState().buffers.keys()];
    if (open.length === 0) return;
    const disk = await readDiskStates(open, reader);
    if (disk === null || mine !== latest) return;
    applyDiskStates(store, disk);
  };
}
