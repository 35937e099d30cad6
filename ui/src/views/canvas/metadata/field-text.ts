// Limits and derivations shared by the metadata dialogs, the wizards and the composer.
export const FIELD_LIMITS = {
  slug: 50,
  title: 100,
  name: 100,
  description: 300,
  argumentHint: 100,
  memoryPath: 200,
  prTitle: 75,
  prDescription: 2000,
  commitMessage: 500,
} as const;

export const MAX_TAGS = 2;
export const TAG_MAX_LENGTH = 20;

// Lower case, white space to "-", only a-z, 0-9 and "-", at most 50 characters, no "-" at
// either end. Accented letters are dropped, not transliterated.
export function deriveSlug(text: string): string {
  return text
    .toLowerCase()
    .replace(/\s+/g, "-")
    .replace(/[^a-z0-9-]/g, "")
    .replace(/-+/g, "-")
    .slice(0, 50)
    .replace(/^-+|-+$/g, "");
}

// A category's key follows its label the way a slug follows a title.
export function deriveCategoryKey(label: string): string {
  return deriveSlug(label);
}

export function normalizeTag(text: string): string {
  return deriveSlug(text).slice(0, TAG_MAX_LENGTH).replace(/-+$/, "");
}

// The field text split at commas, trimmed, empty parts dropped.
export function splitTools(text: string): string[] {
  return text
    .split(",")
    .map((tool) => tool.trim())
    .filter((tool) => tool !== "");
}

export const AGENT_COLOR_SWATCHES: readonly [string, string][] = [
  ["red", "#ef4444"],
  ["blue", "#3b82f6"],
  ["green", "#22c55e"],
  ["yellow", "#eab308"],
  ["purple", "#a855f7"],
  ["orange", "#f97316"],
  ["pink", "#ec4899"],
  ["cyan", "#06b6d4"],
];

export function swatchColor(value: string): string {
  return AGENT_COLOR_SWATCHES.find(([name]) => name === value)?.[1] ?? value;
}

const TAG_SHAPE = /^[a-z0-9-]+$/;

// Every tag of the listed artifacts that a tag input may offer, sorted; built once per list.
export function tagVocabulary(lists: Iterable<readonly string[]>): string[] {
  const found = new Set<string>();
  for (const tags of lists) for (const tag of tags) if (TAG_SHAPE.test(tag) && tag.length >= 3 && tag.length <= TAG_MAX_LENGTH) found.add(tag);
  return [...found].sort();
}

export function tagSuggestions(vocabulary: readonly string[], chosen: readonly string[], typed: string): string[] {
  const needle = normalizeTag(typed);
  return vocabulary.filter((tag) => !chosen.includes(tag) && tag.includes(needle));
}

export type TagAddition = { tags: string[]; error: "canvas.tagDuplicate" | "canvas.tagTooShort" | null };

// Enter in the tag input: a duplicate is named before a short tag.
export function addTag(chosen: readonly string[], typed: string): TagAddition {
  const tag = normalizeTag(typed);
  if (tag !== "" && chosen.includes(tag)) return { tags: [...chosen], error: "canvas.tagDuplicate" };
  if (tag !== "" && tag.length < 3) return { tags: [...chosen], error: "canvas.tagTooShort" };
  if (tag === "" || chosen.length >= MAX_TAGS) return { tags: [...chosen], error: null };
  return { tags: [...chosen, tag], error: null };
}
