// What the composer shows and sends, as pure functions over the stores' sets and the
// queries' answers: candidates, rows, items, default texts, the create request and its
// checks. The page renders them; nothing here reads a store.
import { artifactKey, type ArtifactKey } from "../../artifacts/artifact-key";
import { artifactName } from "../../artifacts/kinds";
import type { ArtifactIdDto, PrBucketSpec, PrFileOp, RegistryOpDto } from "../../bindings";
import type { SideFilePrStatus } from "../../query/side-files";

export const TITLE_LIMIT = 75;
export const DESCRIPTION_LIMIT = 2_000;

export interface Candidate {
  key: ArtifactKey;
  id: ArtifactIdDto;
  // The kind as it travels ("AGENTS.md" for memories) and the name.
  word: string;
  name: string;
}

const travelWord = (id: ArtifactIdDto): string => (id.kind === "memory" ? "AGENTS.md" : id.kind);

export const candidateLabel = (id: ArtifactIdDto): string => `${travelWord(id)}: ${artifactName(id)}`;

// Keys stay the same across the stores' changes, so each is parsed once per page.
const parsedKeys = new Map<string, ArtifactIdDto | null>();

// The id a key names, or null when it does not round-trip as an artifact identity.
export function parseCandidateKey(key: string): ArtifactIdDto | null {
  let id = parsedKeys.get(key);
  if (id !== undefined) return id;
  try {
    const parsed = JSON.parse(key) as ArtifactIdDto;
    id = artifactKey(parsed) === key ? parsed : null;
  } catch {
    id = null;
  }
  parsedKeys.set(key, id);
  return id;
}

// One collator: far cheaper per comparison than String.prototype.localeCompare.
const compare = new Intl.Collator().compare;

export interface CandidateSets {
  fresh: Candidate[];
  pendingUpdate: Candidate[];
}

// The union of the unsaved and the publishable keys, sorted, split by whether the file
// already belongs to one of the user's open pull requests.
export function composerCandidates(
  dirty: Iterable<ArtifactKey>,
  publishable: Iterable<ArtifactKey>,
  pendingPrOf: (key: ArtifactKey) => number | null,
): CandidateSets {
  const seen = new Set<ArtifactKey>();
  const all: Candidate[] = [];
  for (const source of [dirty, publishable]) {
    for (const key of source) {
      if (seen.has(key)) continue;
      seen.add(key);
      const id = parseCandidateKey(key);
      if (id) all.push({ key, id, word: travelWord(id), name: artifactName(id) });
    }
  }
  all.sort((a, b) => compare(a.word, b.word) || compare(a.name, b.name));
  const fresh: Candidate[] = [];
  const pendingUpdate: Candidate[] = [];
  for (const candidate of all) (pendingPrOf(candidate.key) === null ? fresh : pendingUpdate).push(candidate);
  return { fresh, pendingUpdate };
}

export interface RenamePair {
  oldId: ArtifactIdDto;
  newId: ArtifactIdDto;
}

// The scoped key and its rename partner; every candidate without a scope.
export function scopeCandidates(candidates: Candidate[], scope: ArtifactKey | null, renames: readonly RenamePair[]): Candidate[] {
  if (scope === null) return candidates;
  const keep = new Set([scope]);
  for (const pair of renames) {
    const oldKey = artifactKey(pair.oldId);
    const newKey = artifactKey(pair.newId);
    if (oldKey === scope) keep.add(newKey);
    if (newKey === scope) keep.add(oldKey);
  }
  return candidates.filter((candidate) => keep.has(candidate.key));
}

export interface Classification {
  operation: PrFileOp;
  noOp: boolean;
}

export type Row =
  | { kind: "single"; rowKey: string; key: ArtifactKey; id: ArtifactIdDto; op: PrFileOp }
  | { kind: "rename"; rowKey: string; oldKey: ArtifactKey; newKey: ArtifactKey; oldId: ArtifactIdDto; newId: ArtifactIdDto };

export const renameRowKey = (oldKey: ArtifactKey, newKey: ArtifactKey) => `rename:${oldKey}->${newKey}`;

export interface RowsResult {
  rows: Row[];
  // The no-op candidates dropped, with whether each was a deletion.
  dropped: { candidate: Candidate; deletion: boolean }[];
}

// One pass over maps: no-ops drop, rename halves pair into one row at the first member.
export function composerRows(candidates: readonly Candidate[], classes: ReadonlyMap<ArtifactKey, Classification>, renames: readonly RenamePair[]): RowsResult {
  const dropped: RowsResult["dropped"] = [];
  const kept: Candidate[] = [];
  for (const candidate of candidates) {
    const entry = classes.get(candidate.key);
    if (entry?.noOp) dropped.push({ candidate, deletion: entry.operation === "delete" });
    else kept.push(candidate);
  }
  const present = new Map(kept.map((candidate) => [candidate.key, candidate]));
  const opOf = (key: ArtifactKey): PrFileOp => classes.get(key)?.operation ?? "update";
  const pairOf = new Map<ArtifactKey, Row & { kind: "rename" }>();
  for (const pair of renames) {
    const oldKey = artifactKey(pair.oldId);
    const newKey = artifactKey(pair.newId);
    if (oldKey === newKey || !present.has(oldKey) || !present.has(newKey)) continue;
    if (pairOf.has(oldKey) || pairOf.has(newKey)) continue;
    if (opOf(oldKey) !== "delete" || opOf(newKey) !== "create") continue;
    const row = { kind: "rename" as const, rowKey: renameRowKey(oldKey, newKey), oldKey, newKey, oldId: present.get(oldKey)!.id, newId: present.get(newKey)!.id };
    pairOf.set(oldKey, row);
    pairOf.set(newKey, row);
  }
  const rows: Row[] = [];
  const placed = new Set<string>();
  for (const candidate of kept) {
    const pair = pairOf.get(candidate.key);
    if (pair) {
      if (!placed.has(pair.rowKey)) {
        placed.add(pair.rowKey);
        rows.push(pair);
      }
    } else rows.push({ kind: "single", rowKey: candidate.key, key: candidate.key, id: candidate.id, op: opOf(candidate.key) });
  }
  return { rows, dropped };
}

export const rowKeysOf = (row: Row): ArtifactKey[] => (row.kind === "rename" ? [row.oldKey, row.newKey] : [row.key]);

export type SideKind = "registry" | "memoryMeta" | "workflowDenylist" | "workflowType" | "origins";

export interface SideItem {
  itemId: string;
  kind: SideKind;
  context: string | null;
  file: string;
  op: RegistryOpDto;
}

export type Item = { itemId: string; type: "row"; row: Row } | { itemId: string; type: "side"; side: SideItem };

export const rowItemId = (rowKey: string) => `row:${rowKey}`;

// The diverging side files in the composer's order: the three root files, then each
// workflow type, then each origins file.
export function sideItems(status: SideFilePrStatus): SideItem[] {
  const items: SideItem[] = [];
  if (status.registry) items.push({ itemId: "registry", kind: "registry", context: null, file: "categories.yaml", op: status.registry.op });
  if (status.memoryMeta) items.push({ itemId: "memoryMeta", kind: "memoryMeta", context: null, file: "memory-meta.yaml", op: status.memoryMeta.op });
  if (status.workflowDenylist) {
    items.push({ itemId: "workflowDenylist", kind: "workflowDenylist", context: null, file: "workflow-type-denylist.yaml", op: status.workflowDenylist.op });
  }
  for (const file of status.workflowTypes) items.push({ itemId: `wt:${file.context}`, kind: "workflowType", context: file.context, file: file.relativePath, op: file.op });
  for (const file of status.origins) items.push({ itemId: `origins:${file.context}`, kind: "origins", context: file.context, file: file.relativePath, op: file.op });
  return items;
}

export function composerItems(sides: readonly SideItem[], rows: readonly Row[]): Item[] {
  return [
    ...sides.map((side): Item => ({ itemId: side.itemId, type: "side", side })),
    ...rows.map((row): Item => ({ itemId: rowItemId(row.rowKey), type: "row", row })),
  ];
}

// ---- Default texts, always English ----

const OP_WORDS: Record<PrFileOp | "rename", string> = { create: "Create", update: "Update", delete: "Delete", rename: "Rename" };
const OP_RANK: Record<PrFileOp | "rename", number> = { create: 0, update: 1, delete: 2, rename: 3 };
const KIND_WORDS: Record<ArtifactIdDto["kind"], [string, string]> = {
  content: ["content", "contents"],
  prompt: ["prompt", "prompts"],
  flow: ["flow", "flows"],
  context: ["context", "contexts"],
  skill: ["skill", "skills"],
  command: ["command", "commands"],
  agent: ["agent", "agents"],
  memory: ["memory", "memories"],
};
const SIDE_WORDS: Record<SideKind, [string, string]> = {
  registry: ["categories registry", "categories registries"],
  memoryMeta: ["memory metadata", "memory metadata"],
  workflowType: ["workflow type", "workflow types"],
  workflowDenylist: ["workflow-type denylist", "workflow-type denylists"],
  origins: ["origins", "origins"],
};

interface TextInput {
  verb: PrFileOp | "rename";
  type: string;
  plural: string;
  phrase: string;
  // The named context of a skill, command, agent or memory row; null cancels the prefix.
  prefixContext: string | null;
  name: string;
  oldName: string;
}

function rowInput(row: Row): TextInput {
  const id = row.kind === "rename" ? row.newId : row.id;
  const [type, plural] = KIND_WORDS[id.kind];
  const scoped = id.kind === "skill" || id.kind === "command" || id.kind === "agent" || id.kind === "memory";
  const prefixContext = scoped && id.context.kind === "named" ? id.context.slug : null;
  if (row.kind === "rename") {
    const oldName = artifactName(row.oldId);
    const name = artifactName(row.newId);
    return { verb: "rename", type, plural, phrase: `Rename ${type}: ${oldName} → ${name}`, prefixContext, name, oldName };
  }
  const name = artifactName(row.id);
  return { verb: row.op, type, plural, phrase: `${OP_WORDS[row.op]} ${type}: ${name}`, prefixContext, name, oldName: "" };
}

function sideInput(side: SideItem): TextInput {
  const [type, plural] = SIDE_WORDS[side.kind];
  const suffix = side.context === null ? "" : `: ${side.context}`;
  return { verb: side.op, type, plural, phrase: `${OP_WORDS[side.op]} ${type}${suffix}`, prefixContext: null, name: side.context ?? "", oldName: "" };
}

export interface DefaultTexts {
  title: string;
  description: string;
}

export function defaultTexts(rows: readonly Row[], sides: readonly SideItem[]): DefaultTexts {
  const inputs = [...rows.map(rowInput), ...sides.map(sideInput)];
  if (inputs.length === 0) return { title: "", description: "" };
  let title: string;
  const verbs = new Set(inputs.map((input) => input.verb));
  if (inputs.length === 1) title = inputs[0].phrase;
  else if (verbs.size === 1) {
    const verb = OP_WORDS[inputs[0].verb];
    const types = new Set(inputs.map((input) => input.type));
    title = types.size === 1 ? `${verb} ${inputs.length} ${inputs[0].plural}` : `${verb} ${inputs.length} files across ${types.size} types`;
  } else {
    const counts = (["create", "update", "delete", "rename"] as const)
      .map((verb) => [verb, inputs.filter((input) => input.verb === verb).length] as const)
      .filter(([, count]) => count > 0);
    title = counts.map(([verb, count]) => `${OP_WORDS[verb]} ${count}`).join(", ");
  }
  const context = inputs[0].prefixContext;
  if (context !== null && inputs.every((input) => input.prefixContext === context)) title = `[${context}] ${title}`;
  const lines = [...inputs].sort(
    (a, b) => compare(a.type, b.type) || compare(a.name, b.name) || OP_RANK[a.verb] - OP_RANK[b.verb] || compare(a.oldName, b.oldName),
  );
  return { title, description: lines.map((input) => `- ${input.phrase}`).join("\n") };
}

// ---- The request and its checks ----

export interface Card {
  title: string;
  description: string;
  rows: readonly Row[];
  sides: readonly SideItem[];
}

export function bucketSpec(card: Card): PrBucketSpec {
  const file_changes = card.rows.flatMap((row) =>
    row.kind === "rename"
      ? [
          { artifact_id: row.oldId, operation: "delete" as const },
          { artifact_id: row.newId, operation: "create" as const },
        ]
      : [{ artifact_id: row.id, operation: row.op }],
  );
  const has = (kind: SideKind) => card.sides.some((side) => side.kind === kind);
  const contexts = (kind: SideKind) => card.sides.filter((side) => side.kind === kind).map((side) => side.context!);
  return {
    title: card.title.trim(),
    description: card.description,
    file_changes,
    include_registry: has("registry"),
    include_memory_meta: has("memoryMeta"),
    include_workflow_types: contexts("workflowType"),
    include_workflow_denylist: has("workflowDenylist"),
    include_origins: contexts("origins"),
  };
}

export type RequestFault =
  | { key: "pr.bucketNeedOne" | "pr.bucketOneRegistry" | "pr.bucketOneMemoryMeta" | "pr.bucketOneWorkflowDenylist" }
  | { key: "pr.bucketEmptyTitle" | "pr.bucketNoFiles" | "pr.bucketDuplicate"; n: number }
  | { key: "pr.bucketOneWorkflowType" | "pr.bucketOneOrigins"; context: string };

// The first fault of the request, in the order the user is told about them; null when
// it may be sent.
export function requestFault(buckets: readonly PrBucketSpec[]): RequestFault | null {
  if (buckets.length === 0) return { key: "pr.bucketNeedOne" };
  const count = (flag: (bucket: PrBucketSpec) => boolean | undefined) => buckets.filter(flag).length;
  if (count((bucket) => bucket.include_registry) > 1) return { key: "pr.bucketOneRegistry" };
  if (count((bucket) => bucket.include_memory_meta) > 1) return { key: "pr.bucketOneMemoryMeta" };
  if (count((bucket) => bucket.include_workflow_denylist) > 1) return { key: "pr.bucketOneWorkflowDenylist" };
  const artifacts = new Set<ArtifactKey>();
  const workflowTypes = new Set<string>();
  const origins = new Set<string>();
  for (const [index, bucket] of buckets.entries()) {
    const n = index + 1;
    if (bucket.title.trim() === "") return { key: "pr.bucketEmptyTitle", n };
    const sides =
      (bucket.include_registry ? 1 : 0) +
      (bucket.include_memory_meta ? 1 : 0) +
      (bucket.include_workflow_denylist ? 1 : 0) +
      (bucket.include_workflow_types?.length ?? 0) +
      (bucket.include_origins?.length ?? 0);
    if (bucket.file_changes.length === 0 && sides === 0) return { key: "pr.bucketNoFiles", n };
    for (const change of bucket.file_changes) {
      const key = artifactKey(change.artifact_id);
      if (artifacts.has(key)) return { key: "pr.bucketDuplicate", n };
      artifacts.add(key);
    }
    for (const context of bucket.include_workflow_types ?? []) {
      if (workflowTypes.has(context)) return { key: "pr.bucketOneWorkflowType", context };
      workflowTypes.add(context);
    }
    for (const context of bucket.include_origins ?? []) {
      if (origins.has(context)) return { key: "pr.bucketOneOrigins", context };
      origins.add(context);
    }
  }
  return null;
}

// ---- Split mode ----

export interface Bucket {
  id: string;
  title: string;
  description: string;
  titleAuto: boolean;
  descriptionAuto: boolean;
  rowKeys: string[];
}

// A bucket's auto texts follow its rows (and, for the first bucket, the side files).
export function refreshBucketTexts(buckets: readonly Bucket[], rowsByKey: ReadonlyMap<string, Row>, sides: readonly SideItem[]): Bucket[] {
  return buckets.map((bucket, index) => {
    if (!bucket.titleAuto && !bucket.descriptionAuto) return bucket;
    const texts = defaultTexts(
      bucket.rowKeys.flatMap((key) => rowsByKey.get(key) ?? []),
      index === 0 ? sides : [],
    );
    const title = bucket.titleAuto ? texts.title : bucket.title;
    const description = bucket.descriptionAuto ? texts.description : bucket.description;
    return title === bucket.title && description === bucket.description ? bucket : { ...bucket, title, description };
  });
}

export function splitValid(buckets: readonly Bucket[], selectedRowKeys: readonly string[]): boolean {
  if (buckets.length === 0) return false;
  const placed = new Set<string>();
  for (const bucket of buckets) {
    if (bucket.title.trim() === "" || bucket.rowKeys.length === 0) return false;
    for (const key of bucket.rowKeys) {
      if (placed.has(key)) return false;
      placed.add(key);
    }
  }
  return selectedRowKeys.every((key) => placed.has(key));
}
