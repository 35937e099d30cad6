// The rows of the revert-all dialog, what a batch did to each, and where the route goes
// after it.
import { artifactKey, artifactRelativePath, parseArtifactKey, type ArtifactKey } from "../../artifacts/artifact-key";
import type { ArtifactIdDto, RegistryOpDto, RevertPathOutcomeDto } from "../../bindings";
import type { PrFileState, PublishableEntry } from "../../stores/pr-runtime";
import { isDone, pathResult, rowsOf, type PathOnlyItem, type RenamePair, type RevertBatch } from "./revert-to-main";
import { ROOT_FILES, type PendingPathOnly } from "./use-path-only-pending";

export type RevertRow =
  | { type: "single"; rowKey: string; key: ArtifactKey; id: ArtifactIdDto; operation: PublishableEntry["operation"]; noop: boolean; path: string; pendingPr: number | null }
  | { type: "rename"; rowKey: string; pair: RenamePair; path: string; newPath: string; pendingPr: number | null }
  | { type: "path"; rowKey: string; path: string; item: PathOnlyItem; operation: RegistryOpDto; root: boolean };

export interface RowInputs {
  dirty: ReadonlySet<ArtifactKey>;
  publishable: Readonly<Record<ArtifactKey, PublishableEntry>>;
  fileStates: Readonly<Record<ArtifactKey, PrFileState>>;
  renames: readonly { oldId: ArtifactIdDto; newId: ArtifactIdDto }[];
  pathOnly: readonly PendingPathOnly[];
  legacy: ReadonlySet<ArtifactKey>;
}

export interface RevertRows {
  rows: RevertRow[];
  heldBack: RevertRow[];
}

const pendingOf = (inputs: RowInputs, key: ArtifactKey) => inputs.fileStates[key]?.pendingPr ?? null;

export function revertAllRows(inputs: RowInputs): RevertRows {
  const candidates = new Set<ArtifactKey>([...inputs.dirty, ...Object.keys(inputs.publishable)]);
  const pairs = inputs.renames.map((pair) => ({ oldKey: artifactKey(pair.oldId), newKey: artifactKey(pair.newId), oldId: pair.oldId, newId: pair.newId }));
  const uses = new Map<ArtifactKey, number>();
  for (const pair of pairs) for (const key of [pair.oldKey, pair.newKey]) uses.set(key, (uses.get(key) ?? 0) + 1);
  const rows: RevertRow[] = [];
  const heldBack: RevertRow[] = [];
  const paired = new Set<ArtifactKey>();
  for (const pair of pairs) {
    if (pair.oldKey === pair.newKey || uses.get(pair.oldKey) !== 1 || uses.get(pair.newKey) !== 1) continue;
    if (!candidates.has(pair.oldKey) && !candidates.has(pair.newKey)) continue;
    paired.add(pair.oldKey).add(pair.newKey);
    rows.push({
      type: "rename",
      rowKey: `rename:${pair.oldKey}->${pair.newKey}`,
      pair,
      path: artifactRelativePath(pair.oldId),
      newPath: artifactRelativePath(pair.newId),
      pendingPr: pendingOf(inputs, pair.newKey),
    });
  }
  for (const key of candidates) {
    if (paired.has(key)) continue;
    const id = parseArtifactKey(key);
    const row: RevertRow = {
      type: "single",
      rowKey: key,
      key,
      id,
      operation: inputs.publishable[key]?.operation ?? "update",
      noop: !(key in inputs.publishable),
      path: artifactRelativePath(id),
      pendingPr: pendingOf(inputs, key),
    };
    (inputs.legacy.has(key) ? heldBack : rows).push(row);
  }
  for (const item of inputs.pathOnly) {
    rows.push({ type: "path", rowKey: `path:${item.path}`, path: item.path, item: { path: item.path, kind: item.kind }, operation: item.op, root: ROOT_FILES.has(item.path) });
  }
  const byPath = (a: RevertRow, b: RevertRow) => a.path.localeCompare(b.path);
  rows.sort(byPath);
  heldBack.sort(byPath);
  return { rows, heldBack };
}

export function batchOf(rows: readonly RevertRow[]): RevertBatch {
  const batch: RevertBatch = { singles: [], pairs: [], pathOnly: [] };
  for (const row of rows) {
    if (row.type === "single") batch.singles.push(row.key);
    else if (row.type === "rename") batch.pairs.push(row.pair);
    else batch.pathOnly.push(row.item);
  }
  return batch;
}

const DEPLOYED = new Set(["skill", "command", "agent", "memory"]);

// Whether reverting the row removes copies deployed to agent tools.
export function removesDeployedCopies(row: RevertRow): boolean {
  if (row.type === "rename") return DEPLOYED.has(row.pair.newId.kind);
  if (row.type === "single") return row.id.kind === "skill" || (DEPLOYED.has(row.id.kind) && row.operation === "create");
  return false;
}

// A row failed when any of its paths did; a single sent no path when it only had unsaved
// edits (`sent` holds the keys that were ahead of main before the batch).
export function rowFailed(row: RevertRow, outcomes: readonly RevertPathOutcomeDto[], sent: ReadonlySet<ArtifactKey>): boolean {
  const ok = (path: string) => {
    const result = pathResult(path, outcomes);
    return result === "wrote" || result === "gone";
  };
  if (row.type === "single") return sent.has(row.key) && !ok(row.path);
  if (row.type === "rename") return !ok(row.path) || !ok(row.newPath);
  return !ok(row.path);
}

// The paths of a failed row that did not come back done.
export function failedPathsOf(row: RevertRow, outcomes: readonly RevertPathOutcomeDto[]): string[] {
  const paths = row.type === "rename" ? [row.path, row.newPath] : [row.path];
  return paths.flatMap((path) => {
    const rows = rowsOf(path, outcomes);
    if (rows.length === 0) return [path];
    return rows.filter((outcome) => !isDone(outcome)).map((outcome) => outcome.path);
  });
}

// Where the route goes after a batch, or null to stay: the new half of a reverted rename
// whose new path is gone opens the old half when it was written, else home; any other
// artifact whose path is gone goes home.
export function navigationAfterBatch(openKey: ArtifactKey | null, rows: readonly RevertRow[], outcomes: readonly RevertPathOutcomeDto[]): string | null {
  if (openKey === null) return null;
  for (const row of rows) {
    if (row.type !== "rename" || row.pair.newKey !== openKey) continue;
    if (pathResult(row.newPath, outcomes) !== "gone") continue;
    return pathResult(row.path, outcomes) === "wrote" ? row.pair.oldKey : "/";
  }
  const gone = pathResult(artifactRelativePath(parseArtifactKey(openKey)), outcomes) === "gone";
  const inBatch = rows.some((row) => (row.type === "single" && row.key === openKey) || (row.type === "rename" && row.pair.oldKey === openKey));
  return gone && inBatch ? "/" : null;
}
