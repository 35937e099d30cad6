// One keystroke in the new-document and rename wizards over large artifact lists: the
// field validation with its collision checks, against an index (slugs, memories, agent
// names, tag vocabulary) built once per list, whose build is measured apart.
// Run by hand (npm run benchmark:wizards), never by CTest.
import { describe, it } from "vitest";
import { artifactKey } from "../src/artifacts/artifact-key";
import type { ArtifactIdDto, ArtifactSummary } from "../src/bindings";
import { summary } from "../src/testing/summaries";
import { EMPTY_RECORD, validateNewDocument, withField } from "../src/views/wizards/new-document";
import { agentNameTaken, renameSlugProblem } from "../src/views/wizards/rename";
import { buildWizardIndex } from "../src/views/wizards/wizard-index";
import { measure } from "./measure";

function summaries(count: number): ArtifactSummary[] {
  const list: ArtifactSummary[] = [];
  for (let i = 0; i < count; i += 1) {
    const scope = i % 3 === 0 ? ({ kind: "global" } as const) : ({ kind: "named", slug: `team-${i % 40}` } as const);
    const slug = `item-${i}`;
    const ids: ArtifactIdDto[] = [
      { kind: "prompt", slug },
      { kind: "content", slug },
      { kind: "skill", context: scope, slug },
      { kind: "agent", context: scope, slug },
      { kind: "memory", context: scope, subpath: `area-${i}` },
    ];
    list.push(summary(ids[i % ids.length], { title: slug, tags: [`tag-${i % 300}`, `kind-${i % 7}`] }));
  }
  return list;
}

describe("a wizard keystroke", () => {
  it.each([1_000, 10_000])("over %i summaries", (count) => {
    const list = summaries(count);
    measure(`${count} summaries: the index, once per list`, 10, () => buildWizardIndex(list, artifactKey));
    const index = buildWizardIndex(list, artifactKey);
    let typed = 0;
    measure(`${count} summaries: one new-document keystroke`, 200, () => {
      typed += 1;
      const record = withField({ ...EMPTY_RECORD, description: "d", contextScope: "team-1", tags: ["tag-1"] }, "skill", "name", `Item ${typed}`, false);
      return validateNewDocument("skill", record, index);
    });
    const agent = { kind: "agent", context: { kind: "named", slug: "team-1" }, slug: "item-3" } as const;
    measure(`${count} summaries: one rename keystroke`, 200, () => {
      typed += 1;
      return [renameSlugProblem(agent, `item-${typed}`, index), agentNameTaken(agent, `item-${typed}`, index, true)];
    });
  });
});
