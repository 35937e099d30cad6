import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { readFlowBody, setFlowBody } from "../blocks/flow-body";
import { parseYaml, printYaml } from "../frontmatter/yaml-setup";
import { parseFlow } from "../views/canvas/flow/flow-document";
import { readInputs, setInputs } from "./inputs-form";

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
    const out = parseYaml(`${row.list}: []\n`);
    if (row.list === "inputs") setInputs(out, flow.inputs);
    else setFlowBody(out, flow.blocks);
    expect(printYaml(out)).toBe(row.written);
    // The written form reads back to the same entry.
    const again = parseYaml(printYaml(out));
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
