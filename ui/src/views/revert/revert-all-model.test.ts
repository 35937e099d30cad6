import { describe, expect, it } from "vitest";
import { artifactKey } from "../../artifacts/artifact-key";
import type { ArtifactIdDto, RevertPathOutcomeDto } from "../../bindings";
import { clickItem, toggleAll } from "../../components/ui/range-selection";
import { artifactActionOpeners, menuItems } from "../dashboard/artifact-actions-menu";
import { navigationAfterBatch, removesDeployedCopies, revertAllRows, rowFailed, type RowInputs } from "./revert-all-model";
import { pathOnlyPending } from "./use-path-only-pending";

const prompt = (slug: string): ArtifactIdDto => ({ kind: "prompt", slug });
const key = (slug: string) => artifactKey(prompt(slug));
const memory = (context: string): ArtifactIdDto => ({ kind: "memory", context: { kind: "named", slug: context }, subpath: "" });

const inputs = (over: Partial<RowInputs> = {}): RowInputs => ({
  dirty: new Set(),
  publishable: {},
  fileStates: {},
  renames: [],
  pathOnly: [],
  legacy: new Set(),
  ...over,
});

describe("the revert-all rows", () => {
  it("pairs a rename whose keys differ, are in no other pair and have a candidate half", () => {
    const { rows } = revertAllRows(
      inputs({
        dirty: new Set([key("z")]),
        publishable: { [key("new")]: { operation: "create", renamed: true }, [key("c")]: { operation: "create", renamed: true } },
        renames: [
          { oldId: prompt("old"), newId: prompt("new") },
          { oldId: prompt("a"), newId: prompt("c") },
          { oldId: prompt("b"), newId: prompt("c") },
          { oldId: prompt("same"), newId: prompt("same") },
          { oldId: prompt("x"), newId: prompt("y") },
        ],
      }),
    );
    expect(rows.map((row) => row.rowKey)).toEqual([key("c"), `rename:${key("old")}->${key("new")}`, key("z")]);
    expect(rows[1]).toMatchObject({ path: "prompts/old.md", newPath: "prompts/new.md" });
  });

  it("holds back legacy memories, sorts by path and makes side files path rows", () => {
    const web = artifactKey(memory("web"));
    const status = {
      registry: { op: "update" as const },
      memoryMeta: null,
      workflowDenylist: null,
      workflowTypes: [{ context: "web", op: "create" as const, relativePath: "contexts/web/workflow-type.yaml" }],
      origins: [],
      count: 2,
    };
    const { rows, heldBack } = revertAllRows(
      inputs({ dirty: new Set([web, key("b"), key("a")]), legacy: new Set([web]), pathOnly: pathOnlyPending(status) }),
    );
    expect(rows.map((row) => row.path)).toEqual(["categories.yaml", "contexts/web/workflow-type.yaml", "prompts/a.md", "prompts/b.md"]);
    expect(rows[0]).toMatchObject({ type: "path", root: true, operation: "update" });
    expect(rows[1]).toMatchObject({ type: "path", root: false, operation: "create" });
    expect(rows[2]).toMatchObject({ type: "single", noop: true });
    expect(heldBack.map((row) => row.path)).toEqual(["contexts/web/memories/AGENTS.md"]);
  });

  it.each<[string, ArtifactIdDto, "create" | "update", boolean]>([
    ["a created command", { kind: "command", context: { kind: "global" }, slug: "c" }, "create", true],
    ["a modified command", { kind: "command", context: { kind: "global" }, slug: "c" }, "update", false],
    ["any skill", { kind: "skill", context: { kind: "global" }, slug: "s" }, "update", true],
    ["a created prompt", prompt("p"), "create", false],
  ])("warns of deployed copies for %s: %s", (_, id, operation, warns) => {
    const { rows } = revertAllRows(inputs({ publishable: { [artifactKey(id)]: { operation, renamed: false } } }));
    expect(removesDeployedCopies(rows[0])).toBe(warns);
  });
});

const done = (path: string, result: RevertPathOutcomeDto["result"]): RevertPathOutcomeDto => ({ path, result, error: null });

describe("after a batch", () => {
  const pairInputs = inputs({ publishable: { [key("new")]: { operation: "create", renamed: true } }, renames: [{ oldId: prompt("old"), newId: prompt("new") }] });
  const pairRows = revertAllRows(pairInputs).rows;

  it.each<[string, string | null, RevertPathOutcomeDto[], string | null]>([
    ["the new half opens the old when it was written", key("new"), [done("prompts/old.md", "wrote"), done("prompts/new.md", "deleted")], key("old")],
    ["the new half goes home when the old was not written", key("new"), [done("prompts/old.md", "noop"), done("prompts/new.md", "noop")], "/"],
    ["the new half stays when its path failed", key("new"), [done("prompts/old.md", "wrote"), done("prompts/new.md", "failed")], null],
    ["another open artifact stays", key("elsewhere"), [done("prompts/old.md", "wrote"), done("prompts/new.md", "deleted")], null],
    ["no artifact open", null, [], null],
  ])("%s", (_, open, outcomes, target) => {
    expect(navigationAfterBatch(open, pairRows, outcomes)).toBe(target);
  });

  it("sends a deleted single home", () => {
    const rows = revertAllRows(inputs({ publishable: { [key("a")]: { operation: "create", renamed: false } } })).rows;
    expect(navigationAfterBatch(key("a"), rows, [done("prompts/a.md", "deleted")])).toBe("/");
    expect(navigationAfterBatch(key("a"), rows, [done("prompts/a.md", "wrote")])).toBeNull();
  });

  it("fails a row when any of its paths failed; an unsaved-only single sent nothing", () => {
    const singles = revertAllRows(inputs({ dirty: new Set([key("a"), key("b")]) })).rows;
    expect(rowFailed(singles[0], [], new Set())).toBe(false);
    expect(rowFailed(singles[0], [done("prompts/a.md", "skipped")], new Set([key("a")]))).toBe(true);
    expect(rowFailed(pairRows[0], [done("prompts/old.md", "wrote"), done("prompts/new.md", "failed")], new Set())).toBe(true);
    expect(rowFailed(pairRows[0], [done("prompts/old.md", "wrote"), done("prompts/new.md", "deleted")], new Set())).toBe(false);
  });
});

describe("the range selection", () => {
  const order = ["a", "b", "c", "d", "e"];
  it.each<[string, string[], string | null, string, boolean, string[], string | null]>([
    ["a click toggles and anchors", ["a"], null, "c", false, ["a", "c"], "c"],
    ["a Shift+Click without anchor selects from the first", [], null, "c", true, ["a", "b", "c"], null],
    ["a Shift+Click copies a selected anchor", ["b"], "b", "d", true, ["b", "c", "d"], "b"],
    ["a Shift+Click copies an unselected anchor", ["a", "b", "c", "e"], "d", "b", true, ["a", "e"], "d"],
    ["a range runs upwards too", ["e"], "e", "c", true, ["c", "d", "e"], "e"],
  ])("%s", (_, selected, anchor, item, shift, expected, expectedAnchor) => {
    const next = clickItem({ selected: new Set(selected), anchor }, order, item, shift);
    expect([...next.selected].sort()).toEqual(expected);
    expect(next.anchor).toBe(expectedAnchor);
  });

  it("selects all unless all are selected", () => {
    expect(toggleAll({ selected: new Set(["a"]), anchor: null }, order).selected.size).toBe(5);
    expect(toggleAll({ selected: new Set(order), anchor: null }, order).selected.size).toBe(0);
  });
});

describe("the card menu's revert", () => {
  it.each<[string, boolean, boolean, string | null]>([
    ["not allowed", false, false, null],
    ["allowed", true, false, "chrome.menuRevertToMain"],
    ["allowed on a legacy memory", true, true, "pr.revertLegacyMemory"],
  ])("%s", (_, allowRevert, legacyMemory, label) => {
    const previous = artifactActionOpeners.revert;
    artifactActionOpeners.revert = () => {};
    const items = menuItems({ id: memory("web"), badge: { kind: "dirty", change: "modified" }, allowRevert, legacyMemory, allowDelete: false });
    artifactActionOpeners.revert = previous;
    const revert = items.find((item) => item.label === "chrome.menuRevertToMain" || item.label === "pr.revertLegacyMemory");
    expect(revert?.label ?? null).toBe(label);
    if (label === "pr.revertLegacyMemory") expect(revert?.open).toBeNull();
  });
});
