// The rules every kind shares: slug patterns, the category and tags checks. Each check
// answers the text key of its message, the first failing check winning.
import type { TextKey } from "../catalogue/en";
import { trimWhiteSpace } from "../text/white-space";

export const SLUG = /^[a-z0-9-]+$/;
// Kebab case with single dashes: what a new or renamed artifact's slug must be.
export const KEBAB_SLUG = /^[a-z0-9]+(?:-[a-z0-9]+)*$/;
export const FLOW_SLUG = KEBAB_SLUG;
const KEBAB = /^[a-z0-9-]+$/;

export const AGENT_COLORS = ["red", "blue", "green", "yellow", "purple", "orange", "pink", "cyan"];

export function categoryProblem(category: string): TextKey | null {
  const value = trimWhiteSpace(category);
  if (value === "") return null;
  if (!KEBAB.test(value)) return "validation.categoryInvalid";
  if (value.length > 50) return "validation.categoryTooLong";
  if (value.length < 2) return "validation.categoryTooShort";
  return null;
}

export function tagsProblem(tags: readonly string[]): TextKey | null {
  if (tags.length > 2) return "validation.tagsTooMany";
  if (tags.some((tag) => !KEBAB.test(tag))) return "validation.tagInvalid";
  if (tags.some((tag) => tag.length > 20)) return "validation.tagTooLong";
  if (tags.some((tag) => tag.length < 3)) return "validation.tagTooShort";
  if (new Set(tags).size !== tags.length) return "validation.tagDuplicate";
  return null;
}

// The slug pattern, not checked for an empty slug.
export function slugProblem(slug: string, pattern: RegExp = SLUG): boolean {
  return slug !== "" && !pattern.test(slug);
}
