// The page-side rules of a context and the chips of its rows. Content lookups go through
// maps built once per artifact list, never a scan per row.
import type { ArtifactSummary } from "../../../bindings";
import type { TextKey } from "../../../catalogue/en";
import type { Translator } from "../../../catalogue/translate";
import { isBlank } from "../../../text/white-space";
import type { ListedProblem } from "../problems-list";
import { categoryProblem, SLUG } from "../../../validation/rules";
import type { ValueRow } from "./context-document";

export const KEY_PATTERN = /^[a-z][a-z0-9_]*$/;

export interface ContentInfo {
  title: string;
  // The content's context tag, or empty.
  context: string;
}

export type ContentIndex = ReadonlyMap<string, ContentInfo>;

export interface KeyUsage {
  count: number;
  flows: { id: ArtifactSummary["id"]; title: string }[];
}

export type UsageMap = ReadonlyMap<string, KeyUsage>;

// The list's contents, or `previous` when they are the same: a list fetched again after a
// save then draws no row anew.
export function contentIndex(list: readonly ArtifactSummary[] | undefined, previous?: ContentIndex): ContentIndex {
  const index = new Map<string, ContentInfo>();
  for (const summary of list ?? []) {
    if (summary.kind !== "content") continue;
    index.set(summary.slug, { title: summary.title, context: summary.context_tag ?? "" });
  }
  if (previous === undefined || previous.size !== index.size) return index;
  for (const [slug, info] of index) {
    const was = previous.get(slug);
    if (was?.title !== info.title || was.context !== info.context) return index;
  }
  return previous;
}

export interface ContextMeta {
  slug: string;
  title: string;
  description: string;
  category: string;
}

export interface ContextValidation {
  problems: ListedProblem[];
  fieldErrors: Record<string, string>;
  // The message under a row's key field, by row index.
  keyErrors: Map<number, string>;
}

const isEmptyValue = (row: ValueRow) => (Array.isArray(row.value) ? row.value.length === 0 : row.value === "");
const usedBy = (usage: UsageMap, key: string) => usage.get(key)?.count ?? 0;

export function validateContext(meta: ContextMeta, rows: readonly ValueRow[], contents: ContentIndex, usage: UsageMap, global: boolean, t: Translator): ContextValidation {
  const problems: ListedProblem[] = [];
  const fieldErrors: Record<string, string> = {};
  const keyErrors = new Map<number, string>();
  const metaProblem = (code: string, field: string, key: TextKey, values?: Record<string, string>) => {
    problems.push({ key: `meta-${field}`, sev: "error", code, target: { kind: "meta", field }, data: { detail: t(key, values) } });
    fieldErrors[field] = t(key, values);
  };
  if (isBlank(meta.slug)) metaProblem("slugInvalid", "slug", "validation.slugRequired");
  else if (!SLUG.test(meta.slug)) metaProblem("slugInvalid", "slug", "validation.slugKebab");
  else if (meta.slug === "global" && !global) metaProblem("slugInvalid", "slug", "validation.reservedSlug");
  if (!global) {
    if (isBlank(meta.title)) metaProblem("titleRequired", "title", "validation.titleRequired");
    if (isBlank(meta.description)) metaProblem("descRequired", "description", "validation.descriptionRequired");
    const category = categoryProblem(meta.category);
    if (category) metaProblem("categoryInvalid", "category", category);
  }

  const counts = new Map<string, number>();
  for (const row of rows) if (KEY_PATTERN.test(row.key)) counts.set(row.key, (counts.get(row.key) ?? 0) + 1);
  rows.forEach((row, index) => {
    const target = { kind: "value" as const, index };
    if (!KEY_PATTERN.test(row.key)) {
      problems.push({ key: `key-${index}`, sev: "error", code: "ctxValueKeyInvalid", target, data: { key: row.key } });
      keyErrors.set(index, t("validation.keySnakeCase"));
    } else if ((counts.get(row.key) ?? 0) > 1) {
      problems.push({ key: `dup-${index}`, sev: "error", code: "ctxValueKeyDup", target, data: { key: row.key } });
      keyErrors.set(index, t("validation.duplicateKey", { key: row.key }));
    }
    // The core reads an empty reference as one to a content named "": an error until a
    // content is picked.
    if (row.type === "slug-ref" && row.value === "") {
      problems.push({ key: `ref-${index}`, sev: "error", code: "ctxSlugRefEmpty", target, data: { key: row.key } });
    }
    if (row.type === "slug-ref" && row.value !== "") {
      const content = contents.get(row.value);
      if (!content) problems.push({ key: `ref-${index}`, sev: "error", code: "ctxSlugRefBroken", target, data: { key: row.key, ref: row.value }, fix: { kind: "clearRef" } });
      else if (content.context !== "" && content.context !== meta.slug) {
        problems.push({ key: `mismatch-${index}`, sev: "warning", code: "ctxContextMismatch", target, data: { key: row.key, ref: content.context } });
      }
    }
    if (row.type === "list-of-slug-ref") {
      const broken = row.value.filter((slug) => !contents.has(slug)).length;
      if (broken > 0) problems.push({ key: `refs-${index}`, sev: "error", code: "ctxListRefBroken", target, data: { key: row.key, broken }, fix: { kind: "removeBroken" } });
    }
    const count = usedBy(usage, row.key);
    if (count > 0 && isEmptyValue(row)) problems.push({ key: `empty-${index}`, sev: "warning", code: "ctxEmptyUsed", target, data: { key: row.key, usedBy: count } });
  });
  return { problems, fieldErrors, keyErrors };
}

// The quick fixes: the row with the fix applied.
export function fixRow(row: ValueRow, fix: "clearRef" | "removeBroken", contents: ContentIndex): ValueRow {
  if (fix === "clearRef" && row.type === "slug-ref") return { ...row, value: "" };
  if (fix === "removeBroken" && row.type === "list-of-slug-ref") return { ...row, value: row.value.filter((slug) => slug !== "" && contents.has(slug)) };
  return row;
}

export type ChipTone = "neutral" | "amber" | "red" | "muted";

export interface Chip {
  tone: ChipTone;
  text: string;
  title?: string;
  // The "used by" chip opens the flows using the key.
  usedBy?: boolean;
}

// One placeholder and nothing else: resolved when the prompt renders.
export const isTemplateRef = (value: string) => /^\{\{[^}]+\}\}$/.test(value.trim());

// `count` is the number of flows that use the row's key.
export function rowChips(row: ValueRow, contents: ContentIndex, count: number, contextSlug: string, t: Translator): Chip[] {
  const chips: Chip[] = [];
  const emptyUsed = (): Chip => ({ tone: "amber", text: t("canvas.railEmptyUsed", { count }), title: t.plural("canvas.railEmptyUsedTitle", count) });
  if (row.type === "scalar") {
    if (isTemplateRef(row.value)) chips.push({ tone: "neutral", text: t("canvas.railTemplateRef"), title: t("canvas.railTemplateRefTitle") });
    else if (row.value === "" && count > 0) chips.push(emptyUsed());
  } else if (row.type === "list") {
    chips.push(row.value.length === 0 && count > 0 ? emptyUsed() : { tone: "neutral", text: t.plural("canvas.railItems", row.value.length) });
  } else if (row.type === "slug-ref") {
    if (row.value === "") {
      if (count > 0) chips.push(emptyUsed());
    } else {
      const content = contents.get(row.value);
      if (!content) chips.push({ tone: "red", text: t("canvas.railBrokenNotFound"), title: t("canvas.railBrokenTitle", { slug: row.value }) });
      else {
        chips.push({ tone: "neutral", text: `→ "${content.title}"`, title: t("canvas.railResolvesToContent", { slug: row.value }) });
        if (content.context !== "" && content.context !== contextSlug) {
          chips.push({ tone: "amber", text: t("canvas.railContextMismatch", { tag: content.context }), title: t("canvas.railContextMismatchTitle", { tag: content.context, slug: contextSlug }) });
        }
      }
    }
  } else if (row.value.length === 0 && count > 0) chips.push(emptyUsed());
  else {
    const total = row.value.length;
    const resolved = row.value.filter((slug) => slug !== "" && contents.has(slug)).length;
    if (resolved === total) chips.push({ tone: "neutral", text: t.plural("canvas.railAllResolve", total) });
    else if (resolved > 0) chips.push({ tone: "amber", text: t("canvas.railPartialResolve", { resolved, total, broken: total - resolved }) });
    else chips.push({ tone: "red", text: t("canvas.railAllBroken", { total }) });
  }
  chips.push(count > 0 ? { tone: "neutral", text: t("canvas.railUsedBy", { count }), title: t.plural("canvas.railReferencedBy", count), usedBy: true } : { tone: "muted", text: t("canvas.railUnused") });
  return chips;
}
