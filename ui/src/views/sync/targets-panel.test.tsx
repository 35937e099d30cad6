// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from "vitest";
import { cleanup, fireEvent, screen, within } from "@testing-library/react";
import type { QueryClient } from "@tanstack/react-query";
import { artifactKey } from "../../artifacts/artifact-key";
import type { SyncLogEntryDto, SyncTargetDto, TargetCandidateDto } from "../../bindings";
import { useSyncActivitySectionStore, useTargetsZoneStore } from "../../stores/preference-stores";
import { useSyncLogStore } from "../../stores/sync-activity";
import { useSyncStateStore } from "../../stores/sync-state";
import { renderCanvasRoute, renderRoutes, resetCanvasStores } from "../../testing/canvas-route";
import { syncViewPage } from "../../testing/sync-view";
import { fakeCore, type FakeCore } from "../../testing/fake-core";
import { summary } from "../../testing/summaries";
import { LINT, syncTarget } from "../../testing/sync-fixtures";
import { sizeWindowedLists } from "../../testing/windowed-sizes";
import { GlobalContextPage } from "../canvas/context/global-context-page";

let core: FakeCore;
let client: QueryClient;

beforeEach(() => {
  core = fakeCore();
  client = syncViewPage();
  resetCanvasStores();
  // The canvas scrolls the window to its top as it opens; jsdom has no scrolling.
  onTestFinished(vi.spyOn(window, "scrollTo").mockImplementation(() => {}).mockRestore);
  useSyncStateStore.setState({ states: {} });
  useSyncLogStore.getState().clear();
  useTargetsZoneStore.setState({ value: false });
  useSyncActivitySectionStore.setState({ value: true });
  core.answer("get_sync_log", () => []);
  // The context editor around the zone: a context "tools" without values, no origins.
  core.answer("list", () => [summary({ kind: "context", slug: "tools" }, { title: "Tools" })]);
  core.answer("load", (args) => {
    const slug = JSON.stringify(args).includes('"global"') ? "global" : "tools";
    return { text: `slug: ${slug}\ntitle: T\ndescription: d\nvalues: []\n`, mtimeMs: 10 };
  });
  core.answer("context_key_usage", () => []);
  core.answer("context_origins", () => ({ origin_urls: [], exists: false, parse_error: null, hash: null }));
  core.answer("list_context_origins", () => []);
  core.answer("integration_flags", () => ({ corvane_integration: false }));
  core.answer("git_probe", () => null);
  core.answer("pr_list_divergent_invalid_files", () => []);
  core.answer("list_publishable_ids", () => []);
  core.answer("referrers", () => []);
  core.answer("categories_registry", () => ({ entries: [], exists: false, parse_error: null, hash: null }));
});
afterEach(() => cleanup());

// The Targets zone as the product shows it: in the context editor of a named context on the
// canvas, or on the global context's page.
function mount(context: string) {
  if (context === "global") renderRoutes(client, { "/": GlobalContextPage }, "/");
  else renderCanvasRoute(client, artifactKey({ kind: "context", slug: context }));
}

const rowOf = async (label: string) => (await screen.findByText(label, { selector: ".vlx-target-label" })).closest("li") as HTMLElement;
const serve = (targets: SyncTargetDto[]) => core.answer("list_targets", () => targets);
const invalidated = () => vi.mocked(client.invalidateQueries).mock.calls.map(([filters]) => JSON.stringify(filters?.queryKey));

describe("the targets panel", () => {
  it("shows the automatic global row first, read-only, with only Sync now, and no Add target", async () => {
    serve([syncTarget("x", "/home/me/zeta", { context: "global" }), syncTarget("global-auto", "/home/me/.claude/", { context: "global", read_only: true, root_missing: true })]);
    mount("global");
    const auto = await rowOf("~/.claude/ (automatic)");
    expect(document.querySelector(".vlx-target-row")).toBe(auto);
    expect(within(auto).getAllByRole("button").map((button) => button.textContent)).toEqual(["Sync now"]);
    expect(within(auto).getByText("Read-only")).toBeTruthy();
    expect(within(auto).queryByText("Folder deleted")).toBeNull();
    expect(screen.getByRole("region", { name: "Targets" }).contains(auto)).toBe(true);
    expect(screen.queryByRole("button", { name: "Add target" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Detect targets" })).toBeNull();
  });

  it("offers only Reconfigure and Unlink for a missing folder, and no Sync now", async () => {
    serve([syncTarget("m", "/gone/alpha", { root_missing: true })]);
    mount("tools");
    const row = await rowOf("alpha");
    expect(within(row).getByText("Folder deleted")).toBeTruthy();
    expect((within(row).getByRole("button", { name: "Sync now" }) as HTMLButtonElement).disabled).toBe(true);
    expect(within(row).getAllByRole("button").map((button) => button.textContent)).toEqual(["Sync now", "Reconfigure path…", "Unlink"]);
  });

  it("summarises a collapsed list by failed copies, missing folders and pauses", async () => {
    serve([
      syncTarget("a", "/w/a"),
      syncTarget("b", "/w/b", { root_missing: true }),
      syncTarget("c", "/w/c", { paused: true }),
      syncTarget("d", "/w/d", { paused: true }),
    ]);
    useSyncStateStore.getState().setArtifactState("a", artifactKey(LINT), "failed");
    useTargetsZoneStore.setState({ value: true });
    mount("tools");
    const summary = await screen.findByText((_, element) => element?.className === "vlx-targets-summary");
    expect(summary.textContent).toBe("1 with failed copies · 1 missing folder · 2 paused");
    expect(screen.getByRole("button", { name: "Show or hide the targets" }).getAttribute("aria-expanded")).toBe("false");
  });

  it("a failed first load offers Retry; a failure after data keeps the rows", async () => {
    let fail = true;
    core.answer("list_targets", () => (fail ? Promise.reject("unreadable") : [syncTarget("a", "/w/alpha")]));
    mount("tools");
    await screen.findByText("Could not load this context's targets.");
    expect(screen.getByText("Check the current state and try again.")).toBeTruthy();
    expect(screen.queryByText(/No targets configured/)).toBeNull();
    fail = false;
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    await rowOf("alpha");
    fail = true;
    await client.refetchQueries({ queryKey: ["sync-targets", "tools"] });
    expect(await rowOf("alpha")).toBeTruthy();
    expect(screen.queryByText("Could not load this context's targets.")).toBeNull();
  });

  it("shows the empty box for a context without targets", async () => {
    serve([]);
    mount("tools");
    await screen.findByText("No targets configured. Add a folder to start syncing this context's deployables.");
  });

  it("Sync now names the target and its whole state, a partial result with its reasons, and keeps the core's text", async () => {
    serve([syncTarget("a", "/w/alpha")]);
    const report = (copies_written: number, not_deployable: unknown[] = [], failed: unknown[] = []) => ({
      summary: "Synced /w/alpha",
      copies_written,
      copies_in_place: 44,
      not_deployable,
      failed,
    });
    const refusal = (finding: string) => ({
      artifact_id: LINT,
      reason: `The source is invalid; its last valid installation is preserved: ${finding}`,
    });
    const rows: { answer: ReturnType<typeof report>; text: string; reason?: RegExp }[] = [
      { answer: report(1), text: "Synced alpha: 1 copy written, 44 in place" },
      { answer: report(0), text: "Synced alpha: 0 copies written, 44 in place" },
      {
        answer: report(41, [refusal("missing field `description`"), refusal('tag "A B" must be kebab-case')]),
        text: "Synced alpha: 41 copies written, 44 in place, 2 sources not deployable",
        reason: /missing field `description`/,
      },
      {
        answer: report(0, [refusal("missing field `description`")], [
          { artifact_id: LINT, provider: "codex", reason: "open target: Permission denied" },
        ]),
        text: "Synced alpha: 0 copies written, 44 in place, 1 source not deployable, 1 copy failed",
        reason: /Permission denied/,
      },
    ];
    mount("tools");
    for (const row of rows) {
      core.answer("sync_target", () => row.answer);
      fireEvent.click(within(await rowOf("alpha")).getByRole("button", { name: "Sync now" }));
      await screen.findByText(row.text);
      if (row.reason) await screen.findByText(row.reason);
    }
    core.answer("sync_target", () => Promise.reject("Some files could not be distributed; check sync activity"));
    fireEvent.click(within(await rowOf("alpha")).getByRole("button", { name: "Sync now" }));
    await screen.findByText("Failed to sync target: Some files could not be distributed; check sync activity");
    expect(core.calls("sync_target")).toHaveLength(rows.length + 1);
  });

  it("reconfigures from the current path, and unlinks after naming it, clearing the target's states", async () => {
    serve([syncTarget("a", "/w/alpha")]);
    core.answer("plugin:dialog|open", () => "/w/beta");
    core.answer("reconfigure_target", () => syncTarget("a", "/w/beta"));
    core.answer("remove_target", () => null);
    useSyncStateStore.getState().setArtifactState("a", artifactKey(LINT), "synced");
    vi.spyOn(client, "invalidateQueries");
    mount("tools");
    fireEvent.click(within(await rowOf("alpha")).getByRole("button", { name: "Target menu" }));
    fireEvent.click(await screen.findByRole("menuitem", { name: "Reconfigure path…" }));
    await screen.findByText("Target path updated.");
    expect(core.calls("plugin:dialog|open")[0].args).toEqual({ directory: true, multiple: false, title: "Reconfigure target", defaultPath: "/w/alpha" });
    expect(core.calls("reconfigure_target")[0].args).toEqual({ targetId: "a", newPath: "/w/beta", newLabel: null });
    expect(useSyncStateStore.getState().states.a).toBeUndefined();

    useSyncStateStore.getState().setArtifactState("a", artifactKey(LINT), "synced");
    fireEvent.click(within(await rowOf("alpha")).getByRole("button", { name: "Target menu" }));
    fireEvent.click(await screen.findByRole("menuitem", { name: "Unlink target" }));
    const confirm = await screen.findByRole("alertdialog", { name: "Unlink target?" });
    expect(confirm.textContent).toContain("The target folder (/w/alpha) will stop receiving updates.");
    fireEvent.click(within(confirm).getByRole("button", { name: "Unlink" }));
    await screen.findByText("Target unlinked.");
    expect(core.calls("remove_target")[0].args).toEqual({ targetId: "a", dataFolderPath: null });
    expect(useSyncStateStore.getState().states.a).toBeUndefined();
    expect(invalidated()).toContain('["artifacts"]');
  });

  it("lists published outputs with their memory notes, and the changed leftovers", async () => {
    serve([syncTarget("a", "/w/alpha", {
      repository_published: ["CLAUDE.md", "src/CLAUDE.md", "src/AGENTS.md"],
      repository_leftovers: [".claude/skills/x/notes.md"],
      repository_error: "no HEAD",
    })]);
    mount("tools");
    const row = await rowOf("alpha");
    expect(within(row).getByRole("alert").textContent).toBe("Not synchronized. Its repository could not be prepared: no HEAD");
    expect(within(row).getByText(/^1 file Veltrix wrote/)).toBeTruthy();
    fireEvent.click(within(row).getByRole("button", { name: "3 outputs published by the repository" }));
    expect(within(row).getAllByText(/: Claude/).map((note) => note.textContent)).toEqual([
      "Target root: Claude uses the repository's CLAUDE.md. Codex and Antigravity use VelData's AGENTS.md.",
    ]);
  });

  it("names a target whose stored label breaks the rule by its folder, with the reason", async () => {
    serve([syncTarget("a", "/w/alpha", { label_fault: "target label \"x\\r\\ny\" holds a control character" })]);
    mount("tools");
    const row = await rowOf("alpha");
    expect(within(row).getByRole("alert").textContent).toBe(
      "Its stored label is not shown: target label \"x\\r\\ny\" holds a control character",
    );
  });
});

describe("a long published list", () => {
  it("draws only the rows in view and follows the scroll", async () => {
    // The list box is 192 px high and a row 18 px, as their style makes them.
    onTestFinished(sizeWindowedLists(192, 18));
    const published = Array.from({ length: 5_000 }, (_, i) => `out/file-${i}.md`);
    serve([syncTarget("a", "/w/alpha", { repository_published: published })]);
    mount("tools");
    fireEvent.click(within(await rowOf("alpha")).getByRole("button", { name: "5000 outputs published by the repository" }));
    const list = document.querySelector(".vlx-target-paths") as HTMLElement;
    expect(list.querySelectorAll('[role="listitem"]').length).toBeLessThan(40);
    expect(list.querySelector('[role="listitem"]')?.textContent).toBe("out/file-0.md");
    list.scrollTop = 18 * 1_000;
    fireEvent.scroll(list);
    await vi.waitFor(() => expect(list.textContent).toContain("out/file-1000.md"));
    expect(list.textContent).not.toContain("out/file-0.md");
  });
});

describe("Add target", () => {
  beforeEach(() => {
    serve([]);
    vi.spyOn(client, "invalidateQueries");
    client.setQueryData<TargetCandidateDto[]>(["unconfigured-targets"], [
      { context_slug: "tools", path: "/w/alpha", matched_url: "u" },
      { context_slug: "tools", path: "/real/alpha", matched_url: "u" },
      { context_slug: "tools", path: "/w/other", matched_url: "u" },
    ]);
    core.answer("plugin:dialog|open", () => "/w/alpha");
  });
  const candidates = () => client.getQueryData<TargetCandidateDto[]>(["unconfigured-targets"])?.map((row) => row.path);
  const add = async () => fireEvent.click(await screen.findByRole("button", { name: "Add target" }));

  it("names the other context of a duplicate, adds nothing, but settles the folder", async () => {
    core.answer("add_target", () => ({ status: "duplicate", context: "docs", display: "alpha" }));
    mount("tools");
    await add();
    await screen.findByText("That folder is already a sync target of the docs context (alpha). Nothing was added. One folder can only be written by one context.");
    expect(candidates()).toEqual(["/real/alpha", "/w/other"]);
    expect(invalidated()).not.toContain('["artifacts"]');
  });

  it("settles the picked and the canonical path of an added link", async () => {
    core.answer("add_target", () => ({ status: "added", ...syncTarget("n", "/w/alpha", { canonical_path: "/real/alpha" }) }));
    mount("tools");
    await add();
    await screen.findByText("Target added.");
    expect(core.calls("add_target")[0].args).toEqual({ context: "tools", path: "/w/alpha", label: null, dataFolderPath: null });
    expect(candidates()).toEqual(["/w/other"]);
    expect(invalidated()).toEqual(expect.arrayContaining(['["sync-targets","tools"]', '["artifacts"]']));
  });

  it("shows the core's refusal, and a cancelled picker does nothing", async () => {
    core.answer("add_target", () => Promise.reject("target path is not a directory"));
    mount("tools");
    await add();
    await screen.findByText("Failed to add target: target path is not a directory");
    core.answer("plugin:dialog|open", () => null);
    await add();
    await vi.waitFor(() => expect(core.calls("plugin:dialog|open")).toHaveLength(2));
    expect(core.calls("add_target")).toHaveLength(1);
  });
});

describe("the Activity section", () => {
  it("draws only the lines in view, newest first, and follows the scroll", async () => {
    // The section's box is 288 px high and a line 20 px.
    onTestFinished(sizeWindowedLists(288, 20));
    serve([syncTarget("a", "/w/alpha")]);
    const entries: SyncLogEntryDto[] = Array.from({ length: 200 }, (_, i) => ({
      at: "2026-01-02T03:04:05Z",
      context: "tools",
      event: { kind: "target_reconfigured", target_id: `t-${i}` },
    }));
    core.answer("get_sync_log", () => entries);
    useSyncLogStore.getState().setEntries(entries);
    useSyncActivitySectionStore.setState({ value: false });
    mount("tools");
    const body = (await screen.findByText("Reconfigured t-199")).closest(".vlx-activity-body") as HTMLElement;
    const lines = () => [...body.querySelectorAll('[role="listitem"]')].map((line) => line.textContent);
    expect(lines().length).toBeLessThan(40);
    expect(lines()[0]).toContain("Reconfigured t-199");
    body.scrollTop = 20 * 190;
    fireEvent.scroll(body);
    await vi.waitFor(() => expect(body.textContent).toContain("Reconfigured t-0"));
    expect(body.textContent).not.toContain("Reconfigured t-199");
  });
});
