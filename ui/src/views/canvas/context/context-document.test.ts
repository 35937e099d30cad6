import { describe, expect, it } from "vitest";
import { contextForm, contextText, isReadOnlyDocument, loadedForms, openContext, parseContext } from "./context-document";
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
