// The registry's list as the manager changes it, and which artifacts use a category.
// Every change returns a new list and keeps the other kinds' entries where they were.
import type { ArtifactKindDto, ArtifactSummary, CategoryEntryDto } from "../../bindings";

const isEntry = (entry: CategoryEntryDto, kind: ArtifactKindDto, key: string) => entry.kind === kind && entry.key === key;

export function addEntry(entries: readonly CategoryEntryDto[], entry: CategoryEntryDto): CategoryEntryDto[] {
  return [...entries, entry];
}

// The key never changes: only the name, description and draft flag.
export function updateEntry(
  entries: readonly CategoryEntryDto[],
  kind: ArtifactKindDto,
  key: string,
  values: Pick<CategoryEntryDto, "label" | "description" | "draft">,
): CategoryEntryDto[] {
  return entries.map((entry) => (isEntry(entry, kind, key) ? { ...entry, label: values.label, description: values.description, draft: values.draft } : entry));
}

export function removeEntry(entries: readonly CategoryEntryDto[], kind: ArtifactKindDto, key: string): CategoryEntryDto[] {
  return entries.filter((entry) => !isEntry(entry, kind, key));
}

// One pass over the summaries: how many artifacts of `kind` use each category key.
export function usageCounts(summaries: readonly ArtifactSummary[] | undefined, kind: ArtifactKindDto): Map<string, number> {
  const usage = new Map<string, number>();
  for (const summary of summaries ?? []) {
    if (summary.kind === kind && summary.category) usage.set(summary.category, (usage.get(summary.category) ?? 0) + 1);
  }
  return usage;
}

// The artifacts of `kind` in `key`, in the list's order.
export function membersOf(summaries: readonly ArtifactSummary[] | undefined, kind: ArtifactKindDto, key: string): ArtifactSummary[] {
  return (summaries ?? []).filter((summary) => summary.kind === kind && summary.category === key);
}
