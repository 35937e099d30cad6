import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { toast } from "sonner";
import { artifactKey } from "../../../artifacts/artifact-key";
import type { ArtifactIdDto } from "../../../bindings";
import { useLanguageStore } from "../../../catalogue/language-store";
import { createQueryClient } from "../../../query/client";
import { assetDraftKey, useDraftStore } from "../../../stores/drafts";
import { useSyncConflictStore } from "../../../stores/sync-conflicts";
import { fakeCore, type FakeCore } from "../../../testing/fake-core";
import type { SkillContext } from "./asset-operations";
import { createAssetStore } from "./asset-state";
import { saveSkill, type SkillMdPart } from "./skill-save";

const id: ArtifactIdDto = { kind: "skill", context: { kind: "named", slug: "shop" }, slug: "lint" };
const key = artifactKey(id);

let core: FakeCore;
let ctx: SkillContext;
let skillMd: SkillMdPart & { saves: number; dirty: boolean; errors: number; ok: boolean };
let savingFlags: boolean[];

beforeEach(() => {
  core = fakeCore();
  useLanguageStore.setState({ language: "en" });
  useDraftStore.setState({ drafts: new Map() });
  useSyncConflictStore.setState({ bundles: {} });
  ctx = { id, key, store: createAssetStore(key), client: createQueryClient() };
  for (const name of ["list_publishable_ids", "classify_dirty_ops"]) core.answer(name, () => []);
  core.answer("git_probe", () => null);
  core.answer("save_skill_asset", () => null);
  for (const method of ["success", "error", "warning"] as const) vi.spyOn(toast, method).mockImplementation(() => 0);
  skillMd = {
    saves: 0,
    dirty: false,
    errors: 0,
    ok: true,
    isDirty: () => skillMd.dirty,
    errorCount: () => skillMd.errors,
    save: async () => (skillMd.saves++, skillMd.ok),
    discardEdits: () => {},
  };
  savingFlags = [];
});
afterEach(() => vi.restoreAllMocks());

const save = (force = false) => saveSkill(ctx, { readOnly: false, force, skillMd, setSaving: (on) => void savingFlags.push(on) });
const edit = (rel: string, text = `${rel} edited`) => {
  ctx.store.getState().openBuffer(rel, { text: "", baseline: "" });
  ctx.store.getState().setText(rel, text);
};
const written = () => core.calls("save_skill_asset").map((call) => [call.args.rel, call.args.text]);
const toasts = (method: "success" | "error" | "warning") => vi.mocked(toast[method]).mock.calls.map((call) => call[0]);

describe("the skill's save", () => {
  it("writes the edited assets in opening order, then SKILL.md, and says Saved.", async () => {
    edit("b.md");
    ctx.store.getState().openBuffer("clean.md", { text: "same", baseline: "same" });
    edit("a.md");
    skillMd.dirty = true;
    expect(await save()).toBe(true);
    expect(written()).toEqual([["b.md", "b.md edited"], ["a.md", "a.md edited"]]);
    expect(skillMd.saves).toBe(1);
    expect(savingFlags).toEqual([true, false]);
    expect(toasts("success")).toEqual(["Saved."]);
    expect(useDraftStore.getState().get(assetDraftKey(key, "a.md"))).toBeNull();
    // The saved SKILL.md refreshes the publication state; the assets add no second run.
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(core.calls("list_publishable_ids")).toHaveLength(0);
  });

  it("nothing edited answers true without writing; force still saves SKILL.md", async () => {
    expect(await save()).toBe(true);
    expect(savingFlags).toEqual([]);
    expect(await save(true)).toBe(true);
    expect(skillMd.saves).toBe(1);
  });

  it("writes the assets while SKILL.md has an error, and says both", async () => {
    edit("notes.md");
    skillMd.dirty = true;
    skillMd.errors = 1;
    skillMd.ok = false;
    expect(await save()).toBe(false);
    expect(written()).toEqual([["notes.md", "notes.md edited"]]);
    expect(toasts("error")).toEqual(["Saved the asset files. SKILL.md has 1 error. Resolve it to save."]);
  });

  it("skips an asset with an external change or a sync conflict, and a failing one does not stop the others", async () => {
    edit("changed.md");
    edit("synced.md");
    edit("failing.md");
    edit("fine.md");
    ctx.store.getState().setConflict("changed.md", { kind: "modified", base: "", disk: "theirs" });
    useSyncConflictStore.setState({ bundles: { "shop|skills/lint/synced.md": { context: "shop", relative_path: "skills/lint/synced.md" } as never } });
    core.answer("save_skill_asset", (args) => {
      if (args.rel === "failing.md") throw "disk full";
      return null;
    });
    expect(await save()).toBe(false);
    expect(core.calls("save_skill_asset").map((call) => call.args.rel)).toEqual(["failing.md", "fine.md"]);
    expect(toasts("warning")).toEqual(["Resolve the external change on changed.md before saving.", "Resolve the conflict on synced.md before saving."]);
    expect(toasts("error")).toEqual(["Could not save failing.md: disk full"]);
    expect(toasts("success")).toEqual([]);
    const buffers = ctx.store.getState().buffers;
    expect(buffers.get("fine.md")).toEqual({ text: "fine.md edited", baseline: "fine.md edited" });
    expect(buffers.get("failing.md")?.baseline).toBe("");
  });

  it("text typed while the save runs stays dirty with its draft", async () => {
    edit("a.md", "first");
    core.answer("save_skill_asset", () => {
      ctx.store.getState().setText("a.md", "first and more");
      return null;
    });
    expect(await save()).toBe(true);
    expect(ctx.store.getState().buffers.get("a.md")).toEqual({ text: "first and more", baseline: "first" });
    expect(useDraftStore.getState().get(assetDraftKey(key, "a.md"))).toBe("first and more");
    await vi.waitFor(() => expect(core.calls("list_publishable_ids")).toHaveLength(1));
  });

  it("a read-only canvas refuses", async () => {
    edit("a.md");
    expect(await saveSkill(ctx, { readOnly: true, force: false, skillMd, setSaving: () => {} })).toBe(false);
    expect(written()).toEqual([]);
  });
});
