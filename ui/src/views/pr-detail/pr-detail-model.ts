// What the detail page of one pull request shows and sends, as plain functions over its
// summary: the age, the file rows, the pending index and the update it sends, the copied
// resolve commands and the test of a close's answer.
import { artifactKey, type ArtifactKey } from "../../artifacts/artifact-key";
import type { ArtifactIdDto, PrPublicationReview, PrStateDto, PrSummaryDto, PrUpdateSpec } from "../../bindings";
import type { TextKey } from "../../catalogue/en";
import type { Translator } from "../../catalogue/translate";
import { parseRfc3339 } from "../../stores/pr-runtime";

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

// The detail's age of a creation time; null when the time does not parse.
export function detailAge(createdAt: string, now: number, t: Translator): string | null {
  const created = parseRfc3339(createdAt);
  if (created === null) return null;
  const elapsed = now - created;
  if (elapsed < MINUTE) return t("pr.justNow");
  if (elapsed < HOUR) return t("pr.minAgo", { n: Math.floor(elapsed / MINUTE) });
  if (elapsed < DAY) return t("pr.hourAgo", { n: Math.floor(elapsed / HOUR) });
  return t("pr.dayAgo", { n: Math.floor(elapsed / DAY) });
}

export type RowSource =
  | { kind: "file"; id: ArtifactIdDto }
  | { kind: "registry" }
  | { kind: "memory_meta" }
  | { kind: "workflow_denylist" }
  | { kind: "workflow_type"; context: string }
  | { kind: "origins"; context: string };

export interface DetailRow {
  path: string;
  pending: boolean;
  source: RowSource;
}

export const REGISTRY_PATH = "categories.yaml";
export const MEMORY_META_PATH = "memory-meta.yaml";
export const DENYLIST_PATH = "workflow-type-denylist.yaml";
export const workflowTypePath = (context: string) => `contexts/${context}/workflow-type.json`;
export const originsPath = (context: string) => `contexts/${context}/origins.yaml`;

// The pull request's files, then the side files it carries in their fixed order.
export function detailRows(pr: PrSummaryDto): DetailRow[] {
  const rows: DetailRow[] = pr.files.map((file) => ({ path: file.relative_path, pending: file.has_pending_update, source: { kind: "file", id: file.artifact_id } }));
  if (pr.registry) rows.push({ path: REGISTRY_PATH, pending: pr.registry.has_pending_update, source: { kind: "registry" } });
  if (pr.memory_meta) rows.push({ path: MEMORY_META_PATH, pending: pr.memory_meta.has_pending_update, source: { kind: "memory_meta" } });
  if (pr.workflow_denylist) rows.push({ path: DENYLIST_PATH, pending: pr.workflow_denylist.has_pending_update, source: { kind: "workflow_denylist" } });
  for (const row of pr.workflow_types ?? []) {
    rows.push({ path: workflowTypePath(row.context), pending: row.has_pending_update, source: { kind: "workflow_type", context: row.context } });
  }
  for (const row of pr.origins ?? []) {
    rows.push({ path: originsPath(row.context), pending: row.has_pending_update, source: { kind: "origins", context: row.context } });
  }
  return rows;
}

// The pending rows and what an update of them sends, built once per summary.
export interface PendingIndex {
  entries: DetailRow[];
  // One id per distinct artifact, in the order of the rows.
  artifacts: Map<ArtifactKey, ArtifactIdDto>;
  registry: boolean;
  memoryMeta: boolean;
  denylist: boolean;
  workflowTypes: string[];
  origins: string[];
}

export function pendingIndex(rows: readonly DetailRow[]): PendingIndex {
  const index: PendingIndex = { entries: [], artifacts: new Map(), registry: false, memoryMeta: false, denylist: false, workflowTypes: [], origins: [] };
  const workflowTypes = new Set<string>();
  const origins = new Set<string>();
  for (const row of rows) {
    if (!row.pending) continue;
    index.entries.push(row);
    const source = row.source;
    switch (source.kind) {
      case "file": {
        const key = artifactKey(source.id);
        if (!index.artifacts.has(key)) index.artifacts.set(key, source.id);
        break;
      }
      case "registry":
        index.registry = true;
        break;
      case "memory_meta":
        index.memoryMeta = true;
        break;
      case "workflow_denylist":
        index.denylist = true;
        break;
      case "workflow_type":
        workflowTypes.add(source.context);
        break;
      case "origins":
        origins.add(source.context);
        break;
    }
  }
  index.workflowTypes = [...workflowTypes];
  index.origins = [...origins];
  return index;
}

// The update of every pending entry; a message that trims to nothing lets the core
// write one per file.
export function updateSpec(number: number, index: PendingIndex, message: string | null): PrUpdateSpec {
  const trimmed = message?.trim() ?? "";
  return {
    pr_number: number,
    file_changes: [...index.artifacts.values()].map((id) => ({ artifact_id: id, operation: "update" })),
    commit_message: trimmed === "" ? null : trimmed,
    include_registry: index.registry,
    include_memory_meta: index.memoryMeta,
    include_workflow_denylist: index.denylist,
    include_workflow_types: index.workflowTypes,
    include_origins: index.origins,
  };
}

export function defaultCommitMessage(entries: readonly DetailRow[], t: Translator): string {
  if (entries.length === 1) return t("pr.updateSingleFile", { name: entries[0].path.slice(entries[0].path.lastIndexOf("/") + 1) });
  return t("pr.updateNFiles", { files: t.plural("count.files", entries.length) });
}

// A branch of plain ref characters is pasted as it stands; any other is single-quoted
// for the shell. One that git would read as an option, or holding a control character,
// gets no commands.
const PLAIN_BRANCH = /^[A-Za-z0-9._/-]+$/;
// eslint-disable-next-line no-control-regex
const CONTROL = /[\u0000-\u001f\u007f-\u009f]/;

export function resolveCommands(branch: string): string | null {
  if (branch === "" || branch.startsWith("-") || CONTROL.test(branch)) return null;
  const quoted = PLAIN_BRANCH.test(branch) ? branch : `'${branch.replaceAll("'", "'\\''")}'`;
  return `git fetch origin main && git checkout ${quoted} && git merge origin/main`;
}

// Only an applied close of this very pull request confirms it.
export function closeConfirmed(review: PrPublicationReview, number: number): boolean {
  return review.status === "applied" && review.operation === "close" && review.pr_number === number;
}
