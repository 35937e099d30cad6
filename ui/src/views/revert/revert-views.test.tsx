// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi, type Mock } from "vitest";
import type { ReactNode } from "react";
import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { QueryClient } from "@tanstack/react-query";
import { toast } from "sonner";
import { artifactKey } from "../../artifacts/artifact-key";
import type { ArtifactIdDto, ArtifactSummary } from "../../bindings";
import { useLanguageStore } from "../../catalogue/language-store";
import { translatorFor } from "../../catalogue/translate";
import { useDataFolderStatusStore } from "../../stores/data-folder-status";
import { useForcedResolutionStore } from "../../stores/forced-resolution";
import { usePrRuntimeStore, usePublishableStore } from "../../stores/pr-runtime";
import { useRepositorySessionStore } from "../../stores/repository-session";
import { useWizardRequestStore } from "../../stores/wizard-requests";
import { renderInRouter } from "../../testing/render-in-router";
import { deferred, fakeCore, type FakeCore } from "../../testing/fake-core";
import { sizeWindowedLists } from "../../testing/windowed-sizes";
import { useDirtyStore } from "../../stores/dirty";
import { LocalCommitsDialog } from "../pull/local-commits-dialog";
import { RevertAllDialog } from "./revert-all-dialog";
import { RevertTargetDialog } from "./revert-target-dialog";
import { UpstreamConflictResolver } from "./upstream-conflict-resolver";

vi.mock("sonner", () => ({ toast: Object.assign(vi.fn(), { success: vi.fn(), error: vi.fn() }) }));

const t = translatorFor("en");
const prompt = (slug: string): ArtifactIdDto => ({ kind: "prompt", slug });
const A = artifactKey(prompt("a"));
let core: FakeCore;

beforeEach(() => {
  core = fakeCore();
  useLanguageStore.setState({ language: "en" });
  useDataFolderStatusStore.setState({ ready: true, valid: true, path: "/data", lastError: null, recovery: null });
  useRepositorySessionStore.setState({ authProbeComplete: true, patValid: true });
  usePrRuntimeStore.getState().clear();
  usePublishableStore.getState().clear();
  useWizardRequestStore.getState().close();
  core.answer("list", () => [{ id: prompt("a"), kind: "prompt", slug: "a", title: "" } as ArtifactSummary]);
  core.answer("list_publishable_ids", () => []);
  core.answer("pr_legacy_memories_on_main", () => []);
  core.answer("pr_list_renames", () => []);
  for (const spy of [toast, toast.success, toast.error]) (spy as Mock).mockClear();
  vi.spyOn(window, "scrollTo").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function renderAt(element: ReactNode) {
  renderInRouter(element, new QueryClient({ defaultOptions: { queries: { retry: false } } }));
}

describe("the revert of one artifact", () => {
  it.each<[string, () => unknown, string | null]>([
    ["reverts and closes", () => ({ kind: "completed", outcomes: [{ path: "prompts/a.md", result: "wrote", error: null }] }), null],
    ["shows a refusal's text and stays", () => ({ kind: "already_running" }), t("pr.revertAlreadyRunning")],
    ["shows a failed path with the generic text and stays", () => ({ kind: "completed", outcomes: [{ path: "prompts/a.md", result: "failed", error: "busy" }] }), t("common.operationFailed")],
  ])("%s", async (_, answer, failure) => {
    usePublishableStore.getState().setMany({ [A]: { operation: "update", renamed: false } });
    core.answer("pr_revert_to_main_batch", answer);
    act(() => useWizardRequestStore.getState().requestRevert(prompt("a")));
    renderAt(<RevertTargetDialog />);
    await screen.findByText("Revert prompt a to main?");
    const revert = screen.getByRole("button", { name: t("pr.revertToMain") }) as HTMLButtonElement;
    await waitFor(() => expect(revert.disabled).toBe(false));
    fireEvent.click(revert);
    await act(async () => {});
    if (failure === null) {
      expect(toast.success).toHaveBeenCalledWith("Reverted prompt a to main");
      expect(useWizardRequestStore.getState().revertTarget).toBeNull();
    } else {
      expect(toast.error).toHaveBeenCalledWith("Couldn't revert a", { description: failure, duration: Infinity });
      expect(useWizardRequestStore.getState().revertTarget).toEqual(prompt("a"));
    }
  });

  it.each([
    ["the renames", "pr_list_renames", t("pr.revertRenamesUnread")],
    ["the legacy memories", "pr_legacy_memories_on_main", t("pr.revertLegacyUnread")],
  ])("shows a failed listing of %s with Retry and reverts nothing until it is read", async (_, command, label) => {
    let failing = true;
    core.answer(command, () => {
      if (failing) throw "git subprocess exceeded its timeout";
      return [];
    });
    usePublishableStore.getState().setMany({ [A]: { operation: "update", renamed: false } });
    act(() => useWizardRequestStore.getState().requestRevert(prompt("a")));
    renderAt(<RevertTargetDialog />);
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toContain(`${label} git subprocess exceeded its timeout`);
    const revert = screen.getByRole("button", { name: t("pr.revertToMain") }) as HTMLButtonElement;
    expect(revert.disabled).toBe(true);
    failing = false;
    fireEvent.click(screen.getByRole("button", { name: t("pr.retry") }));
    await waitFor(() => expect(screen.queryByRole("alert")).toBeNull());
    expect(revert.disabled).toBe(false);
  });

  it("takes nothing back when the renames cannot be listed at the revert itself", async () => {
    let listings = 0;
    core.answer("pr_list_renames", () => {
      listings += 1;
      if (listings > 1) throw "git ls-files --others exited exit code: 128";
      return [];
    });
    usePublishableStore.getState().setMany({ [A]: { operation: "update", renamed: false } });
    act(() => useWizardRequestStore.getState().requestRevert(prompt("a")));
    renderAt(<RevertTargetDialog />);
    const revert = (await screen.findByRole("button", { name: t("pr.revertToMain") })) as HTMLButtonElement;
    await waitFor(() => expect(revert.disabled).toBe(false));
    fireEvent.click(revert);
    await act(async () => {});
    expect(core.calls("pr_revert_to_main_batch")).toEqual([]);
    expect(toast.error).toHaveBeenCalledWith("Couldn't revert a", { description: t("common.operationFailed"), duration: Infinity });
    expect(useWizardRequestStore.getState().revertTarget).toEqual(prompt("a"));
  });

  it("names a pending pull request and offers no revert for a legacy memory", async () => {
    const memory: ArtifactIdDto = { kind: "memory", context: { kind: "named", slug: "web" }, subpath: "" };
    core.answer("pr_legacy_memories_on_main", () => [memory]);
    usePrRuntimeStore.setState({ fileStates: { [artifactKey(memory)]: { pendingPr: 12, lastPushedSha: null, conflict: false } } });
    act(() => useWizardRequestStore.getState().requestRevert(memory));
    renderAt(<RevertTargetDialog />);
    expect(await screen.findByText(t("pr.revertLegacyMemory"))).toBeTruthy();
    expect(screen.getByRole("note").textContent).toBe(`${t("pr.revertPrNotePre")}12${t("pr.revertPrNotePost")}`);
    expect(screen.queryByRole("button", { name: t("pr.revertToMain") })).toBeNull();
  });
});

describe("take theirs", () => {
  it("waits for the diff, then reverts the artifact alone and closes", async () => {
    const upstream = deferred<string>();
    core.answer("load_upstream_artifact", () => upstream.promise);
    core.answer("load", () => ({ text: "mine", mtimeMs: 1 }));
    core.answer("revert_to_main", () => null);
    usePublishableStore.getState().setMany({ [A]: { operation: "update", renamed: false } });
    act(() => usePrRuntimeStore.getState().openResolver(A));
    renderAt(<UpstreamConflictResolver />);
    const take = await screen.findByRole("button", { name: t("pr.takeTheirsRevert") });
    expect((take as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole("button", { name: t("pr.keepMine") }) as HTMLButtonElement).disabled).toBe(true);
    await act(async () => upstream.resolve("theirs"));
    expect((take as HTMLButtonElement).disabled).toBe(false);
    fireEvent.click(take);
    await act(async () => {});
    expect(core.calls("revert_to_main").map((call) => call.args)).toEqual([{ artifactId: prompt("a") }]);
    expect(core.calls("pr_revert_to_main_batch")).toEqual([]);
    expect(usePublishableStore.getState().publishable).toEqual({});
    expect(usePrRuntimeStore.getState().resolverArtifactKey).toBeNull();
  });

  it("keeps both buttons disabled when the diff failed", async () => {
    core.answer("load_upstream_artifact", () => {
      throw { kind: "network" };
    });
    core.answer("load", () => ({ text: "mine", mtimeMs: 1 }));
    act(() => usePrRuntimeStore.getState().openResolver(A));
    renderAt(<UpstreamConflictResolver />);
    await screen.findByRole("alert");
    expect((screen.getByRole("button", { name: t("pr.takeTheirsRevert") }) as HTMLButtonElement).disabled).toBe(true);
  });
});

describe("the local-commits dialog", () => {
  it("clears the count before its retry, so the automatic pull runs and can raise it again", async () => {
    core.answer("pr_pull_preview", () => ({
      origin_main_sha: "abc",
      conflicts: [],
      updated_from_main: [{ relative_path: "prompts/b.md", hard_invalid: false }],
      your_changes_kept: [],
      commits: [{ sha: "abc", summary: "s", author: "" }],
      merged_prs: [],
      rewritten_remote: null,
    }));
    core.answer("pr_pull_main", () => ({ kind: "local_commits_blocked", ahead_count: 2 }));
    core.answer("pr_list_divergent_invalid_files", () => []);
    useForcedResolutionStore.getState().clear();
    useForcedResolutionStore.getState().markInitialValidated();
    act(() => usePrRuntimeStore.getState().setLocalCommitsBlocked(1));
    renderAt(<LocalCommitsDialog />);
    expect(await screen.findByText("1 local commit blocks the pull")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: t("pr.retry") }));
    await act(async () => {});
    expect(core.calls("pr_pull_main")).toHaveLength(1);
    expect(await screen.findByText("2 local commits block the pull")).toBeTruthy();
  });
});

describe("the revert-all dialog", () => {
  const B = artifactKey(prompt("b"));
  const legacy: ArtifactIdDto = { kind: "memory", context: { kind: "named", slug: "web" }, subpath: "" };
  let unsize: () => void;
  beforeEach(() => {
    unsize = sizeWindowedLists(600, 32);
    useDirtyStore.setState({ dirty: new Set([artifactKey(legacy)]) });
    usePublishableStore.getState().setMany({ [A]: { operation: "update", renamed: false }, [B]: { operation: "update", renamed: false } });
    core.answer("pr_legacy_memories_on_main", () => [legacy]);
    let reverted = false;
    core.answer("categories_registry_status", () => ({ divergent_from_main: !reverted, operation: "update", blocked_invalid: false, in_pr: null }));
    const same = { divergent_from_main: false, operation: null, blocked_invalid: false, in_pr: null };
    core.answer("memory_meta_status", () => same);
    core.answer("workflow_denylist_status", () => same);
    core.answer("workflow_types_pr_status", () => []);
    core.answer("origins_pr_status", () => []);
    // The failed file stays ahead of main.
    core.answer("list_publishable_ids", () => (reverted ? [prompt("b")] : [prompt("a"), prompt("b")]));
    core.answer("classify_dirty_ops", () => []);
    core.answer("pr_revert_to_main_batch", () => {
      reverted = true;
      return {
        kind: "completed",
        outcomes: [
          { path: "prompts/a.md", result: "wrote", error: null },
          { path: "prompts/b.md", result: "failed", error: "a folder is in the way" },
          { path: "categories.yaml", result: "wrote", error: null },
        ],
      };
    });
  });
  afterEach(() => unsize());

  const open = async () => {
    act(() => useWizardRequestStore.getState().openRevertAll());
    renderAt(<RevertAllDialog />);
    return screen.findByText("3 of 3 selected");
  };

  it("groups categories.yaml with its caption, holds back a legacy memory and keeps a partial batch's failed row selected", async () => {
    core.answer("pr_origin_main_resolves", () => true);
    await open();
    expect(screen.getByRole("region", { name: t("pr.revertRootFilesGroup") }).textContent).toContain(t("pr.revertRootCaptionRegistry"));
    expect(screen.getByText(t("pr.revertLegacyMemories"))).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: t("pr.revertEverything") }));
    await act(async () => {});
    expect(core.calls("pr_revert_to_main_batch")[0].args.paths).toEqual(["prompts/a.md", "prompts/b.md", "categories.yaml"]);
    expect(toast.error).toHaveBeenCalledWith("Reverted 2 of 3; 1 failed", { description: "prompts/b.md", duration: Infinity });
    expect(await screen.findByText("1 of 1 selected")).toBeTruthy();
    expect(screen.getByRole("checkbox", { name: /prompts\/b\.md/ }).getAttribute("aria-checked")).toBe("true");
  });

  it.each<[string, string, string, () => unknown]>([
    ["the renames", "pr_list_renames", t("pr.revertRenamesUnread"), () => []],
    ["the legacy memories", "pr_legacy_memories_on_main", t("pr.revertLegacyUnread"), () => [legacy]],
    [
      "the side files",
      "categories_registry_status",
      t("pr.revertSideFilesUnread"),
      () => ({ divergent_from_main: true, operation: "update", blocked_invalid: false, in_pr: null }),
    ],
  ])("shows a failed listing of %s with Retry, offers no revert and stays open", async (_, command, label, answer) => {
    core.answer("pr_origin_main_resolves", () => true);
    let failing = true;
    core.answer(command, () => {
      if (failing) throw "git subprocess exceeded its timeout";
      return answer();
    });
    act(() => useWizardRequestStore.getState().openRevertAll());
    renderAt(<RevertAllDialog />);
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toContain(`${label} git subprocess exceeded its timeout`);
    expect(screen.queryByRole("checkbox")).toBeNull();
    expect((screen.getByRole("button", { name: /^Revert/ }) as HTMLButtonElement).disabled).toBe(true);
    expect(useWizardRequestStore.getState().revertAllOpen).toBe(true);
    failing = false;
    fireEvent.click(screen.getByRole("button", { name: t("pr.retry") }));
    expect(await screen.findByText("3 of 3 selected")).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();
    expect((screen.getByRole("button", { name: t("pr.revertEverything") }) as HTMLButtonElement).disabled).toBe(false);
    expect(screen.getByText(t("pr.revertLegacyMemories"))).toBeTruthy();
  });

  it("shows a failed read of main's commit with Retry and keeps the confirm disabled until it is read", async () => {
    let failing = true;
    core.answer("pr_origin_main_resolves", () => {
      if (failing) throw "git rev-parse origin/main exited exit code: 128";
      return true;
    });
    act(() => useWizardRequestStore.getState().openRevertAll());
    renderAt(<RevertAllDialog />);
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toContain(`${t("pr.revertOriginUnread")} git rev-parse origin/main exited exit code: 128`);
    expect(screen.queryByRole("checkbox")).toBeNull();
    expect((screen.getByRole("button", { name: /^Revert/ }) as HTMLButtonElement).disabled).toBe(true);
    failing = false;
    fireEvent.click(screen.getByRole("button", { name: t("pr.retry") }));
    expect(await screen.findByText("3 of 3 selected")).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();
    expect((screen.getByRole("button", { name: t("pr.revertEverything") }) as HTMLButtonElement).disabled).toBe(false);
  });

  it("keeps the confirm disabled while origin/main does not resolve", async () => {
    core.answer("pr_origin_main_resolves", () => false);
    await open();
    expect(await screen.findByText(t("pr.revertOriginMainUnresolved"))).toBeTruthy();
    expect((screen.getByRole("button", { name: t("pr.revertEverything") }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("selects a range with Shift+Click and counts the selection in the confirm", async () => {
    core.answer("pr_origin_main_resolves", () => true);
    await open();
    fireEvent.click(screen.getByRole("button", { name: t("pr.deselectAll") }));
    fireEvent.click(screen.getByRole("checkbox", { name: /prompts\/b\.md/ }), { shiftKey: true });
    expect(screen.getByText("3 of 3 selected")).toBeTruthy();
    fireEvent.click(screen.getByRole("checkbox", { name: /prompts\/a\.md/ }));
    expect(screen.getByRole("button", { name: "Revert 2 changes" })).toBeTruthy();
  });
});
