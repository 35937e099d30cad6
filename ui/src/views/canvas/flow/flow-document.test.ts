import { describe, expect, it } from "vitest";
import type { FrontMatterEditDto } from "../../../bindings";
import { setField } from "../../../frontmatter/fields";
import { alignedFlow, flowEdits, parseFlow, type FlowCounters, type FlowDocument } from "./flow-document";

const counters = (): FlowCounters => {
  let id = 0;
  return { input: () => ++id, block: () => ++id };
};

const FLOW = "# kept\nslug: brief\ntitle: Brief\ninputs:\n  - {name: topic, type: text}\nbody:\n- type: rich_text\n  content: 'On {{input.topic}}'\n";

const edit = (key: string, value: Partial<FrontMatterEditDto>): FrontMatterEditDto => ({ key, text: null, items: null, yaml: null, json: null, json_base: null, ...value });

// Each change names the keys it touches and no other: the core rewrites only those.
describe("a flow's edits", () => {
  it.each<[string, (flow: FlowDocument) => FlowDocument, FrontMatterEditDto[]]>([
    ["none for the same flow", (flow) => ({ ...flow }), []],
    ["none for inputs and blocks read again alike", (flow) => ({ ...flow, inputs: [...flow.inputs], blocks: [...flow.blocks] }), []],
    ["an input renamed: the inputs alone", (flow) => ({ ...flow, inputs: flow.inputs.map((row) => ({ ...row, name: "subject" })) }), [
      edit("inputs", { json: '[{"name":"subject","type":"text","required":false}]', json_base: '[{"name":"topic","type":"text","required":false}]' }),
    ]],
    ["a block's text: the body alone", (flow) => ({ ...flow, blocks: flow.blocks.map((block) => ({ ...block, content: "Hi" })) }), [
      edit("body", { json: '[{"type":"rich_text","content":"Hi"}]', json_base: '[{"type":"rich_text","content":"On {{input.topic}}"}]' }),
    ]],
    ["a field", (flow) => {
      const document = flow.document.clone();
      setField(document, "title", "New");
      return { ...flow, document };
    }, [edit("title", { text: "New" })]],
    ["the slug aligned", (flow) => alignedFlow(flow, "other"), [edit("slug", { text: "other" })]],
  ])("%s", (_name, change, edits) => {
    const base = parseFlow(FLOW, counters());
    expect(flowEdits(change(base), base)).toEqual(edits);
  });

  it("leaves a flow the page cannot read as it is", () => {
    const broken = parseFlow("slug: [\n", counters());
    expect(alignedFlow(broken, "other")).toBe(broken);
    expect(flowEdits({ ...broken, inputs: [] }, broken)).toEqual([]);
  });
});
