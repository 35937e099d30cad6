// The categories manager's rows and usage counts over generated summaries: time per run
// and heap growth. Run by hand (npm run benchmark:categories), never by CTest.
import { describe, it } from "vitest";
import type { ArtifactKindDto, ArtifactSummary, CategoryEntryDto } from "../src/bindings";
import { membersOf, usageCounts } from "../src/views/categories/registry-entries";
import { measure } from "./measure";

const KINDS: ArtifactKindDto[] = ["content", "prompt", "flow", "skill", "command", "agent", "memory"];

function corpus(count: number) {
  const list = Array.from({ length: count }, (_, index) => ({
    id: { kind: KINDS[index % KINDS.length], slug: `item-${index}` },
    kind: KINDS[index % KINDS.length],
    slug: `item-${index}`,
    category: index % 4 === 0 ? null : `group-${index % 40}`,
  })) as unknown as ArtifactSummary[];
  const registry = KINDS.flatMap((kind) =>
    Array.from({ length: 40 }, (_, index) => ({ kind, key: `group-${index}`, label: `Group ${index}`, description: "", draft: false })),
  ) as CategoryEntryDto[];
  return { list, registry };
}

describe("the categories manager", () => {
  it.each([1_000, 10_000])("over %i summaries", (count) => {
    const { list, registry } = corpus(count);
    measure(`rows and counts of one kind, ${count} summaries`, 50, () => {
      const usage = usageCounts(list, "prompt");
      return registry.filter((entry) => entry.kind === "prompt").map((entry) => [entry, usage.get(entry.key) ?? 0]);
    });
    measure(`a category's members, ${count} summaries`, 50, () => membersOf(list, "prompt", "group-1"));
  });
});
