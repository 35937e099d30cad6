import { describe, expect, it } from "vitest";
import type { FrontMatterEditDto } from "../../../bindings";
import { setField } from "../../../frontmatter/fields";
import { alignedContext, contextEdits, contextField, isReadOnlyDocument, outlineDocument, parseContext, readContext, type ContextDocument } from "./context-document";
import { EMPTY_HISTORY, HISTORY_LIMIT, pushEntry, stepHistory } from "./context-history";

const counter = () => {
  let id = 0;
  return () => id++;
};

describe("reading a context leniently", () => {
  it.each([
    ["no values", "slug: a\n", []],
    ["a text values", "slug: a\nvalues: nope\n", null],
    ["a null values", "slug: a\nvalues:\n", []],
    ["a non-text key", "values:\n  - key: 3\n    type: scalar\n    value: x\n", [{ key: "", type: "scalar", value: "x" }]],
    ["non-text items dropped and 010 a text", "values:\n  - key: l\n    type: list\n    value: [a, {b: 1}, 010]\n", [{ key: "l", type: "list", value: ["a", "010"] }]],
    ["a non-text reference", "values:\n  - key: r\n    type: slug-ref\n    value: [x]\n", [{ key: "r", type: "slug-ref", value: "" }]],
  ])("%s", (_name, text, rows) => {
    const document = parseContext(text, counter());
    if (rows === null) expect(isReadOnlyDocument(document)).toBe(true);
    else expect(document.rows.map(({ id: _id, ...row }) => row)).toEqual(rows);
  });

  it.each([
    ["an unknown type", "values:\n  - key: a\n    type: scalar\n    value: x\n  - key: b\n    type: lsit\n    value: [1]\n", [2]],
    ["no type", "values:\n  - key: a\n    value: x\n", [1]],
    ["a non-mapping item", "values:\n  - just text\n", [1]],
    ["a mapping values", "values:\n  a: b\n", [1]],
  ])("%s opens read-only, its slug not aligned and nothing written", (_name, text, positions) => {
    const document = parseContext(text, counter());
    expect(document.unreadable).toEqual(positions);
    expect(alignedContext(document, "other")).toBe(document);
    expect(contextEdits({ ...document, rows: [] }, document)).toEqual([]);
  });

  // Whether the core reads the other keys is the core's to say.
  it("holds the rows of a document whose other key the core refuses", () => {
    const document = parseContext("slug: a\ntitle: [x, y]\nvalues:\n  - key: k\n    type: scalar\n    value: v\n", counter());
    expect([isReadOnlyDocument(document), document.rows.map((row) => row.value)]).toEqual([false, ["v"]]);
  });

  it("keeps a document that does not parse as it is, with no slug aligned", () => {
    const document = parseContext("slug: a\nvalues: [\n", counter());
    expect(document.parseError).toBe(true);
    expect(alignedContext(document, "b")).toBe(document);
  });
});

const edit = (key: string, value: Partial<FrontMatterEditDto>): FrontMatterEditDto => ({ key, text: null, items: null, yaml: null, json: null, json_base: null, ...value });

describe("a context's edits", () => {
  const source = "# the team's values\nslug: team\ntitle: Team # shown\nowner: ops\nvalues:\n  - key: region\n    type: scalar\n    value: eu\nextra: [1, 2]\n";
  const retitled = (document: ContextDocument) => {
    const yaml = document.yaml.clone();
    setField(yaml, "title", "New");
    return { ...document, yaml };
  };

  // Each change names the keys it touches and no other: the core rewrites only those.
  it.each<[string, string, (document: ContextDocument) => ContextDocument, FrontMatterEditDto[]]>([
    ["none for rows read again alike", source, (document) => ({ ...document, rows: document.rows.map((row) => ({ ...row, id: row.id + 9 })) }), []],
    ["a value added: the values alone", source, (document) => ({ ...document, rows: [...document.rows, { id: 9, key: "zones", type: "list", value: ["a", "b"] }] }), [
      edit("values", {
        json: '[{"key":"region","type":"scalar","value":"eu"},{"key":"zones","type":"list","value":["a","b"]}]',
        json_base: '[{"key":"region","type":"scalar","value":"eu"}]',
      }),
    ]],
    ["a title: the title alone", source, retitled, [edit("title", { text: "New" })]],
    ["another slug aligned", source.replace("slug: team", "slug: other"), (document) => alignedContext(document, "team"), [edit("slug", { text: "team" })]],
    ["no slug: one given", "title: T\nvalues: []\n", (document) => alignedContext(document, "team"), [edit("slug", { text: "team" })]],
    ["its own slug: nothing", "slug: team\nvalues:   [ ]\n", (document) => alignedContext(document, "team"), []],
  ])("%s", (_name, text, change, edits) => {
    const base = parseContext(text, counter());
    expect(contextEdits(change(base), base)).toEqual(edits);
  });
});

describe("a context read off the page", () => {
  const cases: [string, string, boolean][] = [
    ["comments and other keys around the values", "# the team's values\nslug: team\ntitle: Team # shown\n\nvalues: # the rows\n  # first\n  - key: region\n    type: scalar\n    value: eu\n# after the values\nextra: [1, 2]\n", true],
    ["values written flush and folded", "slug: team\ntitle: >-\n  A long\n  title\nvalues:\n- key: a\n  type: list\n  value: [x, 'y']\n- key: b\n  type: slug-ref\n  value: c-1\n", true],
    ["another slug, aligned", "slug: other\ntitle: T\nvalues:\n  - key: a\n    type: scalar\n    value: x\n", true],
    ["another slug, left as it is", "slug: other\ntitle: T\nvalues:\n  - key: a\n    type: scalar\n    value: x\n", false],
    ["no slug and no values", "title: T\n# kept\n", true],
    ["no values yet, said in a comment", "slug: team\ntitle: T\nvalues: [] # none yet\nowner: ops\n", true],
    ["an anchor in a field and a comment at the end", "slug: team\ndescription: &d Shared\nnote: *d\nvalues: []\n# the end\n", true],
    ["a document marker and a title after the values", "%YAML 1.2\n---\nslug: team\nvalues:\n  - key: a\n    type: scalar\n    value: '010'\ntitle: Last\n...\n", true],
    ["a value the core cannot read", "slug: team\ntitle: T\nvalues:\n  - key: b\n    type: lsit\n    value: [1]\n", true],
    ["a title the core refuses", "slug: team\ntitle: [a, b]\nvalues:\n  - key: a\n    type: scalar\n    value: x\n", true],
    ["no YAML", "slug: [\nvalues:\n", true],
    ["a top level that is no map", "- a\n- b\n", true],
  ];
  const bare = (document: ContextDocument) => ({ rows: document.rows.map(({ id: _id, ...row }) => row), parseError: document.parseError, unreadable: document.unreadable });
  // The edits of the same changes: a row changed and one added, a new title, the slug aligned.
  const edited = (document: ContextDocument, align: boolean) => {
    const opened = align ? alignedContext(document, "team") : document;
    const yaml = opened.yaml.clone();
    if (!isReadOnlyDocument(opened)) setField(yaml, "title", "Edited");
    const rows = [...opened.rows.map((row) => (row.type === "scalar" ? { ...row, value: `${row.value}!` } : row)), { id: 99, key: "added", type: "scalar" as const, value: "new" }];
    return contextEdits({ ...opened, yaml, rows }, document);
  };

  it.each(cases)("of %s gives the document the page's own parse gives", (_name, text, align) => {
    const read = readContext(text);
    const here = parseContext(text, counter());
    // Across the worker's boundary, as a message goes.
    const document = outlineDocument(structuredClone(read), counter()) ?? parseContext(text, counter());
    expect(bare(document)).toEqual(bare(here));
    expect(["slug", "title", "description"].map((field) => contextField(document, field))).toEqual(["slug", "title", "description"].map((field) => contextField(here, field)));
    expect(edited(document, align)).toEqual(edited(here, align));
  });

  it("outlines every document that parses, without its values, and none that does not", () => {
    for (const [name, text] of cases) {
      const read = readContext(text);
      expect({ name, outline: read.outline === null }).toEqual({ name, outline: name === "no YAML" });
      if (read.outline !== null && read.rows.length > 0) expect(read.outline).not.toContain("key:");
    }
  });

  it("numbers each document's rows from the counter it is given", () => {
    const read = readContext(cases[1][1]);
    const next = counter();
    expect([outlineDocument(read, next)!.rows.map((row) => row.id), outlineDocument(read, next)!.rows.map((row) => row.id)]).toEqual([[0, 1], [2, 3]]);
  });
});

describe("the editor's history", () => {
  const row = (id: number) => ({ id, key: `k${id}`, type: "scalar" as const, value: "" });

  it("undoes and redoes to the rows before and after", () => {
    const history = pushEntry(EMPTY_HISTORY, { label: "value added", rowId: 1, before: [], after: [row(1)] });
    const undone = stepHistory(history, false);
    expect(undone?.rows).toEqual([]);
    expect(stepHistory(undone!.history, true)?.rows).toEqual([row(1)]);
    expect(stepHistory(EMPTY_HISTORY, false)).toBeNull();
  });

  it("keeps the last 50 entries and a new entry empties the future", () => {
    let history = EMPTY_HISTORY;
    for (let at = 0; at < HISTORY_LIMIT + 1; at++) history = pushEntry(history, { label: String(at), rowId: at, before: [], after: [] });
    expect(history.past).toHaveLength(50);
    expect(history.past[0].label).toBe("1");
    const undone = stepHistory(history, false)!.history;
    expect(pushEntry(undone, { label: "x", rowId: null, before: [], after: [] }).future).toEqual([]);
  });
});
