// The metadata dialogs' lists over many artifacts (tag suggestions, category rows, a
// Used by list) and one preview of a long content. Run by hand
// (npm run benchmark:preview), never by CTest.
import { describe, it } from "vitest";
import { createElement } from "react";
import { renderToString } from "react-dom/server";
import { artifactKey } from "../src/artifacts/artifact-key";
import type { ArtifactSummary, CategoriesDto, ReferrerDto } from "../src/bindings";
import { MarkdownPreview } from "../src/preview/markdown-preview";
import { categoryRows, filterCategoryRows } from "../src/views/canvas/metadata/category-picker";
import { usedByRows } from "../src/views/canvas/metadata/field-controls";
import { tagSuggestions, tagVocabulary } from "../src/views/canvas/metadata/field-text";
import { measure } from "./measure";

function summaries(count: number): ArtifactSummary[] {
  return Array.from({ length: count }, (_, index) => ({
    id: { kind: "content", slug: `content-${index}` },
    kind: "content",
    slug: `content-${index}`,
    title: `Content ${index}`,
    tags: [`tag-${index % 500}`, `area-${index % 37}`],
    category: `cat-${index % 40}`,
  }) as unknown as ArtifactSummary);
}

const registry: CategoriesDto = {
  entries: Array.from({ length: 40 }, (_, index) => ({ kind: "content", key: `cat-${index}`, label: `Category ${index}`, description: "", draft: false })),
  exists: true,
  parse_error: null,
  hash: "h",
};

function longContent(lines: number, headings: number, elements: number): string {
  const out: string[] = [];
  const headingEvery = Math.floor(lines / headings);
  const elementEvery = Math.floor(lines / elements);
  for (let line = 0; line < lines; line += 1) {
    if (line % headingEvery === 0) out.push(`${"#".repeat(1 + (line / headingEvery) % 3)} Heading ${line}`, "");
    else if (line % elementEvery === 1) out.push(`<rule_${line}>`, "", `Rule text ${line}.`, "", `</rule_${line}>`, "");
    else out.push(`Line ${line} with **bold**, \`code\` and a [link](https://x.test/${line}).`, "");
  }
  return out.join("\n");
}

describe("metadata lists", () => {
  it.each([1_000, 10_000])("over %i summaries", (count) => {
    const list = summaries(count);
    const byKey = new Map(list.map((summary) => [artifactKey(summary.id), summary]));
    const referrers: ReferrerDto[] = list.map((summary) => ({ artifact: summary.id, ref_kind: "content_ref", site: { kind: "block", index: 0 } }) as unknown as ReferrerDto);
    measure(`${count}: tag vocabulary and suggestions`, 20, () => tagSuggestions(tagVocabulary(list.map((summary) => summary.tags)), [], "ta"));
    measure(`${count}: category rows and a filter`, 20, () => filterCategoryRows(categoryRows(registry, list, "content"), "1"));
    measure(`${count}: Used by rows`, 20, () => usedByRows(referrers, byKey));
  });
});

describe("the preview", () => {
  it("renders a content of 5,000 lines, 300 headings and 50 elements", () => {
    const markdown = longContent(5_000, 300, 50);
    measure("5,000-line preview", 5, () => renderToString(createElement(MarkdownPreview, { markdown, enriched: true })));
  });
});
