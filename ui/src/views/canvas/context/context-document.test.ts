import { describe, expect, it } from "vitest";
import { setField } from "../../../frontmatter/fields";
import { contextField, contextForm, contextText, isReadOnlyDocument, loadedForms, openContext, outlineDocument, parseContext, readContext, type ContextDocument } from "./context-document";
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
  ])("%s opens read-only and writes the file as read", (_name, text, positions) => {
    const document = openContext(text, "other", counter());
    expect(document.unreadable).toEqual(positions);
    expect(contextText(document)).toBe(text);
    expect(contextForm(text)).toBe(text);
  });

  it("keeps the rows of a document whose other key the core refuses, read-only and written as read", () => {
    const text = "slug: a\ntitle: [x, y]\nvalues:\n  - key: k\n    type: scalar\n    value: v\n";
    const document = openContext(text, "b", counter());
    expect([isReadOnlyDocument(document), document.refusal !== null, document.rows.map((row) => row.value)]).toEqual([true, true, ["v"]]);
    expect(contextText(document)).toBe(text);
  });

  it("keeps a document that does not parse as it is, with no slug aligned", () => {
    const text = "slug: a\nvalues: [\n";
    const document = openContext(text, "b", counter());
    expect(document.parseError).toBe(true);
    expect(contextText(document)).toBe(text);
  });
});

describe("writing a context", () => {
  const source = "# the team's values\nslug: team\ntitle: Team # shown\nowner: ops\nvalues:\n  - key: region\n    type: scalar\n    value: eu\nextra: [1, 2]\n";

  it("replaces only the values, keeping other keys, their order and comments", () => {
    const document = openContext(source, "team", counter());
    document.rows.push({ id: 9, key: "zones", type: "list", value: ["a", "b"] });
    expect(contextText(document)).toBe(
      "# the team's values\nslug: team\ntitle: Team # shown\nowner: ops\nvalues:\n  - key: region\n    type: scalar\n    value: eu\n  - key: zones\n    type: list\n    value:\n      - a\n      - b\nextra: [1, 2]\n",
    );
  });

  it("opens dirty without a slug, and not for a text that only prints differently", () => {
    const noSlug = "title: T\nvalues: []\n";
    expect(contextText(openContext(noSlug, "team", counter()))).not.toBe(contextForm(noSlug));
    const spaced = "slug: team\nvalues:   [ ]\n";
    expect(contextText(openContext(spaced, "team", counter()))).toBe(contextForm(spaced));
  });

  it.each([
    ["its own slug", source, true],
    ["another slug", source.replace("slug: team", "slug: other"), true],
    ["no slug and no values", "title: T\n# kept\n", true],
    ["no slug, values after", "title: T\nvalues:\n  - key: a\n    type: scalar\n    value: x\n", true],
    ["another slug, left as it is", "slug: other\nvalues: []\n", false],
    ["a value the core cannot read", "slug: other\nvalues:\n  - key: b\n    type: lsit\n    value: [1]\n", true],
    ["no YAML", "slug: [\n", true],
  ])("gives the baseline and the opened text of %s from one parse as from two", (_name, text, align) => {
    const forms = loadedForms(text, "team", counter(), align);
    expect({ form: forms.form, opened: forms.opened }).toEqual({ form: contextForm(text), opened: contextText(openContext(text, "team", counter(), align)) });
    // Its document is the one the opened text opens as.
    const reopened = openContext(forms.opened, "team", counter(), align);
    expect({ ...forms.document, yaml: null }).toEqual({ ...reopened, yaml: null });
    expect(contextText(forms.document)).toBe(contextText(reopened));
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
  const counter2 = counter;
  const bare = (document: ContextDocument) => ({ rows: document.rows.map(({ id: _id, ...row }) => row), parseError: document.parseError, refusal: document.refusal, unreadable: document.unreadable });
  // The text after the same edits: a row changed and one added, and a new title.
  const edited = (document: ContextDocument) => {
    if (isReadOnlyDocument(document)) return contextText(document);
    const rows = [...document.rows.map((row) => (row.type === "scalar" ? { ...row, value: `${row.value}!` } : row)), { id: 99, key: "added", type: "scalar" as const, value: "new" }];
    setField(document.yaml, "title", "Edited");
    return contextText({ ...document, rows });
  };

  it.each(cases)("of %s gives the forms and the document the page's own parse gives", (_name, text, align) => {
    const read = readContext(text, "team", align);
    const here = loadedForms(text, "team", counter2(), align);
    expect({ form: read.form, opened: read.opened }).toEqual({ form: here.form, opened: here.opened });
    // Across the worker's boundary, as a message goes.
    const document = outlineDocument(structuredClone(read), counter2()) ?? openContext(read.opened, "team", counter2(), align);
    expect(bare(document)).toEqual(bare(here.document));
    expect(["slug", "title", "description"].map((field) => contextField(document, field))).toEqual(["slug", "title", "description"].map((field) => contextField(here.document, field)));
    expect(contextText(document)).toBe(read.opened);
    expect(edited(document)).toBe(edited(here.document));
  });

  it("outlines every document that parses, without its values, and none that does not", () => {
    for (const [name, text, align] of cases) {
      const read = readContext(text, "team", align);
      expect({ name, outline: read.outline === null }).toEqual({ name, outline: name === "no YAML" });
      if (read.outline !== null && read.rows.length > 0) expect(read.outline).not.toContain("key:");
    }
  });

  it("numbers each document's rows from the counter it is given", () => {
    const read = readContext(cases[1][1], "team", true);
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
