// How the targets panel names, ranks and summarises targets.
import type { SyncTargetDto } from "../../bindings";
import { GLOBAL_AUTO_ID, lastSegment } from "../../query/sync-targets";
import type { SyncState } from "../../stores/sync-state";

export { GLOBAL_AUTO_ID, lastSegment, targetDisplayLabel } from "../../query/sync-targets";

export type TargetDisplayStatus = "conflict" | "failed" | "root_missing" | "paused" | "pending" | "ok";

const STATUS_RANK: Record<TargetDisplayStatus, number> = { conflict: 0, failed: 1, root_missing: 2, paused: 3, pending: 4, ok: 5 };

export function targetDisplayStatus(target: Pick<SyncTargetDto, "paused" | "read_only" | "root_missing">, worst: SyncState | null): TargetDisplayStatus {
  const state = worst ?? "never_synced";
  // A failed push is no conflict: nothing on the two sides disagrees.
  if (state === "conflict") return "conflict";
  if (state === "failed") return "failed";
  if (target.root_missing && !target.read_only) return "root_missing";
  if (target.paused) return "paused";
  if (state === "pending") return "pending";
  return "ok";
}

const collator = new Intl.Collator(undefined, { sensitivity: "base", numeric: true });

// The automatic row first, then by status, by label (or last segment), by path.
export function sortTargets<T extends Pick<SyncTargetDto, "id" | "label" | "path">>(targets: readonly T[], status: (target: T) => TargetDisplayStatus): T[] {
  const name = (target: T) => (target.label?.trim() || lastSegment(target.path));
  return [...targets].sort(
    (a, b) =>
      Number(b.id === GLOBAL_AUTO_ID) - Number(a.id === GLOBAL_AUTO_ID) ||
      STATUS_RANK[status(a)] - STATUS_RANK[status(b)] ||
      collator.compare(name(a), name(b)) ||
      collator.compare(a.path, b.path),
  );
}

const PATH_LIMIT = 250;

export function cutPath(path: string): string {
  return path.length > PATH_LIMIT ? `${path.slice(0, PATH_LIMIT - 1)}…` : path;
}

export interface MemoryPublisherNote {
  dir: string;
  file: "CLAUDE.md" | "AGENTS.md";
}

const PROVIDER_FOLDERS = [".claude/", ".agents/", ".codex/"];

// The directories where the repository publishes one memory file but not its partner:
// the tools then read different memories there.
export function memoryPublisherNotes(published: readonly string[]): MemoryPublisherNote[] {
  const paths = new Set(published.filter((path) => !PROVIDER_FOLDERS.some((prefix) => path.startsWith(prefix))));
  const notes: MemoryPublisherNote[] = [];
  for (const path of paths) {
    const slash = path.lastIndexOf("/");
    const dir = slash < 0 ? "" : path.slice(0, slash);
    const file = path.slice(slash + 1);
    if (file !== "CLAUDE.md" && file !== "AGENTS.md") continue;
    const other = file === "CLAUDE.md" ? "AGENTS.md" : "CLAUDE.md";
    if (paths.has(dir === "" ? other : `${dir}/${other}`)) continue;
    notes.push({ dir, file });
  }
  return notes.sort((a, b) => (a.dir < b.dir ? -1 : a.dir > b.dir ? 1 : 0));
}
