// The flow editor at scale: one keystroke in a flow of 50 inputs and 200 blocks (its text
// edits for the core, the validation, the usages and the test-value rebuild) beside 1,000 and 10,000
// artifact summaries. Run by hand:
//   npx vitest run --config vitest.benchmark.config.ts bench/flow-editor.benchmark.ts
import { describe, it } from "vitest";
import type { BodyBlock } from "../src/blocks/body-block";
import { translatorFor } from "../src/catalogue/translate";
import type { InputRow } from "../src/flow-inputs/input-row";
import { renameInput } from "../src/flow-inputs/input-plans";
import { hiddenInputs, missingValues, rebuildValues } from "../src/flow-inputs/test-values";
import type { TestValues } from "../src/query/flow-render";
import { summary } from "../src/testing/summaries";
import { validateFlow } from "../src/validation/flow-validator";
import { flowEdits, parseFlow } from "../src/views/canvas/flow/flow-document";
import { measure } from "./measure";

const t = translatorFor("en");

describe("one keystroke in a flow of 50 inputs and 200 blocks", () => {
  it.each([1_000, 10_000])("beside %i artifact summaries", (count) => {
    const summaries = Array.from({ length: count }, (_, index) =>
      index % 2 === 0 ? summary({ kind: "content", slug: `content-${index}` }) : summary({ kind: "prompt", slug: `prompt-${index}` }),
    );
    // Built once per list answer, as the editor does.
    const sets = {
      knownContexts: new Set(["global", "team"]),
      contentSlugs: new Set(summaries.filter((each) => each.kind === "content").map((each) => each.slug)),
      promptSlugs: new Set(summaries.filter((each) => each.kind === "prompt").map((each) => each.slug)),
      contextValues: new Map([["levels", { type: "list" as const, value: ["low", "high"] }]]),
    };
    let ids = 0;
    const flow = parseFlow("slug: big\ntitle: Big\ndescription: Fifty inputs\ncontext_ref: team\n", { input: () => ++ids, block: () => ++ids });
    let inputs: InputRow[] = Array.from({ length: 50 }, (_, index) => ({
      id: ++ids,
      name: `input_${index}`,
      type: index % 5 === 0 ? "select" : index % 7 === 0 ? "boolean" : "text",
      required: index % 2 === 0,
      config:
        index % 5 === 0
          ? { type: "select", source: { kind: "context", from: "{{context.levels}}" }, default: "" }
          : index % 7 === 0
            ? { type: "boolean", default: true }
            : { type: "text", default: `default ${index}` },
    }));
    const blocks: BodyBlock[] = Array.from({ length: 200 }, (_, index) => ({
      id: ++ids,
      type: index % 4 === 0 ? "content_ref" : index % 4 === 1 ? "input_ref" : "rich_text",
      content: index % 4 >= 2 ? `Paragraph ${index} about {{input.input_${index % 50}}} and {{context.levels}}` : "",
      slug: index % 4 === 0 ? `content-${(index * 2) % count}` : "",
      input: index % 4 === 1 ? `input_${index % 50}` : "",
      linkedToPrev: index % 3 === 1,
      optional: false,
      ...(index % 10 === 0 ? { visibleWhen: { input: "input_7", equals: true } } : {}),
    }));
    let values: TestValues = rebuildValues(inputs, sets.contextValues, null);
    let typed = 0;
    let written = { ...flow, inputs, blocks };
    measure(`${count} summaries: one keystroke in an input name (edits for the core, validation, usages, test values)`, 100, () => {
      typed += 1;
      const next = renameInput(inputs, blocks, 3, `input_3${"x".repeat(typed % 3)}`);
      inputs = next.rows;
      const doc = { ...flow, inputs, blocks: next.blocks };
      const text = flowEdits(doc, written).reduce((length, edit) => length + (edit.json?.length ?? 0), 0);
      written = doc;
      const validation = validateFlow(doc.document, inputs, doc.blocks, sets, t);
      values = rebuildValues(inputs, sets.contextValues, values);
      const hidden = hiddenInputs(inputs, doc.blocks, values);
      return [text, validation.problems.length, missingValues(inputs, values).length, hidden.size];
    });
  });
});
