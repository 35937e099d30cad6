// The rows of an XML tag tree and the stored paths that select its leaves: what each row
// shows, and the minimal list a click stores.
import type { XmlTagNodeDto } from "../bindings";

export interface TagRow {
  path: string;
  name: string;
  depth: number;
  parent: string | null;
  leaves: string[];
}

export type RowState = "on" | "mixed" | "off";

export function tagRows(tree: readonly XmlTagNodeDto[]): TagRow[] {
  const rows: TagRow[] = [];
  const byPath = new Map<string, TagRow>();
  const walk = (node: XmlTagNodeDto, depth: number, parent: string | null): string[] => {
    const path = parent === null ? node.name : `${parent}.${node.name}`;
    let row = byPath.get(path);
    if (!row) {
      row = { path, name: node.name, depth, parent, leaves: [] };
      byPath.set(path, row);
      rows.push(row);
    }
    const leaves = node.children.length === 0 ? [path] : node.children.flatMap((child) => walk(child, depth + 1, path));
    for (const leaf of leaves) if (!row.leaves.includes(leaf)) row.leaves.push(leaf);
    return leaves;
  };
  for (const node of tree) walk(node, 0, null);
  return rows;
}

export interface TagSelection {
  selected: Set<string>;
  stale: string[];
}

export function tagSelection(rows: readonly TagRow[], paths: readonly string[]): TagSelection {
  const byPath = new Map(rows.map((row) => [row.path, row]));
  const selected = new Set<string>();
  const stale: string[] = [];
  for (const path of paths) {
    const row = byPath.get(path);
    if (row) for (const leaf of row.leaves) selected.add(leaf);
    else stale.push(path);
  }
  return { selected, stale };
}

export function rowState(row: TagRow, selected: ReadonlySet<string>): RowState {
  const on = row.leaves.filter((leaf) => selected.has(leaf)).length;
  return on === 0 ? "off" : on === row.leaves.length ? "on" : "mixed";
}

// The fully-on rows whose parent is not fully on, then the stale paths.
export function minimalPaths(rows: readonly TagRow[], selected: ReadonlySet<string>, stale: readonly string[]): string[] {
  const full = new Set(rows.filter((row) => rowState(row, selected) === "on").map((row) => row.path));
  return [...rows.filter((row) => full.has(row.path) && (row.parent === null || !full.has(row.parent))).map((row) => row.path), ...stale];
}

// A click turns the row's leaves on, or off when it is fully on; with an anchor, every
// row between the two takes the same state.
export function clickRow(rows: readonly TagRow[], paths: readonly string[], index: number, anchor: number | null): string[] {
  const { selected, stale } = tagSelection(rows, paths);
  const turnOn = rowState(rows[index], selected) !== "on";
  const [from, to] = anchor === null || anchor === index ? [index, index] : [Math.min(anchor, index), Math.max(anchor, index)];
  for (const row of rows.slice(from, to + 1)) for (const leaf of row.leaves) (turnOn ? selected.add(leaf) : selected.delete(leaf));
  return minimalPaths(rows, selected, stale);
}

export function selectAll(rows: readonly TagRow[], paths: readonly string[]): string[] {
  const { stale } = tagSelection(rows, paths);
  return [...rows.filter((row) => row.depth === 0).map((row) => row.path), ...stale];
}

// Toggling an exposed top-level tag; every tag or none stores an empty scope.
export function toggleScope(names: readonly string[], scope: readonly string[], name: string): string[] {
  const current = new Set(scope.length === 0 ? names : scope);
  if (current.has(name)) current.delete(name);
  else current.add(name);
  const next = names.filter((each) => current.has(each));
  return next.length === 0 || next.length === names.length ? [] : next;
}
