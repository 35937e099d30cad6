import { beforeEach, describe, expect, it, vi } from "vitest";
import { artifactKey } from "../../artifacts/artifact-key";
import type { ArtifactIdDto, CategoryEntryDto, MemoryMetaEntryDto } from "../../bindings";
import { createQueryClient } from "../../query/client";
import { queryKeys } from "../../query/keys";
import { useDirtyStore } from "../../stores/dirty";
import { usePrRuntimeStore } from "../../stores/pr-runtime";
import { fakeCore, type FakeCore } from "../../testing/fake-core";
import { summary } from "../../testing/summaries";
import { updateMemberFiles, updateMemoryMembers, withCategory } from "./member-update";
import { addEntry, membersOf, removeEntry, updateEntry, usageCounts } from "./registry-entries";

const entry = (kind: CategoryEntryDto["kind"], key: string): CategoryEntryDto => ({ kind, key, label: key, description: "", draft: false });
const prompt = (slug: string): ArtifactIdDto => ({ kind: "prompt", slug });
const memory = (subpath: string): ArtifactIdDto => ({ kind: "memory", context: { kind: "global" }, subpath });

describe("the registry's entries", () => {
  const list = [entry("prompt", "a"), entry("flow", "a"), entry("prompt", "b")];

  it("add appends, update keeps the key and place, remove drops only that kind's entry", () => {
    expect(addEntry(list, entry("flow", "c")).map((e) => `${e.kind}:${e.key}`)).toEqual(["prompt:a", "flow:a", "prompt:b", "flow:c"]);
    const updated = updateEntry(list, "flow", "a", { label: "Code review", description: "d", draft: true });
    expect(updated).toEqual([list[0], { kind: "flow", key: "a", label: "Code review", description: "d", draft: true }, list[2]]);
    expect(removeEntry(list, "prompt", "a")).toEqual([list[1], list[2]]);
    expect(list).toHaveLength(3);
  });

  it("counts usage per kind and lists members in list order", () => {
    const summaries = [
      summary(prompt("p1"), { category: "a" }),
      summary({ kind: "flow", slug: "f1" }, { category: "a" }),
      summary(prompt("p2"), { category: "b" }),
      summary(prompt("p3"), { category: "a" }),
      summary(prompt("p4")),
    ];
    expect([...usageCounts(summaries, "prompt")]).toEqual([["a", 2], ["b", 1]]);
    expect([...usageCounts(summaries, "flow")]).toEqual([["a", 1]]);
    expect(membersOf(summaries, "prompt", "a").map((s) => s.slug)).toEqual(["p1", "p3"]);
  });
});

// The category's YAML is the core's to write (its own tests hold the layouts kept): the
// page asks for the key's new text or its removal, and asks nothing for a file it cannot read.
describe("a member's new category", () => {
  const asked = (args: Record<string, unknown>) => ({ text: `patched ${JSON.stringify(args.edits)}`, rewrite: null });

  it.each([
    ["a new key", "new", { key: "category", text: "new", items: null, yaml: null, json: null, json_base: null }],
    ["removed", "", { key: "category", text: null, items: null, yaml: null, json: null, json_base: null }],
  ])("%s is asked of the core", async (_name, category, edit) => {
    core.answer("patch_front_matter", asked);
    expect(await withCategory(summary(prompt("p")), fm("old"), category)).toBe(`patched ${JSON.stringify([edit])}`);
    expect(core.calls("patch_front_matter")[0].args).toMatchObject({ id: prompt("p"), text: fm("old") });
  });

  it.each([
    ["no opening fence", "prompt", "title: T\n"],
    ["front matter that does not parse", "prompt", "---\ntitle: [\n---\n"],
    ["a flow that does not parse", "flow", "title: [\n"],
    ["a flow that is not a map", "flow", "- a\n"],
  ] as const)("is refused for %s", async (_name, kind, text) => {
    const id = (kind === "flow" ? { kind, slug: "f" } : prompt("p")) as ArtifactIdDto;
    expect(await withCategory({ kind, id }, text, "new")).toBeNull();
    expect(core.calls("patch_front_matter")).toHaveLength(0);
  });
});

let core: FakeCore;
let client: ReturnType<typeof createQueryClient>;

beforeEach(() => {
  core = fakeCore();
  client = createQueryClient();
  useDirtyStore.setState({ dirty: new Set() });
  usePrRuntimeStore.setState({ fileStates: {}, myPrs: null });
  core.answer("git_probe", () => null);
  core.answer("sync_push_artifact", () => null);
  core.answer("list_publishable_ids", () => []);
  core.answer("pr_list_divergent_invalid_files", () => []);
  core.answer("patch_front_matter", (args) => {
    const [edit] = args.edits as { text: string | null }[];
    return { text: (args.text as string).replace(/category: .*\n/, edit.text === null ? "" : `category: ${edit.text}\n`), rewrite: null };
  });
});

const fm = (category: string) => `---\ntitle: T\ncategory: ${category}\n---\n`;

describe("the file-by-file update", () => {
  it("skips each reason, saves the rest in order, caches the new text and pushes deployed copies", async () => {
    const ids: ArtifactIdDto[] = ["dirty", "locked", "broken", "invalid", "conflict", "thrown", "ok"].map(prompt);
    const skill: ArtifactIdDto = { kind: "skill", context: { kind: "global" }, slug: "s" };
    useDirtyStore.getState().markDirty(artifactKey(ids[0]));
    usePrRuntimeStore.setState({
      fileStates: { [artifactKey(ids[1])]: { pendingPr: 7, lastPushedSha: null, conflict: false } },
      myPrs: [{ number: 7, state: "merged_pending_pull", created_at: "2026-01-01T00:00:00Z" } as never],
    });
    core.answer("load", (args) => {
      const slug = (args.id as { slug: string }).slug;
      return { text: slug === "broken" ? "no fence\n" : fm("old"), mtimeMs: 5 };
    });
    core.answer("save", (args) => {
      const slug = (args.id as { slug: string }).slug;
      if (slug === "invalid") return { status: "validation_failed", findings: [] };
      if (slug === "conflict") return { status: "conflict", disk_mtime_ms: 9 };
      if (slug === "thrown") throw "boom";
      return { status: "saved", mtime_ms: 6, warnings: [] };
    });
    const progress: string[] = [];
    const result = await updateMemberFiles(client, [...ids, skill].map((id) => summary(id)), "new", (done, total) => progress.push(`${done}/${total}`));

    expect(result.status).toBe("completed");
    expect(result.updated).toBe(2);
    expect(result.skipped.map((s) => `${s.summary.slug}:${s.reason}`)).toEqual([
      "dirty:dirty",
      "locked:pr_locked",
      "broken:parse_error",
      "invalid:validation_failed",
      "conflict:conflict",
      "thrown:conflict",
    ]);
    expect(progress).toEqual(["1/8", "2/8", "3/8", "4/8", "5/8", "6/8", "7/8", "8/8"]);
    expect(core.calls("load").map((call) => (call.args.id as { slug: string }).slug)).toEqual(["broken", "invalid", "conflict", "thrown", "ok", "s"]);
    const save = core.calls("save").find((call) => (call.args.id as { slug: string }).slug === "ok")!;
    expect(save.args).toMatchObject({ text: fm("new"), expectedMtimeMs: 5, expectedDiskText: fm("old") });
    expect(client.getQueryData(queryKeys.artifact(artifactKey(ids[6])))).toEqual({ text: fm("new"), mtimeMs: 6 });
    expect(core.calls("sync_push_artifact").map((call) => call.args.id)).toEqual([skill]);
    expect(core.calls("git_probe")).toHaveLength(1);
  });

  it("stops after the member whose save finds the data folder gone", async () => {
    core.answer("load", () => ({ text: fm("old"), mtimeMs: 5 }));
    core.answer("save", () => ({ status: "repo_missing", message: "The data folder is gone" }));
    const result = await updateMemberFiles(client, ["a", "b"].map((slug) => summary(prompt(slug))), "", () => {});
    expect(result).toMatchObject({ status: "aborted_repo_missing", message: "The data folder is gone", updated: 0, skipped: [] });
    expect(core.calls("save")).toHaveLength(1);
  });
});

describe("the memory update", () => {
  const meta = (entries: MemoryMetaEntryDto[], parse_error: string | null = null) => ({ entries, exists: true, parse_error, hash: "h1" });
  const members = [summary(memory("a")), summary(memory("b"))];

  it("keeps the flags, drops an entry left empty, and writes once with the read hash", async () => {
    const other: MemoryMetaEntryDto = { context: "global", subpath: "z", category: "x", featured: false, draft: false };
    core.answer("memory_meta", () =>
      meta([
        { context: "global", subpath: "a", category: "gone", featured: true, draft: true },
        { context: "global", subpath: "b", category: "gone", featured: false, draft: false },
        other,
      ]),
    );
    core.answer("save_memory_meta", () => ({ status: "saved", hash: "h2" }));
    const progress: string[] = [];
    const result = await updateMemoryMembers(client, members, "", (done, total) => progress.push(`${done}/${total}`));
    expect(result).toMatchObject({ status: "completed", updated: 2, skipped: [] });
    expect(core.calls("save_memory_meta")).toHaveLength(1);
    expect(core.calls("save_memory_meta")[0].args).toEqual({
      entries: [other, { context: "global", subpath: "a", category: null, featured: true, draft: true }],
      expectedHash: "h1",
    });
    expect(progress).toEqual(["2/2"]);
  });

  it.each([
    ["a conflicting write", () => ({ status: "disk_conflict", message: "changed" }), "conflict"],
    ["a thrown write", () => Promise.reject("boom"), "conflict"],
  ] as const)("skips every member on %s", async (_name, answer, reason) => {
    core.answer("memory_meta", () => meta([]));
    core.answer("save_memory_meta", answer);
    const result = await updateMemoryMembers(client, members, "new", () => {});
    expect(result.updated).toBe(0);
    expect(result.skipped.map((s) => s.reason)).toEqual([reason, reason]);
  });

  it("writes nothing over a broken file", async () => {
    core.answer("memory_meta", () => meta([], "conflict markers"));
    const save = vi.fn();
    core.answer("save_memory_meta", save);
    const result = await updateMemoryMembers(client, members, "new", () => {});
    expect(save).not.toHaveBeenCalled();
    expect(result).toMatchObject({ updated: 0, memoryMetaBroken: true });
    expect(result.skipped.map((s) => s.reason)).toEqual(["parse_error", "parse_error"]);
  });
});
