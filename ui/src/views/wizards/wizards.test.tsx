// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import type { QueryClient } from "@tanstack/react-query";
import type { AnyRouter } from "@tanstack/react-router";
import { artifactKey } from "../../artifacts/artifact-key";
import type { ArtifactIdDto, ArtifactSummary, BatchResult, SyncTargetDto } from "../../bindings";
import { navigationHandlers } from "../../frame/navigation";
import { useProblemRegister } from "../../ipc/error-report";
import { queryKeys } from "../../query/keys";
import { useActiveEditorStore } from "../../stores/active-editor";
import { useDirtyStore } from "../../stores/dirty";
import { assetDraftKey, useDraftStore } from "../../stores/drafts";
import { useNavigationGuardStore } from "../../stores/navigation-guard";
import { useWizardRequestStore } from "../../stores/wizard-requests";
import { renderRoutes } from "../../testing/canvas-route";
import { fakeCore, type FakeCore } from "../../testing/fake-core";
import { summary } from "../../testing/summaries";
import { syncViewPage } from "../../testing/sync-view";
import { sizeWindowedLists } from "../../testing/windowed-sizes";
import { menuItems } from "../dashboard/artifact-actions-menu";
import { ArtifactWizards } from "./artifact-wizards";

let core: FakeCore;
let client: QueryClient;
let list: ArtifactSummary[];
let unsizeLists: () => void;

const global = { kind: "global" } as const;
const shop = { kind: "named", slug: "shop" } as const;
const prompt: ArtifactIdDto = { kind: "prompt", slug: "review" };
const agent: ArtifactIdDto = { kind: "agent", context: global, slug: "researcher" };
const skill: ArtifactIdDto = { kind: "skill", context: shop, slug: "lint" };
const context: ArtifactIdDto = { kind: "context", slug: "shop" };
const CLEAN = { kind: "clean" } as const;

const target = (id: string, paused = false): SyncTargetDto =>
  ({ id, context: "shop", path: `/repos/${id}`, label: null, added_at: "", paused, read_only: false, canonical_path: null, is_reparse_point: false, root_missing: false, repository_error: null }) as SyncTargetDto;

beforeEach(() => {
  core = fakeCore();
  client = syncViewPage();
  // The wizards' lists show six rows of 28 px.
  unsizeLists = sizeWindowedLists(168, 28);
  useDirtyStore.setState({ dirty: new Set() });
  useDraftStore.setState({ drafts: new Map() });
  useActiveEditorStore.getState().clear();
  list = [
    summary(prompt, { title: "Code review" }),
    summary(agent, { title: "researcher" }),
    summary(skill, { title: "lint" }),
    summary({ kind: "skill", context: shop, slug: "format" }),
    summary({ kind: "memory", context: shop, subpath: "" }),
    summary(context, { title: "Shop" }),
  ];
  core.answer("list", () => list);
  core.answer("referrers", () => []);
  core.answer("list_targets", () => []);
  core.answer("list_publishable_ids", () => []);
  core.answer("pr_list_divergent_invalid_files", () => []);
  core.answer("list_unconfigured_candidates", () => []);
  core.answer("get_memory_meta", () => ({ entries: [] }));
});
afterEach(() => {
  cleanup();
  act(() => useWizardRequestStore.getState().close());
  unsizeLists();
});

function mount(path = "/"): AnyRouter {
  const router = renderRoutes(client, { "/": () => <p>home</p>, "/editor/$artifactKey": () => <p>editor</p> }, path, <ArtifactWizards />);
  useNavigationGuardStore.getState().setHandlers(navigationHandlers(router));
  return router;
}
const editorPath = (id: ArtifactIdDto) => `/editor/${encodeURIComponent(artifactKey(id))}`;
const dialog = () => screen.getByRole("alertdialog");
const toast = (text: string) => screen.findByText(text);
const open = (act_: () => void) => act(act_);

describe("the new-document wizard", () => {
  it("chooses a kind, follows the title, creates and opens the new artifact", async () => {
    core.answer("create_artifact", () => ({ slug: "my-prompt", kind: "prompt" }));
    const router = mount();
    open(() => useWizardRequestStore.getState().openNewDocument());
    const next = await screen.findByRole("button", { name: "Next" });
    expect((next as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: /^Prompt/ }));
    fireEvent.click(next);
    await screen.findByText("New Prompt");
    expect(screen.getByText("Title is required.")).toBeTruthy();
    fireEvent.change(screen.getByLabelText("Title"), { target: { value: "My Prompt" } });
    fireEvent.change(screen.getByLabelText("Description"), { target: { value: "Mine" } });
    expect((screen.getByLabelText("Slug") as HTMLInputElement).value).toBe("my-prompt");
    fireEvent.click(screen.getByRole("button", { name: "Create" }));
    await waitFor(() => expect(decodeURIComponent(router.state.location.pathname)).toBe(`/editor/${artifactKey({ kind: "prompt", slug: "my-prompt" })}`));
    expect(core.calls("create_artifact")[0].args.spec).toEqual({
      kind: "prompt", slug: "my-prompt", title: "My Prompt", description: "Mine", context: null, tags: [], featured: false, draft: false, category: null,
    });
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("asks before dropping an edited record, closes an untouched one at once, and stays open on a refusal", async () => {
    core.answer("create_artifact", () => {
      throw "path taken";
    });
    mount();
    open(() => useWizardRequestStore.getState().openNewDocument("command"));
    fireEvent.keyDown(await screen.findByLabelText("Slug"), { key: "Escape" });
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    open(() => useWizardRequestStore.getState().openNewDocument("command"));
    fireEvent.change(await screen.findByLabelText("Slug"), { target: { value: "deploy" } });
    fireEvent.change(screen.getByLabelText("Description"), { target: { value: "Ships" } });
    fireEvent.click(screen.getByRole("button", { name: "Create" }));
    await toast("Could not create the document: path taken");
    fireEvent.keyDown(screen.getByLabelText("Slug"), { key: "Escape" });
    await screen.findByText("Discard this new document?");
    fireEvent.click(screen.getByRole("button", { name: "Discard" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
  });
});

describe("the cascading-rename result", () => {
  const result: BatchResult = {
    entries: [
      { artifact: prompt, label: "prompts/a.md", status: { kind: "applied" } },
      { artifact: prompt, label: "prompts/b.md", status: { kind: "failed", reason: "locked" } },
      { artifact: prompt, label: "prompts/review.md", status: { kind: "not_attempted" } },
    ],
    applied_count: 1,
    total_count: 3,
    interrupted: true,
  };

  async function renameInto(answer: BatchResult) {
    core.answer("rename", () => answer);
    mount();
    open(() => useWizardRequestStore.getState().requestRename(prompt));
    fireEvent.change(await screen.findByLabelText("New slug"), { target: { value: "fresh" } });
    fireEvent.click(screen.getByRole("button", { name: "Confirm" }));
    return screen.findByRole("dialog");
  }

  it("lists each entry with its outcome, points to git and registers the failure; Close refreshes", async () => {
    const shown = await renameInto(result);
    expect(within(shown).getByText("Applied: 1 of 3 files.")).toBeTruthy();
    expect(within(shown).getByRole("img", { name: "Applied" })).toBeTruthy();
    expect(within(shown).getByRole("img", { name: "Failed" })).toBeTruthy();
    expect(within(shown).getByRole("img", { name: "Not attempted" })).toBeTruthy();
    expect(within(shown).getByText("locked")).toBeTruthy();
    expect(within(shown).getByText("git status")).toBeTruthy();
    expect(useProblemRegister.getState().entries.map((entry) => entry.report)).toContainEqual({
      message: "Cascading rename interrupted: Applied: 1 of 3 files.",
      details: "prompts/b.md: locked",
    });
    const lists = core.calls("list").length;
    fireEvent.click(within(shown).getByRole("button", { name: "Close" }));
    await waitFor(() => expect(core.calls("list").length).toBeGreaterThan(lists));
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("says nothing changed when nothing was applied", async () => {
    const shown = await renameInto({ ...result, applied_count: 0, entries: result.entries.slice(1) });
    expect(within(shown).getByText("Nothing was changed. Your data folder is as it was.")).toBeTruthy();
    expect(within(shown).queryByText("git status")).toBeNull();
  });
});

describe("the rename precheck", () => {
  it("for a dirty artifact that is not open offers Cancel and Discard, and Discard drops its state", async () => {
    useDirtyStore.getState().markDirty(artifactKey(prompt));
    useDraftStore.getState().set(artifactKey(prompt), "draft");
    mount();
    open(() => useWizardRequestStore.getState().requestRename(prompt));
    await screen.findByText("Save changes to Code review before renaming?");
    expect(within(dialog()).queryByRole("button", { name: "Save" })).toBeNull();
    fireEvent.click(within(dialog()).getByRole("button", { name: "Discard" }));
    await screen.findByLabelText("New slug");
    expect(useDirtyStore.getState().isDirty(artifactKey(prompt))).toBe(false);
    expect(useDraftStore.getState().drafts.size).toBe(0);
  });

  it("shows for an asset draft alone; Save on the open editor saves first", async () => {
    useDraftStore.getState().set(assetDraftKey(artifactKey(skill), "notes.md"), "draft");
    let saves = 0;
    useActiveEditorStore.getState().lend({ requestSave: async () => ((saves += 1), true) });
    mount(editorPath(skill));
    open(() => useWizardRequestStore.getState().requestRename(skill));
    fireEvent.click(await within(await screen.findByRole("alertdialog")).findByRole("button", { name: "Save" }));
    await screen.findByLabelText("New slug");
    expect(saves).toBe(1);
  });
});

describe("the rename", () => {
  it("moves the open editor, rewrites a following name, and a conflicting save still reports the rename", async () => {
    core.answer("rename", () => ({ entries: [], applied_count: 1, total_count: 1, interrupted: false }));
    core.answer("load", () => ({ text: "---\nname: researcher\n---\nBody\n", mtimeMs: 5 }));
    core.answer("save", () => ({ status: "conflict", disk_mtime_ms: 6, disk_text: "" }));
    const router = mount(editorPath(agent));
    open(() => useWizardRequestStore.getState().requestRename(agent));
    const field = await screen.findByLabelText("New slug");
    await waitFor(() => expect(screen.getByRole("switch").getAttribute("aria-checked")).toBe("true"));
    fireEvent.change(field, { target: { value: "scout" } });
    expect(screen.getByText('Also set `name`: "researcher" → "scout"')).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Confirm" }));
    await toast("Renamed, but the `name` could not be updated: conflict");
    expect(core.calls("save")[0].args).toMatchObject({ text: "---\nname: scout\n---\nBody\n", expectedMtimeMs: 5 });
    const renamed = { ...agent, slug: "scout" } as ArtifactIdDto;
    await waitFor(() => expect(decodeURIComponent(router.state.location.pathname)).toBe(`/editor/${artifactKey(renamed)}`));
  });

  it("draws only the referrers in view of a long list, and follows the scroll", async () => {
    core.answer("referrers", () =>
      Array.from({ length: 2_000 }, (_, index) => ({ artifact: { kind: "prompt", slug: `p-${index}` }, ref_kind: "prompt_ref", site: { kind: "block", index: 0 } })),
    );
    mount();
    open(() => useWizardRequestStore.getState().requestRename(prompt));
    await screen.findByText("prompt p-0");
    const referrers = document.querySelector(".vlx-wizard-referrers") as HTMLElement;
    expect(referrers.querySelectorAll('[role="listitem"]').length).toBeLessThan(20);
    referrers.scrollTop = 28 * 1_500;
    fireEvent.scroll(referrers);
    await screen.findByText("prompt p-1500");
    expect(screen.queryByText("prompt p-0")).toBeNull();
  });

  it("lists the referrers, and a refused rename stays open with its reason", async () => {
    core.answer("referrers", () => [{ artifact: { kind: "prompt", slug: "outer" }, ref_kind: "prompt_ref", site: { kind: "block", index: 0 } }]);
    core.answer("rename", () => {
      throw "context has sync targets";
    });
    mount();
    open(() => useWizardRequestStore.getState().requestRename(prompt));
    await screen.findByText("This updates 1 structured reference in:");
    expect(screen.getByText("prompt outer")).toBeTruthy();
    expect(screen.getByText("(prompt_ref)")).toBeTruthy();
    fireEvent.change(screen.getByLabelText("New slug"), { target: { value: "review" } });
    expect(screen.getByText("Enter a slug different from the current one.")).toBeTruthy();
    expect((screen.getByRole("button", { name: "Confirm" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(screen.getByLabelText("New slug"), { target: { value: "next" } });
    fireEvent.click(screen.getByRole("button", { name: "Confirm" }));
    await toast("Rename failed: context has sync targets");
    expect(screen.getByLabelText("New slug")).toBeTruthy();
  });
});

describe("the rename of a context", () => {
  it.each([
    ["with targets says at once that it cannot be renamed, and why, and offers no Confirm", [target("app"), target("web")], true],
    ["without targets renames", [], false],
  ])("%s", async (_case, targets, refused) => {
    core.answer("list_targets", () => targets);
    core.answer("rename", () => ({ entries: [], applied_count: 1, total_count: 1, interrupted: false }));
    mount();
    open(() => useWizardRequestStore.getState().requestRename(context));
    const reason = "This context cannot be renamed: its 2 sync targets are tied to its slug. Remove them in the context's Targets zone first.";
    if (refused) await screen.findByText(reason);
    else await waitFor(() => expect(core.calls("list_targets").length).toBeGreaterThan(0));
    fireEvent.change(screen.getByLabelText("New slug"), { target: { value: "store" } });
    const confirm = screen.getByRole("button", { name: "Confirm" }) as HTMLButtonElement;
    await waitFor(() => expect(confirm.disabled).toBe(refused));
    fireEvent.click(confirm);
    if (!refused) await waitFor(() => expect(core.calls("rename")).toHaveLength(1));
    else expect(core.calls("rename")).toHaveLength(0);
    expect(screen.queryByText(reason) !== null).toBe(refused);
  });
});

describe("the delete wizard", () => {
  it("shows a context's deployables and targets, keeps its copies and names them", async () => {
    core.answer("list_targets", () => [target("app"), target("web", true)]);
    core.answer("delete", () => ({ deleted: context, broken_referrers: [] }));
    mount();
    open(() => useWizardRequestStore.getState().requestDelete(context));
    await screen.findByText("2 Skills · 1 AGENTS.md");
    await screen.findByText("2 targets affected");
    expect(screen.getByText("Includes 1 paused target.")).toBeTruthy();
    expect(screen.getByText("The copies stay disconnected in your repos and Veltrix stops syncing them.")).toBeTruthy();
    expect(screen.queryByRole("switch")).toBeNull();
    fireEvent.click(within(dialog()).getByRole("button", { name: "Delete" }));
    await toast("Copies kept in: /repos/app, /repos/web");
    expect(core.calls("delete")[0].args).toEqual({ id: context, deleteFromTargets: false });
    expect(core.calls("sync_target")).toHaveLength(0);
  });

  it("cascades a context without targets; an empty one has no deployables", async () => {
    list = list.filter((entry) => entry.kind === "context");
    core.answer("delete", () => ({ deleted: context, broken_referrers: [] }));
    mount();
    open(() => useWizardRequestStore.getState().requestDelete(context));
    await screen.findByText("no deployables");
    await screen.findByText("This context has no configured targets.");
    fireEvent.click(within(dialog()).getByRole("button", { name: "Delete" }));
    await toast("Deleted.");
    expect(core.calls("delete")[0].args).toEqual({ id: context, deleteFromTargets: true });
  });

  it("syncs a deployable's active targets and reports three failures once; a failed delete stays open", async () => {
    core.answer("list_targets", () => [target("a"), target("b"), target("c"), target("p", true)]);
    core.answer("sync_target", () => {
      throw "unreachable";
    });
    let refuse = true;
    core.answer("delete", () => {
      if (refuse) throw "changed on disk";
      return { deleted: skill, broken_referrers: [] };
    });
    const router = mount(editorPath(skill));
    client.setQueryData(queryKeys.artifact(artifactKey(skill)), { text: "---\nname: lint\n---\n", mtimeMs: 1 });
    client.setQueryData(queryKeys.artifact(artifactKey(prompt)), { text: "---\ntitle: T\n---\n", mtimeMs: 1 });
    open(() => useWizardRequestStore.getState().requestDelete(skill));
    await screen.findByText("Also delete from 3 targets.");
    fireEvent.click(within(dialog()).getByRole("button", { name: "Delete" }));
    await toast("Delete failed: changed on disk");
    refuse = false;
    fireEvent.click(within(dialog()).getByRole("button", { name: "Delete" }));
    await toast("Deleted.");
    await toast("At least one target could not be synchronized. Check each target's status.");
    expect(core.calls("sync_target").map((call) => call.args.targetId)).toEqual(["a", "b", "c"]);
    expect(screen.getAllByText("At least one target could not be synchronized. Check each target's status.")).toHaveLength(1);
    expect(client.getQueryState(queryKeys.artifacts())?.isInvalidated).toBe(false);
    await waitFor(() => expect(router.state.location.pathname).toBe("/"));
    expect(client.getQueryState(queryKeys.artifact(artifactKey(skill)))?.isInvalidated).toBe(false);
    expect(client.getQueryState(queryKeys.artifact(artifactKey(prompt)))?.isInvalidated).toBe(true);
  });
});

describe("the artifact actions menu", () => {
  it.each([
    ["a deletable context", context, { allowRename: true, allowDelete: true }, ["Rename", "Delete"]],
    ["a scope without a context artifact", context, { allowRename: false, allowDelete: true }, ["Delete"]],
    ["a memory", { kind: "memory", context: shop, subpath: "" } as ArtifactIdDto, {}, ["Delete"]],
  ])("%s offers %j", (_, id, allow, labels) => {
    const items = menuItems({ id, badge: CLEAN, ...allow });
    expect(items.map((item) => item.label)).toEqual(labels.map((label) => (label === "Rename" ? "chrome.menuRename" : "chrome.menuDelete")));
    items[0].open?.(id);
    const state = useWizardRequestStore.getState();
    expect(labels[0] === "Rename" ? state.renameTarget : state.deleteTarget).toEqual(id);
  });
});
