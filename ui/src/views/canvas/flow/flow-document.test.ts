import { describe, expect, it } from "vitest";
import { flowForm, flowText, loadedFlowForms, openFlow, type FlowCounters } from "./flow-document";

const counters = (): FlowCounters => {
  let id = 0;
  return { input: () => ++id, block: () => ++id };
};

const BODY = "inputs:\n- name: topic\n  type: text\nbody:\n- type: rich_text\n  content: 'On {{input.topic}}'\n";

const LOADED = [
  ["its own slug", `# kept\nslug: brief\ntitle: Brief\n${BODY}`],
  ["another slug", `slug: other\ntitle: Brief # shown\n${BODY}`],
  ["no slug", `title: Brief\n${BODY}`],
  ["laid out otherwise", `slug: other\ntitle:   Brief\ninputs:\n  - {name: topic, type: text}\nbody:\n  - type: rich_text\n    content: "On {{input.topic}}"\n`],
  ["no YAML", "slug: [\n"],
];

describe("a loaded flow", () => {
  it.each(LOADED)("gives the baseline, the opened text and the document of %s from one parse as from two", (_name, text) => {
    const forms = loadedFlowForms(text, "brief", counters());
    expect({ form: forms.form, opened: forms.opened }).toEqual({ form: flowForm(text), opened: flowText(openFlow(text, "brief", counters())) });
    const reopened = openFlow(forms.opened, "brief", counters());
    expect({ ...forms.document, document: null }).toEqual({ ...reopened, document: null });
    expect(flowText(forms.document)).toBe(flowText(reopened));
  });

  // The editor opens its baseline without parsing it again: the two must agree.
  it.each(LOADED)("opens the baseline of %s as the text it opens as", (_name, text) => {
    const forms = loadedFlowForms(text, "brief", counters());
    expect(flowText(openFlow(forms.form, "brief", counters()))).toBe(forms.opened);
  });
});
