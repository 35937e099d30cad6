// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, screen, within } from "@testing-library/react";
import type { QueryClient } from "@tanstack/react-query";
import type { ReactNode } from "react";
import type { SyncDeletePendingDto } from "../../bindings";
import { CopyLocationButtons } from "../../components/chrome/copy-location-buttons";
import { resetGlobalPauseForTests, useGlobalPauseStore } from "../../stores/global-pause";
import { useSyncConflictStore } from "../../stores/sync-conflicts";
import { useGlobalChurnStore, useSyncDeletePendingStore } from "../../stores/sync-targets";
import { mountSyncView, syncViewPage } from "../../testing/sync-view";
import { deferred, fakeCore, type FakeCore } from "../../testing/fake-core";
import { conflict, LINT, syncTarget, TOOLS_MEMORY } from "../../testing/sync-fixtures";
import { SyncConflictBanner, SyncConflictPill } from "./conflicts";
import { GlobalChurnBanner, GlobalPauseButton, SyncDeletePrompt } from "./global-sync";
import { OwnershipNotice } from "./ownership-notice";

let core: FakeCore;
let client: QueryClient;

beforeEach(() => {
  core = fakeCore();
  client = syncViewPage();
  useSyncConflictStore.getState().clear();
  useSyncDeletePendingStore.setState({ pending: new Map() });
  useGlobalChurnStore.getState().dismiss();
  resetGlobalPauseForTests();
});
afterEach(() => cleanup());

const mount = (children: ReactNode) => mountSyncView(client, children);

describe("sync conflicts", () => {
  beforeEach(() => {
    const store = useSyncConflictStore.getState();
    store.addConflict(conflict("skills/lint/SKILL.md", ["a", "b"]), 1);
    store.addConflict({ ...conflict("memories/AGENTS.md", ["a"], TOOLS_MEMORY), context: "docs" }, 1);
    store.addEclipsed({ provider: "codex", context: "tools", relative_path: "AGENTS.md", deployed_relative_path: "sub/AGENTS.md", target_id: "a", override_relative_path: "sub/AGENTS.override.md" });
  });

  it("a banner per bundle of the artifact or the context, with Review opening the list", async () => {
    mount(
      <>
        <SyncConflictBanner artifact={LINT} />
        <SyncConflictBanner context="docs" />
      </>,
    );
    const banners = screen.getAllByRole("alert").map((banner) => banner.textContent);
    expect(banners).toEqual([
      "Conflict on lint across 2 targets · skills/lint/SKILL.mdReview",
      "Conflict on AGENTS.md across 1 target · memories/AGENTS.mdReview",
    ]);
    fireEvent.click(screen.getAllByRole("button", { name: "Review" })[0]);
    const dialog = await screen.findByRole("dialog", { name: "Sync conflicts" });
    expect([...dialog.querySelectorAll("code")].map((code) => code.textContent)).toEqual([
      "docs/memories/AGENTS.md",
      "tools/skills/lint/SKILL.md",
      "sub/AGENTS.md",
    ]);
    expect(within(dialog).getByText("Eclipsed: 1")).toBeTruthy();
    expect(within(dialog).getByText("Inert for Codex. sub/AGENTS.override.md wins.")).toBeTruthy();
  });

  it("the pill counts the bundles and hides without any", async () => {
    mount(<SyncConflictPill />);
    expect(screen.getByRole("button", { name: "2 sync conflicts pending. Click to review." }).textContent).toBe("2");
    useSyncConflictStore.getState().clear();
    await vi.waitFor(() => expect(screen.queryByRole("button")).toBeNull());
  });
});

describe("the global pause toggle and the churn banner", () => {
  it("calls pause_all, and changes only when the event sets the flag", async () => {
    core.answer("pause_all", () => null);
    core.answer("resume_all", () => Promise.reject("no"));
    mount(<GlobalPauseButton />);
    fireEvent.click(screen.getByRole("button", { name: "Pause all sync" }));
    await vi.waitFor(() => expect(core.calls("pause_all")).toHaveLength(1));
    expect(screen.getByRole("button", { name: "Pause all sync" }).getAttribute("aria-pressed")).toBe("false");
    useGlobalPauseStore.getState().setPaused(true);
    const resume = await screen.findByRole("button", { name: "Resume all sync" });
    expect(resume.getAttribute("title")).toBe("Sync is paused. Click to resume.");
    fireEvent.click(resume);
    await screen.findByText("Failed to resume sync: Check the current state and try again.");
  });

  it("the churn banner pauses all and goes, hides while paused, and dismisses", async () => {
    core.answer("pause_all", () => null);
    useGlobalChurnStore.getState().raise({ relativePath: "settings.json", cycles: 4 });
    mount(<GlobalChurnBanner />);
    expect(screen.getByRole("alert").textContent).toContain("settings.json");
    fireEvent.click(screen.getByRole("button", { name: "Pause all" }));
    await vi.waitFor(() => expect(screen.queryByRole("alert")).toBeNull());
    useGlobalChurnStore.getState().raise({ relativePath: "x", cycles: 1 });
    useGlobalPauseStore.getState().setPaused(true);
    await vi.waitFor(() => expect(screen.queryByRole("alert")).toBeNull());
    useGlobalPauseStore.getState().setPaused(false);
    fireEvent.click(await screen.findByRole("button", { name: "Dismiss" }));
    expect(useGlobalChurnStore.getState().warning).toBeNull();
  });
});

describe("the pending deletion prompt", () => {
  const record = (targets: SyncDeletePendingDto["targets"], extra: Partial<SyncDeletePendingDto> = {}): SyncDeletePendingDto => ({
    context: "tools", relative_path: "skills/lint/SKILL.md", artifact_id: LINT, targets, ...extra,
  });
  const inWorktree = { target_id: "w", target_label: null, target_path: "/repo/wt", inside_git_worktree: true };
  const plain = (id: string) => ({ target_id: id, target_label: ` ${id} `, target_path: `/t/${id}`, inside_git_worktree: false });

  it("offers only Keep in targets when every target is in a worktree, and Escape keeps it open", async () => {
    core.answer("decline_sync_delete", () => null);
    useSyncDeletePendingStore.getState().add(record([inWorktree]));
    mount(<SyncDeletePrompt />);
    const prompt = await screen.findByRole("alertdialog", { name: "Nothing to delete" });
    expect(within(prompt).queryByRole("button", { name: "Delete from targets" })).toBeNull();
    fireEvent.keyDown(prompt, { key: "Escape" });
    expect(screen.getByRole("alertdialog")).toBeTruthy();
    fireEvent.click(within(prompt).getByRole("button", { name: "Keep in targets" }));
    await vi.waitFor(() => expect(screen.queryByRole("alertdialog")).toBeNull());
    expect(core.calls("decline_sync_delete")[0].args).toEqual({ context: "tools", relativePath: "skills/lint/SKILL.md", provider: null });
  });

  it("deletes from one target at a time, stops at a failure and keeps the record", async () => {
    const first = deferred<null>();
    let calls = 0;
    core.answer("confirm_sync_delete", () => (++calls === 1 ? first.promise : Promise.reject("busy")));
    useSyncDeletePendingStore.getState().add(record([plain("a"), inWorktree, plain("b"), plain("c")], { cause: "drafted", provider: "codex" }));
    mount(<SyncDeletePrompt />);
    const prompt = await screen.findByRole("alertdialog", { name: "Remove draft from targets?" });
    fireEvent.click(within(prompt).getByRole("button", { name: "Delete from targets" }));
    await vi.waitFor(() => expect(core.calls("confirm_sync_delete")).toHaveLength(1));
    expect((within(prompt).getByRole("button", { name: "Keep in targets" }) as HTMLButtonElement).disabled).toBe(true);
    first.resolve(null);
    await screen.findByText("Failed to delete from targets: Check the current state and try again.");
    expect(core.calls("confirm_sync_delete").map((call) => call.args)).toEqual([
      { context: "tools", relativePath: "skills/lint/SKILL.md", targetId: "a", provider: "codex" },
      { context: "tools", relativePath: "skills/lint/SKILL.md", targetId: "b", provider: "codex" },
    ]);
    expect(useSyncDeletePendingStore.getState().pending.size).toBe(1);
  });
});

describe("the ownership notice", () => {
  it("after a failed read offers only Retry, then Got it with the count", async () => {
    let fail = true;
    core.answer("ownership_notice", () => (fail ? Promise.reject("unreadable") : { seen: false, removed_link_memories: 2 }));
    mount(<OwnershipNotice />);
    const notice = await screen.findByRole("alertdialog", { name: "Before synchronizing" });
    await within(notice).findByText("Couldn't read this profile's notice: unreadable. Synchronization waits until it is accepted.");
    expect(within(notice).getAllByRole("button").map((button) => button.textContent)).toEqual(["Retry"]);
    fail = false;
    fireEvent.click(within(notice).getByRole("button", { name: "Retry" }));
    await within(notice).findByRole("button", { name: "Got it" });
    expect(within(notice).getByText(/removed 2 memories from VelData/)).toBeTruthy();
  });

  it("stays open after a failed acceptance, shows no count line at 0, and goes once accepted", async () => {
    core.answer("ownership_notice", () => ({ seen: false, removed_link_memories: 0 }));
    core.answer("accept_ownership_notice", () => Promise.reject("read-only profile"));
    mount(<OwnershipNotice />);
    const notice = await screen.findByRole("alertdialog", { name: "Before synchronizing" });
    expect(notice.textContent).not.toContain("Before this notice");
    fireEvent.click(within(notice).getByRole("button", { name: "Got it" }));
    await within(notice).findByText("Couldn't save your answer: read-only profile");
    core.answer("accept_ownership_notice", () => ({ seen: true, removed_link_memories: 0 }));
    fireEvent.click(within(notice).getByRole("button", { name: "Got it" }));
    await vi.waitFor(() => expect(screen.queryByRole("alertdialog")).toBeNull());
  });
});

describe("the global context's copy buttons", () => {
  let clipboard: string[];
  beforeEach(() => {
    clipboard = [];
    Object.defineProperty(navigator, "clipboard", { configurable: true, value: { writeText: async (text: string) => void clipboard.push(text) } });
  });

  it("copy its .claude folder and its synced files", async () => {
    core.answer("list_targets", () => [syncTarget("global-auto", "/home/me/.claude/", { context: "global", read_only: true })]);
    core.answer("list_synced_files", () => ["/home/me/.claude/skills/s/SKILL.md", "/home/me/.claude/agents/a.md"]);
    mount(<CopyLocationButtons id={{ kind: "context", slug: "global" }} />);
    fireEvent.click(await screen.findByRole("button", { name: "Copy the .claude folder location" }));
    fireEvent.click(await screen.findByRole("button", { name: "Copy the location of all synced files" }));
    await vi.waitFor(() => expect(clipboard).toEqual(["/home/me/.claude/", "/home/me/.claude/skills/s/SKILL.md\n/home/me/.claude/agents/a.md"]));
    expect(core.calls("list_synced_files")[0].args).toEqual({ context: "global" });
  });

  it("show nothing without a target", async () => {
    core.answer("list_targets", () => []);
    core.answer("list_synced_files", () => []);
    mount(<CopyLocationButtons id={{ kind: "context", slug: "global" }} />);
    await vi.waitFor(() => expect(core.calls("list_targets")).toHaveLength(1));
    expect(screen.queryByRole("button")).toBeNull();
  });
});
