import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { parse } from "yaml";
import { readFlowBody } from "../blocks/flow-body";
import { parseYaml } from "../frontmatter/yaml-setup";
import { flowEdits, parseFlow } from "../views/canvas/flow/flow-document";
import { readInputs } from "./inputs-form";

interface Row {
  name: string;
  list: "inputs" | "body";
  entry: string;
  page?: Record<string, unknown>;
  written?: string;
  refused?: boolean;
}

// The table the core's own test reads too.
const table = JSON.parse(readFileSync(new URL("../../../tests/fixtures/flow/entries.json", import.meta.url), "utf8")) as { rows: Row[] };

const counter = () => {
  let next = 0;
  return () => ++next;
};
const withList = (row: Row) => `${row.list}:\n- ${row.entry.trimEnd().replace(/\n/g, "\n  ")}\n`;

describe("flow entries, as the core reads them", () => {
  it.each(table.rows.map((row) => [row.name, row] as const))("%s", (_name, row) => {
    const flow = parseFlow(withList(row), { input: counter(), block: counter() });
    if (row.refused) {
      expect(flow.unreadable.map((problem) => problem.data)).toEqual([{ list: row.list, position: 1 }]);
      return;
    }
    expect(flow.unreadable).toEqual([]);
    const read = row.list === "inputs" ? flow.inputs : flow.blocks;
    expect(read).toEqual([{ id: 1, ...row.page }]);
    // The entry the page sends the core for an edit holds the written list's keys and values
    // in their order, and the written form reads back to the same entry.
    const empty = parseFlow(`${row.list}: []\n`, { input: counter(), block: counter() });
    const [edit] = flowEdits({ ...empty, inputs: flow.inputs, blocks: flow.blocks }, empty);
    expect([edit.key, edit.json]).toEqual([row.list, JSON.stringify(parse(row.written ?? "")[row.list])]);
    const again = parseYaml(row.written ?? "");
    expect(row.list === "inputs" ? readInputs(again, counter()).rows : readFlowBody(again, counter()).blocks).toEqual(read);
  });

  it.each([
    ["YAML that does not parse", "inputs: [\n", "frontmatterParse"],
    ["inputs that are no sequence", "inputs: words\n", "flowEntryUnreadable"],
    ["a body that is a map", "body:\n  a: 1\n", "flowEntryUnreadable"],
  ])("keeps %s read-only", (_name, text, code) => {
    expect(parseFlow(text, { input: counter(), block: counter() }).unreadable.map((problem) => problem.code)).toEqual([code]);
  });

  it("reads null lists as empty and writable", () => {
    const flow = parseFlow("slug: f\ninputs:\nbody: ~\n", { input: counter(), block: counter() });
    expect([flow.unreadable, flow.inputs, flow.blocks]).toEqual([[], [], []]);
  });
});
