// A flow as its editor holds it: the parsed YAML document with its inputs and blocks, and
// what keeps it read-only, a file the page cannot read as the core does.
import { isMap, isSeq } from "yaml";
import type { BodyBlock } from "../../../blocks/body-block";
import { readFlowBody, setFlowBody } from "../../../blocks/flow-body";
import { readString, syncSlug } from "../../../frontmatter/fields";
import { parseYaml, printYaml, type YamlDocument } from "../../../frontmatter/yaml-setup";
import type { InputRow } from "../../../flow-inputs/input-row";
import { readInputs, setInputs } from "../../../flow-inputs/inputs-form";
import type { Problem } from "../../../validation/problems";

export interface FlowDocument {
  document: YamlDocument;
  // The text parsed, written back as it stands while the flow is unreadable.
  text: string;
  inputs: InputRow[];
  blocks: BodyBlock[];
  // One per cause; any of them keeps the flow read-only.
  unreadable: Problem[];
}

export interface FlowCounters {
  input(): number;
  block(): number;
}

const unreadableEntry = (list: "inputs" | "body", index: number, target: Problem["target"]): Problem => ({
  key: `unreadable-${list}-${index}`,
  sev: "error",
  code: "flowEntryUnreadable",
  target,
  data: { list, position: index + 1 },
});

// A list that is there, not null and no sequence.
function notASequence(document: YamlDocument, key: string): boolean {
  if (!isMap(document.contents)) return false;
  const node = document.contents.get(key, true);
  return node !== undefined && node !== null && !isSeq(node) && !(typeof node === "object" && "value" in node && node.value === null);
}

export function parseFlow(text: string, counters: FlowCounters): FlowDocument {
  const document = parseYaml(text);
  if (document.errors.length > 0) {
    return { document, text, inputs: [], blocks: [], unreadable: [{ key: "yaml", sev: "error", code: "frontmatterParse", target: { kind: "meta" } }] };
  }
  const inputs = readInputs(document, counters.input);
  const body = readFlowBody(document, counters.block);
  const unreadable: Problem[] = [];
  if (notASequence(document, "inputs")) unreadable.push(unreadableEntry("inputs", 0, { kind: "body" }));
  for (const index of inputs.unreadable) unreadable.push(unreadableEntry("inputs", index, { kind: "input", id: inputs.rows[index].id }));
  if (notASequence(document, "body")) unreadable.push(unreadableEntry("body", 0, { kind: "body" }));
  for (const index of new Set(body.lost.map((lost) => lost.index))) unreadable.push(unreadableEntry("body", index, { kind: "body" }));
  return { document, text, inputs: inputs.rows, blocks: body.blocks, unreadable };
}

// Every parse of the draft or the loaded text takes the artifact's own slug, unless the
// flow stays read-only.
export function openFlow(text: string, slug: string, counters: FlowCounters): FlowDocument {
  const flow = parseFlow(text, counters);
  if (flow.unreadable.length === 0 && readString(flow.document, "slug") !== slug) syncSlug(flow.document, slug);
  return flow;
}

export function flowText(flow: FlowDocument): string {
  if (flow.unreadable.length > 0) return flow.text;
  const document = flow.document.clone();
  setInputs(document, flow.inputs);
  setFlowBody(document, flow.blocks);
  return printYaml(document);
}

// The text form of a text parsed afresh: the baseline, without the slug's alignment.
export function flowForm(text: string): string {
  let input = 0;
  let block = 0;
  return flowText(parseFlow(text, { input: () => ++input, block: () => ++block }));
}

export interface LoadedFlowForms {
  form: string;
  opened: string;
  document: FlowDocument;
}

// From one parse, which a long flow takes long for: the baseline of a loaded text (its
// `flowForm`), the text it opens as (what `openFlow` writes) and the document opened, its
// ids from `counters`.
export function loadedFlowForms(text: string, slug: string, counters: FlowCounters): LoadedFlowForms {
  return formsOf(parseFlow(text, counters), slug);
}

// The forms of a fresh parse of the loaded text, which it takes for its own.
export function formsOf(flow: FlowDocument, slug: string): LoadedFlowForms {
  const form = flowText(flow);
  if (flow.unreadable.length > 0 || readString(flow.document, "slug") === slug) return { form, opened: form, document: { ...flow, text: form } };
  syncSlug(flow.document, slug);
  const opened = flowText(flow);
  return { form, opened, document: { ...flow, text: opened } };
}
