import { describe, expect, it } from "vitest";
import { artifactKey } from "../../artifacts/artifact-key";
import type { ArtifactIdDto, PrFileOp } from "../../bindings";
import { sideFilePending } from "../../query/side-files";
import { clickItem, toggleAll } from "../../components/ui/range-selection";
import {
  bucketSpec,
  composerCandidates,
  composerItems,
  composerRows,
  defaultTexts,
  refreshBucketTexts,
  renameRowKey,
  requestFault,
  scopeCandidates,
  sideItems,
  splitValid,
  type Classification,
  type Row,
  type SideItem,
} from "./composer-model";

const named = (slug: string) => ({ kind: "named" as const, slug });
const skill = (slug: string, context = "docs"): ArtifactIdDto => ({ kind: "skill", context: named(context), slug });
const globalSkill = (slug: string): ArtifactIdDto => ({ kind: "skill", context: { kind: "global" }, slug });
const prompt = (slug: string): ArtifactIdDto => ({ kind: "prompt", slug });
const memory = (subpath: string, context = "docs"): ArtifactIdDto => ({ kind: "memory", context: named(context), subpath });
const single = (id: ArtifactIdDto, op: PrFileOp = "update"): Row => ({
  kind: "single",
  rowKey: artifactKey(id),
  key: artifactKey(id),
  id,
  op,
});
const rename = (oldId: ArtifactIdDto, newId: ArtifactIdDto): Row => ({
  kind: "rename",
  rowKey: renameRowKey(artifactKey(oldId), artifactKey(newId)),
  oldKey: artifactKey(oldId),
  newKey: artifactKey(newId),
  oldId,
  newId,
});
const side = (kind: SideItem["kind"], context: string | null = null, op: SideItem["op"] = "update"): SideItem => ({
  itemId: context === null ? kind : `${kind}:${context}`,
  kind,
  context,
  file: "f",
  op,
});
const classes = (entries: [ArtifactIdDto, Classification["operation"], boolean?][]) =>
  new Map(entries.map(([id, operation, noOp = false]) => [artifactKey(id), { operation, noOp }]));

describe("default titles", () => {
  it.each<[string, Row[], SideItem[], string]>([
    ["three skill updates of one context", [single(skill("a")), single(skill("b")), single(skill("c"))], [], "[docs] Update 3 skills"],
    ["three prompts, which have no context", [single(prompt("a")), single(prompt("b")), single(prompt("c"))], [], "Update 3 prompts"],
    ["one workflow type", [], [side("workflowType", "x")], "Update workflow type: x"],
    ["a skill beside a side file has no prefix", [single(skill("a", "x"))], [side("workflowType", "x")], "Update 2 files across 2 types"],
    ["two types", [single(skill("a")), single(skill("b")), single(prompt("p")), single(prompt("q"))], [], "Update 4 files across 2 types"],
    [
      "mixed verbs in a fixed order",
      [single(prompt("a"), "update"), rename(prompt("o"), prompt("n")), single(prompt("c"), "create"), single(prompt("b"), "update")],
      [],
      "Create 1, Update 2, Rename 1",
    ],
    ["a rename", [rename(prompt("a"), prompt("b"))], [], "Rename prompt: a → b"],
    ["the root memory", [single({ kind: "memory", context: { kind: "global" }, subpath: "" })], [], "Update memory: AGENTS.md"],
    ["global skills have no prefix", [single(globalSkill("a")), single(globalSkill("b"))], [], "Update 2 skills"],
    ["memory metadata keeps its plural", [], [side("memoryMeta"), side("memoryMeta")], "Update 2 memory metadata"],
    ["memories of one context", [single(memory("")), single(memory("team"))], [], "[docs] Update 2 memories"],
  ])("%s", (_name, rows, sides, title) => {
    expect(defaultTexts(rows, sides).title).toBe(title);
  });

  it("orders description lines by word, name, operation rank and old name", () => {
    const rows = [
      single(skill("b"), "update"),
      rename(skill("z"), skill("a")),
      single(prompt("a"), "delete"),
      single(skill("a"), "create"),
      rename(skill("y"), skill("a")),
    ];
    expect(defaultTexts(rows, [side("origins", "ctx")]).description.split("\n")).toEqual([
      "- Update origins: ctx",
      "- Delete prompt: a",
      "- Create skill: a",
      "- Rename skill: y → a",
      "- Rename skill: z → a",
      "- Update skill: b",
    ]);
  });
});

describe("candidates and rows", () => {
  it("merge the unsaved and publishable keys once, drop unparsable keys, sort by kind word and name, and split out pending updates", () => {
    const keys = [prompt("b"), memory(""), skill("a"), prompt("a")].map(artifactKey);
    const { fresh, pendingUpdate } = composerCandidates(
      [keys[0], "not a key", `{"kind":"prompt"}`],
      [keys[0], keys[1], keys[2], keys[3]],
      (key) => (key === keys[3] ? 7 : null),
    );
    expect(fresh.map((candidate) => `${candidate.word}: ${candidate.name}`)).toEqual(["AGENTS.md: AGENTS.md", "prompt: b", "skill: a"]);
    expect(pendingUpdate.map((candidate) => candidate.key)).toEqual([keys[3]]);
  });

  it("a scope keeps its key and its rename partner", () => {
    const { fresh } = composerCandidates([prompt("a"), prompt("b"), prompt("c")].map(artifactKey), [], () => null);
    const renames = [{ oldId: prompt("a"), newId: prompt("b") }];
    expect(scopeCandidates(fresh, artifactKey(prompt("b")), renames).map((candidate) => candidate.name)).toEqual(["a", "b"]);
    expect(scopeCandidates(fresh, artifactKey(prompt("c")), renames).map((candidate) => candidate.name)).toEqual(["c"]);
    expect(scopeCandidates(fresh, null, renames)).toHaveLength(3);
  });

  it("pair a rename only when its keys differ, old is a delete, new a create, and neither is in another pair; the row stands at its first member", () => {
    const { fresh } = composerCandidates([prompt("a"), prompt("b"), prompt("c"), prompt("d"), prompt("e")].map(artifactKey), [], () => null);
    const ops = classes([
      [prompt("a"), "create"],
      [prompt("b"), "update"],
      [prompt("c"), "create"],
      [prompt("d"), "delete"],
      [prompt("e"), "delete"],
    ]);
    const renames = [
      { oldId: prompt("d"), newId: prompt("a") },
      { oldId: prompt("e"), newId: prompt("a") },
      { oldId: prompt("b"), newId: prompt("c") },
      { oldId: prompt("e"), newId: prompt("e") },
    ];
    const { rows } = composerRows(fresh, ops, renames);
    expect(rows.map((row) => row.rowKey)).toEqual([
      renameRowKey(artifactKey(prompt("d")), artifactKey(prompt("a"))),
      artifactKey(prompt("b")),
      artifactKey(prompt("c")),
      artifactKey(prompt("e")),
    ]);
  });

  it("drop no-ops, telling deletions apart, and call unclassified rows updates", () => {
    const { fresh } = composerCandidates([prompt("a"), prompt("b"), prompt("c")].map(artifactKey), [], () => null);
    const { rows, dropped } = composerRows(fresh, classes([[prompt("a"), "update", true], [prompt("b"), "delete", true]]), []);
    expect(dropped.map(({ candidate, deletion }) => [candidate.name, deletion])).toEqual([
      ["a", false],
      ["b", true],
    ]);
    expect(rows).toEqual([single(prompt("c"), "update")]);
  });

  it("list side files before rows, root files first, and only those diverging, valid and in no pull request", () => {
    const status = sideFilePending({
      registry: { divergent_from_main: true, operation: "create", blocked_invalid: false, in_pr: null },
      memoryMeta: { divergent_from_main: true, operation: null, blocked_invalid: true, in_pr: null },
      workflowDenylist: { divergent_from_main: true, operation: null, blocked_invalid: false, in_pr: null },
      workflowTypes: [{ context: "x", relative_path: "contexts/x/workflow-type.json", divergent_from_main: true, operation: null, blocked_invalid: false, in_pr: null }],
      origins: [{ context: "y", relative_path: "contexts/y/origins.yaml", divergent_from_main: true, operation: null, blocked_invalid: false, in_pr: 4 }],
    } as Parameters<typeof sideFilePending>[0]);
    const items = composerItems(sideItems(status), [single(prompt("a"))]);
    expect(items.map((item) => item.itemId)).toEqual(["registry", "workflowDenylist", "wt:x", `row:${artifactKey(prompt("a"))}`]);
    expect(sideItems(status)[0].op).toBe("create");
  });
});

describe("selection", () => {
  const order = ["a", "b", "c", "d"];
  it("a range takes the anchor's current state; only a plain click sets the anchor", () => {
    let state = { selected: new Set(order) as ReadonlySet<string>, anchor: null as string | null };
    state = clickItem(state, order, "b", false);
    expect([...state.selected].sort()).toEqual(["a", "c", "d"]);
    state = clickItem(state, order, "d", true);
    expect([...state.selected]).toEqual(["a"]);
    expect(state.anchor).toBe("b");
  });

  it("with no anchor a range selects from the first item", () => {
    const state = clickItem({ selected: new Set(), anchor: null }, order, "c", true);
    expect([...state.selected].sort()).toEqual(["a", "b", "c"]);
    expect(state.anchor).toBeNull();
  });

  it("select all and deselect all", () => {
    const some = { selected: new Set(["a"]), anchor: null };
    expect(toggleAll(some, order).selected.size).toBe(4);
    expect(toggleAll(toggleAll(some, order), order).selected.size).toBe(0);
  });
});

describe("the request and its checks", () => {
  const spec = (title: string, rows: Row[], sides: SideItem[] = []) => bucketSpec({ title, description: "d", rows, sides });

  it("a rename sends the delete of the old and the create of the new; side files become flags and context lists", () => {
    expect(spec(" t ", [rename(prompt("a"), prompt("b"))], [side("registry"), side("workflowType", "x"), side("origins", "y")])).toEqual({
      title: "t",
      description: "d",
      file_changes: [
        { artifact_id: prompt("a"), operation: "delete" },
        { artifact_id: prompt("b"), operation: "create" },
      ],
      include_registry: true,
      include_memory_meta: false,
      include_workflow_types: ["x"],
      include_workflow_denylist: false,
      include_origins: ["y"],
    });
  });

  it.each([
    ["no bucket", [], { key: "pr.bucketNeedOne" }],
    ["two registries before a blank title", [spec("", [], [side("registry")]), spec("b", [], [side("registry")])], { key: "pr.bucketOneRegistry" }],
    ["two memory metadata", [spec("a", [], [side("memoryMeta")]), spec("b", [], [side("memoryMeta")])], { key: "pr.bucketOneMemoryMeta" }],
    ["two denylists", [spec("a", [], [side("workflowDenylist")]), spec("b", [], [side("workflowDenylist")])], { key: "pr.bucketOneWorkflowDenylist" }],
    ["a blank title", [spec("a", [single(prompt("a"))]), spec("  ", [single(prompt("b"))])], { key: "pr.bucketEmptyTitle", n: 2 }],
    ["no files", [spec("a", [])], { key: "pr.bucketNoFiles", n: 1 }],
    ["an artifact twice", [spec("a", [single(prompt("a"))]), spec("b", [rename(prompt("a"), prompt("c"))])], { key: "pr.bucketDuplicate", n: 2 }],
    ["a workflow type twice", [spec("a", [], [side("workflowType", "x")]), spec("b", [], [side("workflowType", "x")])], { key: "pr.bucketOneWorkflowType", context: "x" }],
    ["origins twice", [spec("a", [], [side("origins", "y")]), spec("b", [], [side("origins", "y")])], { key: "pr.bucketOneOrigins", context: "y" }],
    ["a sound request", [spec("a", [single(prompt("a"))]), spec("b", [], [side("registry")])], null],
  ])("%s", (_name, buckets, fault) => {
    expect(requestFault(buckets)).toEqual(fault);
  });
});

describe("split mode", () => {
  const a = single(prompt("a"));
  const b = single(skill("b"));
  const rowsByKey = new Map([a, b].map((row) => [row.rowKey, row]));
  const bucket = (id: string, rowKeys: string[], titleAuto = true) => ({ id, title: "typed", description: "", titleAuto, descriptionAuto: true, rowKeys });

  it("auto texts follow the rows, the first bucket counting the side files; typed texts stay", () => {
    const [first, second, third] = refreshBucketTexts([bucket("b1", [a.rowKey]), bucket("b2", [b.rowKey]), bucket("b3", [b.rowKey], false)], rowsByKey, [side("registry")]);
    expect(first.title).toBe("Update 2 files across 2 types");
    expect(second.title).toBe("[docs] Update skill: b");
    expect(third.title).toBe("typed");
    expect(third.description).toBe("- Update skill: b");
  });

  it("is valid only with every selected row in exactly one bucket and every bucket titled and holding a row", () => {
    const titled = (id: string, rowKeys: string[]) => ({ ...bucket(id, rowKeys), title: "t" });
    expect(splitValid([titled("b1", [a.rowKey]), titled("b2", [b.rowKey])], [a.rowKey, b.rowKey])).toBe(true);
    expect(splitValid([titled("b1", [a.rowKey, b.rowKey]), titled("b2", [])], [a.rowKey, b.rowKey])).toBe(false);
    expect(splitValid([titled("b1", [a.rowKey])], [a.rowKey, b.rowKey])).toBe(false);
    expect(splitValid([titled("b1", [a.rowKey]), titled("b2", [a.rowKey, b.rowKey])], [a.rowKey, b.rowKey])).toBe(false);
    expect(splitValid([{ ...titled("b1", [a.rowKey, b.rowKey]), title: " " }], [a.rowKey, b.rowKey])).toBe(false);
    expect(splitValid([], [])).toBe(false);
  });
});
