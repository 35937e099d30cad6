// The new-document wizard's working record: its validation, recomputed on every change,
// and the new-artifact record Create sends.
import type { ArtifactKindDto, ContextScopeDto, NewArtifactSpec } from "../../bindings";
import type { TextKey } from "../../catalogue/en";
import { trimWhiteSpace } from "../../text/white-space";
import { KEBAB_SLUG, tagsProblem } from "../../validation/rules";
import { deriveSlug } from "../canvas/metadata/field-text";
import { scopedEntry, slugEntry, type WizardIndex } from "./wizard-index";

export interface NewDocumentRecord {
  slug: string;
  title: string;
  description: string;
  name: string;
  context: string;
  contextScope: string;
  argumentHint: string;
  color: string;
  memoryPath: string;
  tags: readonly string[];
  featured: boolean;
  draft: boolean;
  category: string;
}

export const EMPTY_RECORD: NewDocumentRecord = {
  slug: "",
  title: "",
  description: "",
  name: "",
  context: "",
  contextScope: "global",
  argumentHint: "",
  color: "",
  memoryPath: "AGENTS.md",
  tags: [],
  featured: false,
  draft: false,
  category: "",
};

export function isEdited(record: NewDocumentRecord): boolean {
  return (Object.keys(EMPTY_RECORD) as (keyof NewDocumentRecord)[]).some((field) =>
    field === "tags" ? record.tags.length > 0 : record[field] !== EMPTY_RECORD[field],
  );
}

export const SCOPED_KINDS: ReadonlySet<ArtifactKindDto> = new Set(["skill", "command", "agent"]);
const NAMED_KINDS: ReadonlySet<ArtifactKindDto> = new Set(["skill", "agent"]);
const TITLED_KINDS: ReadonlySet<ArtifactKindDto> = new Set(["content", "prompt", "flow", "context"]);

// The field a kind's slug follows; null for a command (and a memory, which has none).
export function slugSource(kind: ArtifactKindDto): "title" | "name" | null {
  if (NAMED_KINDS.has(kind)) return "name";
  return TITLED_KINDS.has(kind) ? "title" : null;
}

// A changed field, with the slug following the title or name while it is automatic.
export function withField<K extends keyof NewDocumentRecord>(
  record: NewDocumentRecord,
  kind: ArtifactKindDto,
  field: K,
  value: NewDocumentRecord[K],
  manualSlug: boolean,
): NewDocumentRecord {
  const next = { ...record, [field]: value };
  if (!manualSlug && field === slugSource(kind)) next.slug = deriveSlug(value as string);
  return next;
}

export function rederived(record: NewDocumentRecord, kind: ArtifactKindDto): NewDocumentRecord {
  const source = slugSource(kind);
  return source === null ? record : { ...record, slug: deriveSlug(record[source]) };
}

export type WizardField = "title" | "name" | "description" | "slug" | "memoryPath" | "tags";
export type FieldErrors = Partial<Record<WizardField, TextKey>>;

const DRIVE = /^[A-Za-z]:/;
const ROOT_FILE = "AGENTS.md";

// The memory path without its final "AGENTS.md" and the slash before it.
export function memorySubpath(path: string): string {
  const trimmed = trimWhiteSpace(path);
  return trimmed === ROOT_FILE ? "" : trimmed.slice(0, -`/${ROOT_FILE}`.length);
}

export function memoryPathProblem(path: string, scope: string, index: WizardIndex): TextKey | null {
  const trimmed = trimWhiteSpace(path);
  if (trimmed === "") return "wizard.nd.pathRequired";
  if (trimmed.includes("\\")) return "wizard.nd.useForwardSlashes";
  if (trimmed.startsWith("/") || DRIVE.test(trimmed)) return "wizard.nd.pathRelative";
  if (trimmed !== ROOT_FILE && !trimmed.endsWith(`/${ROOT_FILE}`)) return "wizard.nd.pathEndsAgentsMd";
  const subpath = memorySubpath(trimmed);
  if (subpath !== "") {
    const segments = subpath.split("/");
    if (segments.some((segment) => segment === "")) return "wizard.nd.pathEmptySegment";
    if (segments.includes("..")) return "wizard.nd.pathNoDotDot";
    if (segments.includes(ROOT_FILE)) return "wizard.nd.agentsMdFinalOnly";
  }
  if (index.memories.has(scopedEntry(scope, subpath))) return "wizard.nd.memoryExists";
  return null;
}

// The slug's first failing rule: required, pattern, the reserved context name.
export function slugShapeProblem(slug: string, kind: ArtifactKindDto): TextKey | null {
  if (slug === "") return "wizard.nd.slugRequired";
  if (!KEBAB_SLUG.test(slug)) return "wizard.nd.slugKebab";
  if (kind === "context" && slug === "global") return "wizard.nd.slugReserved";
  return null;
}

export function isSlugTaken(index: WizardIndex, kind: ArtifactKindDto, scope: string, slug: string): boolean {
  return index.taken.has(slugEntry(kind, SCOPED_KINDS.has(kind) ? scope : "", slug));
}

function nonEmpty(value: string, key: TextKey): TextKey | undefined {
  return trimWhiteSpace(value) === "" ? key : undefined;
}

export function validateNewDocument(kind: ArtifactKindDto, record: NewDocumentRecord, index: WizardIndex): FieldErrors {
  const errors: FieldErrors = {};
  if (kind === "memory") {
    const problem = memoryPathProblem(record.memoryPath, record.contextScope, index);
    if (problem) errors.memoryPath = problem;
    return errors;
  }
  if (NAMED_KINDS.has(kind)) errors.name = nonEmpty(record.name, "wizard.nd.nameRequired");
  if (TITLED_KINDS.has(kind)) errors.title = nonEmpty(record.title, "wizard.nd.titleRequired");
  errors.description = nonEmpty(record.description, "wizard.nd.descriptionRequired");
  const slug = trimWhiteSpace(record.slug);
  const shape = slugShapeProblem(slug, kind);
  if (shape) errors.slug = shape;
  else if (isSlugTaken(index, kind, record.contextScope, slug)) {
    errors.slug = SCOPED_KINDS.has(kind) ? "wizard.nd.slugTakenInContext" : "wizard.nd.slugTaken";
  }
  if (kind !== "context") errors.tags = tagsProblem(record.tags) ?? undefined;
  for (const field of Object.keys(errors) as WizardField[]) if (errors[field] === undefined) delete errors[field];
  return errors;
}

export function hasErrors(errors: FieldErrors): boolean {
  return Object.keys(errors).length > 0;
}

export function scopeValue(scope: string): ContextScopeDto {
  return scope === "global" ? { kind: "global" } : { kind: "named", slug: scope };
}

const orNull = (value: string) => (trimWhiteSpace(value) === "" ? null : trimWhiteSpace(value));

export function newArtifactSpec(kind: ArtifactKindDto, record: NewDocumentRecord): NewArtifactSpec {
  const slug = trimWhiteSpace(record.slug);
  const title = trimWhiteSpace(record.title);
  const name = trimWhiteSpace(record.name);
  const description = trimWhiteSpace(record.description);
  const category = orNull(record.category);
  const context = scopeValue(trimWhiteSpace(record.contextScope));
  const flags = { tags: [...record.tags], featured: record.featured, draft: record.draft, category };
  switch (kind) {
    case "content":
    case "prompt":
      return { kind, slug, title, description, context: orNull(record.context), ...flags };
    case "flow":
      return { kind, slug, title, description, context_ref: orNull(record.context), ...flags };
    case "context":
      return { kind, slug, title, description, category };
    case "skill":
      return { kind, context, slug, name, description, ...flags };
    case "command":
      return { kind, context, slug, description, argument_hint: orNull(record.argumentHint), ...flags };
    case "agent":
      return { kind, context, slug, name, description, color: orNull(record.color), ...flags };
    case "memory":
      return { kind, context, subpath: memorySubpath(record.memoryPath), featured: record.featured, draft: record.draft, category };
  }
}
