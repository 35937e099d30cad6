import { describe, expect, it } from "vitest";
import type { BodyBlock, ContextValue } from "../blocks/body-block";
import { translatorFor } from "../catalogue/translate";
import { emptyConfig, type InputConfig, type InputRow } from "../flow-inputs/input-row";
import { parseYaml } from "../frontmatter/yaml-setup";
import { validateFlow, type FlowSets } from "./flow-validator";
import { renderDiagnosticProblems } from "./problems";
import { validatePrompt } from "./prompt-validator";

const en = translatorFor("en");

let nextId = 1;
function block(type: BodyBlock["type"], fields: Partial<BodyBlock> = {}): BodyBlock {
  return { id: nextId++, type, content: "", slug: "", input: "", linkedToPrev: false, optional: false, ...fields };
}
const text = (content: string) => block("rich_text", { content });

function input(name: string, config: InputConfig = emptyConfig("text"), id = nextId++): InputRow {
  return { id, name, type: config.type, required: false, config };
}

const SETS = {
  knownContexts: new Set(["global", "shop"]),
  contentSlugs: new Set(["rules", "style"]),
  promptSlugs: new Set(["review"]),
};

describe("prompt problems", () => {
  const document = (yaml: string) => parseYaml(yaml);
  const good = "slug: ok\ntitle: T\ndescription: D\n";

  it.each([
    ["slug blank", "title: T\ndescription: D\n", { key: "meta-slugInvalid", code: "slugInvalid", field: "slug", text: "Slug is required." }],
    ["slug not kebab", "slug: A_B\ntitle: T\ndescription: D\n", { key: "meta-slugInvalid", code: "slugInvalid", field: "slug", text: "Slug must be kebab-case: lowercase letters, digits, and dashes." }],
    ["title blank", "slug: ok\ndescription: D\n", { key: "meta-titleRequired", code: "titleRequired", field: "title", text: "Title is required." }],
    ["description blank", "slug: ok\ntitle: T\n", { key: "meta-descRequired", code: "descRequired", field: "description", text: "Description is required." }],
    ["tags", `${good}tags: [x]\n`, { key: "meta-tagsInvalid", code: "tagsInvalid", field: "tags", text: "Tags must be at least 3 characters." }],
    ["category", `${good}category: A\n`, { key: "meta-categoryInvalid", code: "categoryInvalid", field: "category", text: "Category must be kebab-case: lowercase letters, digits, and dashes." }],
  ])("%s", (_name, yaml, { key, code, field, text: message }) => {
    const result = validatePrompt(document(yaml), [text("Hi")], SETS, en);
    expect(result.problems).toContainEqual(expect.objectContaining({ key, sev: "error", code, target: { kind: "meta", field } }));
    expect(result.fieldErrors[field]).toBe(message);
  });

  it("checks reference blocks and the context tag, and marks broken blocks", () => {
    const blocks = [
      block("content_ref", { slug: "rules" }),
      block("content_ref", { slug: "" }),
      block("simple_content_ref", { slug: "missing" }),
      block("prompt_ref", { slug: "rules" }),
      block("prompt_ref", { slug: " {{ context.main }} " }),
      block("content_ref", { slug: "{{context.Bad}}" }),
    ];
    const result = validatePrompt(document(`${good}context: elsewhere\n`), blocks, SETS, en);
    expect(result.problems).toEqual([
      { key: "meta-ctxTagBroken", sev: "warning", code: "ctxTagBroken", target: { kind: "meta", field: "context" }, data: { ref: "elsewhere" } },
      { key: `blk-${blocks[1].id}`, sev: "error", code: "refNoTarget", target: { kind: "block", id: blocks[1].id, index: 1, blockType: "content_ref" }, data: { slug: "" } },
      { key: `blk-${blocks[2].id}`, sev: "error", code: "refMissing", target: { kind: "block", id: blocks[2].id, index: 2, blockType: "simple_content_ref" }, data: { slug: "missing" } },
      { key: `blk-${blocks[3].id}`, sev: "error", code: "refMissing", target: { kind: "block", id: blocks[3].id, index: 3, blockType: "prompt_ref" }, data: { slug: "rules" } },
      { key: `blk-${blocks[5].id}`, sev: "error", code: "refMissing", target: { kind: "block", id: blocks[5].id, index: 5, blockType: "content_ref" }, data: { slug: "{{context.Bad}}" } },
    ]);
    expect([...result.brokenBlocks]).toEqual([1, 2, 3, 5]);
  });

  it.each([
    ["no blocks", [], true],
    ["blank text blocks", [text(" \n"), text("")], true],
    ["a reference", [block("content_ref", { slug: "rules" })], false],
  ])("the empty body: %s", (_name, blocks, empty) => {
    const problems = validatePrompt(document(good), blocks, SETS, en).problems;
    expect(problems.some((problem) => problem.key === "body-empty" && problem.sev === "warning")).toBe(empty);
  });
});

describe("flow problems", () => {
  const good = "slug: ok\ntitle: T\ndescription: D\n";
  const sets = (values?: [string, ContextValue][]): FlowSets => ({ ...SETS, contextValues: values && new Map(values) });
  const run = (yaml: string, inputs: InputRow[], blocks: BodyBlock[], flowSets = sets()) => validateFlow(parseYaml(yaml), inputs, blocks, flowSets, en);

  it.each([
    ["title", "slug: ok\ndescription: D\n", "titleRequired", "Title is required."],
    ["description", "slug: ok\ntitle: T\n", "descRequired", "Description is required."],
    ["slug", "slug: a--b\ntitle: T\ndescription: D\n", "slugInvalid", "Slug must be kebab-case."],
    ["tags", `${good}tags: [a, b, c]\n`, "tagsInvalid", "Up to 2 tags are allowed."],
    ["category", `${good}category: A\n`, "categoryInvalid", "Category must be kebab-case: lowercase letters, digits, and dashes."],
  ])("the front matter's %s", (field, yaml, code, message) => {
    const result = run(yaml, [], [text("Hi")]);
    expect(result.problems.map((problem) => problem.key)).toContain(`meta-${code}`);
    expect(result.fieldErrors[field]).toEqual({ message, severity: "error" });
  });

  it("does not check an empty flow slug", () => {
    expect(run("title: T\ndescription: D\n", [], [text("x")]).problems).toEqual([]);
  });

  it("names: Bad is invalid and not counted; the second topic is the duplicate", () => {
    const inputs = [input("Bad"), input("topic"), input("topic"), input(" "), input("bad")];
    const blocks = [text("{{input.topic}} {{input.bad}}")];
    const result = run(good, inputs, blocks);
    expect(result.problems.filter((problem) => problem.code.startsWith("inputName"))).toEqual([
      { key: `in-inputNameInvalid-${inputs[0].id}`, sev: "error", code: "inputNameInvalid", target: { kind: "input", id: inputs[0].id } },
      { key: `in-inputNameDup-${inputs[2].id}`, sev: "error", code: "inputNameDup", target: { kind: "input", id: inputs[2].id }, data: { name: "topic" } },
      { key: `in-inputNameRequired-${inputs[3].id}`, sev: "error", code: "inputNameRequired", target: { kind: "input", id: inputs[3].id } },
    ]);
    expect(result.inputErrors.get(inputs[2].id)).toEqual({ name: { message: 'Input name "topic" is declared more than once.', severity: "error" } });
    expect(result.inputErrors.get(inputs[0].id)?.name.message).toBe("Input name must match ^[a-z][a-z0-9_]*$.");
    expect(result.inputErrors.has(inputs[4].id)).toBe(false);
  });

  it.each<[string, InputConfig, string, string, string, Record<string, string | number>?]>([
    ["a select without a source", { type: "select", source: { kind: "none" }, default: "" }, "inputNeedsOptions", "options", "A select input needs at least one option."],
    ["a select with no options", { type: "select", source: { kind: "inline", options: [] }, default: "" }, "inputNeedsOptions", "options", "A select input needs at least one option."],
    ["an xml_filter without from", { type: "xml_filter", from: " ", default: [], scope: [] }, "inputNeedsFrom", "from", "An xml_filter input needs a `from` source."],
    ["an xml_filter of a missing content", { type: "xml_filter", from: "gone", default: [], scope: [] }, "xmlSourceBroken", "from", 'xml_filter source content "gone" not found.', { from: "gone" }],
    ["a simple_content without a source", { type: "simple_content", source: { kind: "none" }, default: "" }, "inputNeedsFrom", "from", "A simple_content input needs a `from` source."],
    ["a simple_content with no slugs", { type: "simple_content", source: { kind: "inline", slugs: [] }, default: "" }, "inputNeedsFrom", "from", "A simple_content input needs at least one slug."],
    ["unknown inline slugs", { type: "simple_content", source: { kind: "inline", slugs: ["rules", "gone", ""] }, default: "rules" }, "slugsNotFound", "from", "1 of 3 slugs not found.", { broken: 1, total: 3 }],
    ["its one inline slug unknown", { type: "simple_content", source: { kind: "inline", slugs: ["gone"] }, default: "" }, "slugsNotFound", "from", "1 of 1 slug not found.", { broken: 1, total: 1 }],
    ["an unknown default content", { type: "simple_content", source: { kind: "inline", slugs: ["rules"] }, default: "gone" }, "defaultContentNotFound", "default", 'Default content "gone" not found.', { def: "gone" }],
  ])("inputs: %s", (_name, config, code, field, message, data) => {
    const row = input("topic", config);
    const result = run(good, [row], [text("{{input.topic}}")]);
    expect(result.problems).toContainEqual({ key: `in-${code}-${row.id}`, sev: "error", code, target: { kind: "input", id: row.id }, ...(data && { data }) });
    expect(result.inputErrors.get(row.id)?.[field]).toEqual({ message, severity: "error" });
  });

  it("a context default alone requires context_ref", () => {
    const row = input("lang", { type: "select", source: { kind: "inline", options: ["en"] }, default: "{{context.lang}}" });
    const result = run(good, [row], [text("{{input.lang}}")]);
    expect(result.problems).toContainEqual({ key: "meta-ctxRefRequired", sev: "error", code: "ctxRefRequired", target: { kind: "meta", field: "context_ref" } });
    expect(result.fieldErrors.context_ref).toEqual({ message: "Required because the body uses {{context.X}} placeholders.", severity: "error" });
  });

  it.each([
    ["a text placeholder", [], [text("{{ context.tone }}")], true],
    ["a reference slug", [], [block("content_ref", { slug: "{{context.doc}}" })], true],
    ["an xml_filter source", [input("x", { type: "xml_filter", from: "{{context.src}}", default: [], scope: [] })], [], true],
    ["a simple_content context source", [input("x", { type: "simple_content", source: { kind: "context", from: "{{context.list}}" }, default: "" })], [], true],
    ["a text input's default", [input("x", { type: "text", default: "{{context.lang}}" })], [], false],
    ["an input placeholder", [], [text("{{input.x}}")], false],
  ])("uses the context: %s", (_name, inputs, blocks, uses) => {
    const codes = run(good, inputs, blocks).problems.map((problem) => problem.code);
    expect(codes.includes("ctxRefRequired")).toBe(uses);
  });

  it("warns of an unknown context_ref and context tag", () => {
    const result = run(`${good}context_ref: nowhere\ncontext: elsewhere\n`, [], [text("x")]);
    expect(result.problems).toEqual([
      { key: "meta-ctxRefBroken", sev: "warning", code: "ctxRefBroken", target: { kind: "meta", field: "context_ref" }, data: { ref: "nowhere" } },
      { key: "meta-ctxTagBroken", sev: "warning", code: "ctxTagBroken", target: { kind: "meta", field: "context" }, data: { ref: "elsewhere" } },
    ]);
    expect(result.fieldErrors.context_ref).toEqual({ message: 'Context "nowhere" not found.', severity: "warning" });
  });

  it("checks input blocks, placeholders and visibility rules, with fixes", () => {
    const inputs = [input("topic"), input("show", { type: "boolean", default: false })];
    const blocks = [
      block("input_ref", { input: "" }),
      block("input_ref", { input: "later" }),
      block("input_ref", { input: "Bad" }),
      text("{{input.gone}} {{ input.gone }} {{input.topic}} {{input.other}}"),
      block("content_ref", { slug: "rules", visibleWhen: { input: "topic", equals: true } }),
      block("content_ref", { slug: "rules", visibleWhen: { input: "show", equals: false } }),
    ];
    const result = run(good, inputs, blocks);
    const target = (index: number) => ({ kind: "block", id: blocks[index].id, index, blockType: blocks[index].type });
    expect(result.problems.filter((problem) => problem.target.kind === "block")).toEqual([
      { key: `blk-${blocks[0].id}`, sev: "error", code: "inputRefNoTarget", target: target(0), data: { name: "" } },
      { key: `blk-${blocks[1].id}`, sev: "error", code: "inputRefMissing", target: target(1), data: { name: "later" }, fix: { kind: "declareInput", name: "later" } },
      { key: `blk-${blocks[2].id}`, sev: "error", code: "inputRefMissing", target: target(2), data: { name: "Bad" } },
      { key: `ph-${blocks[3].id}-gone`, sev: "error", code: "placeholderMissing", target: target(3), data: { name: "gone" }, fix: { kind: "declareInput", name: "gone" } },
      { key: `ph-${blocks[3].id}-other`, sev: "error", code: "placeholderMissing", target: target(3), data: { name: "other" }, fix: { kind: "declareInput", name: "other" } },
      { key: `vw-${blocks[4].id}`, sev: "error", code: "visibleWhenInvalid", target: target(4), data: { input: "topic" } },
    ]);
    expect([...result.brokenBlocks]).toEqual([0, 1, 2, 3, 4]);
  });

  it("counts usages, and warns of a named input no block uses", () => {
    const inputs = [input("topic"), input("show", { type: "boolean", default: false }), input("spare"), input("")];
    const blocks = [
      text("{{input.topic}} and {{input.topic}}"),
      block("input_ref", { input: "topic", visibleWhen: { input: "show", equals: true } }),
      text("{{input.show}}"),
    ];
    const result = run(good, inputs, blocks);
    expect([...result.usageCounts.values()]).toEqual([2, 2, 0, 0]);
    expect(result.problems.filter((problem) => problem.code === "inputUnused")).toEqual([
      { key: `unused-${inputs[2].id}`, sev: "warning", code: "inputUnused", target: { kind: "input", id: inputs[2].id }, data: { name: "spare" } },
    ]);
  });

  it.each<[string, [string, ContextValue][] | undefined, string, string | null]>([
    ["values not loaded", undefined, "contextListUnresolved", "The context list reference cannot resolve."],
    ["the key missing", [], "contextListMissing", "The context list for {{context.langs}} is missing or not a list."],
    ["a scalar value", [["langs", { type: "scalar", value: "en" }]], "contextListMissing", "The context list for {{context.langs}} is missing or not a list."],
    ["a list", [["langs", { type: "list", value: ["en"] }]], "", null],
  ])("a select's context list: %s", (_name, values, code, message) => {
    const row = input("lang", { type: "select", source: { kind: "context", from: "{{context.langs}}" }, default: "" });
    const result = run(`${good}context_ref: shop\n`, [row], [text("{{input.lang}}")], sets(values));
    const warnings = result.problems.filter((problem) => problem.target.kind === "input");
    expect(warnings).toEqual(message === null ? [] : [expect.objectContaining({ key: `in-${code}-${row.id}`, sev: "warning" })]);
    expect(result.inputErrors.get(row.id)?.options).toEqual(message === null ? undefined : { message, severity: "warning" });
  });

  it.each<[string, string, [string, ContextValue][] | undefined, boolean]>([
    ["context_ref blank", good, [["docs", { type: "list-of-slug-ref", value: ["rules"] }]], true],
    ["values not loaded", `${good}context_ref: shop\n`, undefined, true],
    ["a plain list", `${good}context_ref: shop\n`, [["docs", { type: "list", value: ["rules"] }]], true],
    ["a list of slug references", `${good}context_ref: shop\n`, [["docs", { type: "list-of-slug-ref", value: ["rules"] }]], false],
  ])("a simple_content context source: %s", (_name, yaml, values, invalid) => {
    const row = input("doc", { type: "simple_content", source: { kind: "context", from: "{{context.docs}}" }, default: "" });
    const result = run(yaml, [row], [text("{{input.doc}}")], sets(values));
    const problem = result.problems.find((found) => found.code === "simpleContentContextInvalid");
    expect(problem?.data).toEqual(invalid ? { placeholder: "{{context.docs}}" } : undefined);
  });

  it("evaluates in order: front matter, inputs, context, blocks, body, context lists, unused", () => {
    const select = input("lang", { type: "select", source: { kind: "context", from: "{{context.langs}}" }, default: "" });
    const spare = input("spare");
    const result = run("slug: ok\ndescription: D\n", [select, spare], [block("content_ref", { slug: "gone" })]);
    expect(result.problems.map((problem) => problem.code)).toEqual([
      "titleRequired", "ctxRefRequired", "refMissing", "contextListUnresolved", "inputUnused", "inputUnused",
    ]);
  });
});

describe("render diagnostics", () => {
  it("turns cycles and depth into errors on their block, or the body", () => {
    const blocks = [text("a"), block("prompt_ref", { slug: "review" })];
    const diagnostic = (kind: string, block_index: number | null) => ({
      kind, severity: "error", slug: null, input: null, key: null, found: null, limit: null, cycle_path: null, block_index,
    }) as never;
    const problems = renderDiagnosticProblems(
      [diagnostic("broken_content_ref", 0), diagnostic("embedding_cycle", 1), diagnostic("depth_exceeded", null)],
      blocks,
      (found) => `detail of ${(found as { kind: string }).kind}`,
    );
    expect(problems).toEqual([
      { key: "render-embedding_cycle-1", sev: "error", code: "renderCycle", target: { kind: "block", id: blocks[1].id, index: 1, blockType: "prompt_ref" }, data: { detail: "detail of embedding_cycle" } },
      { key: "render-depth_exceeded-2", sev: "error", code: "renderDepth", target: { kind: "body" }, data: { detail: "detail of depth_exceeded" } },
    ]);
  });
});
