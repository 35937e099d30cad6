// One keystroke in a context of 200 values (a quarter lists of ten references): the rows
// edited, validation, every row's chips and the edits for the core, over 1,000 and 10,000 content
// summaries. Run by hand (npm run benchmark:context), never by CTest.
import { describe, it } from "vitest";
import type { ArtifactSummary } from "../src/bindings";
import { translatorFor } from "../src/catalogue/translate";
import { contextEdits, parseContext } from "../src/views/canvas/context/context-document";
import { contentIndex, rowChips, validateContext, type UsageMap } from "../src/views/canvas/context/context-validation";
import { measure } from "./measure";

function contents(count: number): ArtifactSummary[] {
  return Array.from({ length: count }, (_, i) => ({ id: { kind: "content", slug: `c-${i}` }, kind: "content", slug: `c-${i}`, title: `Content ${i}`, context_tag: i % 3 === 0 ? "team" : null }) as unknown as ArtifactSummary);
}

function contextFile(): string {
  const values: string[] = [];
  for (let i = 0; i < 200; i += 1) {
    if (i % 4 === 0) values.push(`- key: refs_${i}\n  type: list-of-slug-ref\n  value: [${Array.from({ length: 10 }, (_, j) => `c-${(i * 10 + j) % 900}`).join(", ")}]`);
    else values.push(`- key: key_${i}\n  type: scalar\n  value: value ${i}`);
  }
  return `slug: team\ntitle: Team\ndescription: The team\nvalues:\n${values.join("\n")}\n`;
}

describe("one keystroke in the context editor", () => {
  it.each([1_000, 10_000])("over %i content summaries", (count) => {
    const t = translatorFor("en");
    const index = contentIndex(contents(count));
    const usage: UsageMap = new Map([["key_1", { count: 2, flows: [] }]]);
    let id = 0;
    const document = parseContext(contextFile(), () => id++);
    const meta = { slug: "team", title: "Team", description: "The team", category: "" };
    let typed = 0;
    measure(`${count} contents: one keystroke`, 30, () => {
      typed += 1;
      const rows = document.rows.map((row, at) => (at === 1 && row.type === "scalar" ? { ...row, value: `${row.value}${typed}` } : row));
      const next = { ...document, rows };
      const { problems } = validateContext(meta, rows, index, usage, false, t);
      const chips = rows.map((row) => rowChips(row, index, usage.get(row.key)?.count ?? 0, "team", t));
      return [problems.length, chips.length, contextEdits(next, document).length];
    });
  });
});
