// A flow as its editor holds it: the parsed YAML document with its inputs and blocks, and
// what keeps it read-only, a file the page cannot read as the core does. The core writes
// its text: the editor says which keys changed.
import { isMap, isSeq } from "yaml";
import type { BodyBlock } from "../../../blocks/body-block";
import type { FrontMatterEditDto } from "../../../bindings";
import { bodyEntries, readFlowBody } from "../../../blocks/flow-body";
import { keyEdits, structuredEdit } from "../../../frontmatter/core-writer";
import { readString, syncSlug } from "../../../frontmatter/fields";
import { parseYaml, type YamlDocument } from "../../../frontmatter/yaml-setup";
import type { InputRow } from "../../../flow-inputs/input-row";
import { inputEntry, readInputs } from "../../../flow-inputs/inputs-form";
import type { Problem } from "../../../validation/problems";

export interface FlowDocument {
  document: YamlDocument;
  // The text parsed.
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

// A readable flow with the artifact's own slug: a copy with its document's slug aligned,
// or the flow itself where it has that slug or stays read-only.
export function alignedFlow(flow: FlowDocument, slug: string): FlowDocument {
  if (flow.unreadable.length > 0 || readString(flow.document, "slug") === slug) return flow;
  const document = flow.document.clone();
  syncSlug(document, slug);
  return { ...flow, document };
}

const sameEntries = (a: readonly unknown[], b: readonly unknown[]) => JSON.stringify(a) === JSON.stringify(b);

// What the core writes to turn `base`, the flow of the text last written, into `next`: the
// front-matter keys changed, and `inputs` and `body` where their entries did.
export function flowEdits(next: FlowDocument, base: FlowDocument): FrontMatterEditDto[] {
  if (next.unreadable.length > 0) return [];
  const edits = keyEdits(base.document, next.document);
  // Sent with the entries as last written, so the core writes only the changed ones.
  if (next.inputs !== base.inputs) {
    const inputs = next.inputs.map(inputEntry);
    const before = base.inputs.map(inputEntry);
    if (!sameEntries(inputs, before)) edits.push(structuredEdit("inputs", inputs, before));
  }
  if (next.blocks !== base.blocks) {
    const body = bodyEntries(next.blocks);
    const before = bodyEntries(base.blocks);
    if (!sameEntries(body, before)) edits.push(structuredEdit("body", body, before));
  }
  return edits;
}
