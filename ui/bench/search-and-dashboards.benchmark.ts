// One palette keystroke's ranking and one dashboard's rows, sections and lines over generated
// summaries with bodies: time per run and heap growth. Run by hand
// (npm run benchmark:search), never by CTest.
import { describe, it } from "vitest";
import { artifactKey } from "../src/artifacts/artifact-key";
import type { ArtifactKindDto, ArtifactSummary, CategoryEntryDto } from "../src/bindings";
import { paletteRows } from "../src/search/palette";
import { gridLines, kindDashboard } from "../src/views/dashboard/dashboard-model";
import { measure } from "./measure";

const KINDS: ArtifactKindDto[] = ["content", "prompt", "flow", "skill", "command", "agent"];
const WORDS = ["review", "deploy", "greeting", "onboarding", "research", "summary", "release", "incident", "checklist", "triage"];

function corpus(count: number) {
  const list: ArtifactSummary[] = [];
  const texts = new Map<string, string>();
  for (let index = 0; index < count; index += 1) {
    const kind = KINDS[index % KINDS.length];
    const word = WORDS[index % WORDS.length];
    const slug = `${word}-${index}`;
    const id = (kind === "content" || kind === "prompt" || kind === "flow"
      ? { kind, slug }
      : { kind, context: { kind: "named", slug: `team-${index % 7}` }, slug }) as ArtifactSummary["id"];
    list.push({
      id, kind, slug, title: `${word[0].toUpperCase()}${word.slice(1)} number ${index}`,
      description: `Helps with ${WORDS[(index + 3) % WORDS.length]} and ${WORDS[(index + 5) % WORDS.length]} for team ${index % 7}`,
      context_tag: kind === "prompt" ? `team-${index % 5}` : null, tags: [WORDS[index % 4], WORDS[(index + 1) % 4]],
      featured: index % 17 === 0, draft: index % 23 === 0, category: index % 3 === 0 ? null : `group-${index % 9}`,
    } as unknown as ArtifactSummary);
    texts.set(artifactKey(id), `---\nslug: ${slug}\n---\n\n${`Body of ${slug}: ${WORDS.join(" ")}. `.repeat(12)}`.toLowerCase());
  }
  const registry = Array.from({ length: 6 }, (_, index) => ({
    kind: "prompt", key: `group-${index}`, label: `Group ${index}`, description: "", draft: index === 5,
  })) as CategoryEntryDto[];
  return { list, texts, registry };
}

describe("search and dashboards", () => {
  it.each([1_000, 10_000])("over %i summaries", (count) => {
    const { list, texts, registry } = corpus(count);
    const runs = 20;
    measure(`${count}: palette keystroke "rev"`, runs, () => paletteRows("rev", list, texts, []));
    measure(`${count}: palette keystroke ">prompt incident"`, runs, () => paletteRows(">prompt incident", list, texts, []));
    const dashboard = (query: string) => () =>
      kindDashboard({
        list, kind: "prompt", registry, showDrafts: false, filters: { context: [], tag: [], query }, texts,
        uncategorizedLabel: "Uncategorized",
      });
    measure(`${count}: prompt dashboard, no query`, runs, dashboard(""));
    measure(`${count}: prompt dashboard, query "triage"`, runs, dashboard("triage"));
    const { rows, sections } = dashboard("")();
    measure(`${count}: prompt dashboard's lines of three, every section open`, runs, () => gridLines(rows, sections, 3, () => true));
  });
});
