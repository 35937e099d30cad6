// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi, type Mock } from "vitest";
import type { ReactNode } from "react";
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { QueryClient } from "@tanstack/react-query";
import { toast } from "sonner";
import { artifactKey } from "../../artifacts/artifact-key";
import type { ArtifactIdDto, ArtifactSummary, PrPullBlockedFileDto } from "../../bindings";
import { useLanguageStore } from "../../catalogue/language-store";
import { translatorFor } from "../../catalogue/translate";
import { useActiveEditorStore } from "../../stores/active-editor";
import { useDataFolderStatusStore } from "../../stores/data-folder-status";
import { useDirtyStore } from "../../stores/dirty";
import { useForcedResolutionStore } from "../../stores/forced-resolution";
import { usePrRuntimeStore } from "../../stores/pr-runtime";
import { useRepositorySessionStore } from "../../stores/repository-session";
import { sizeWindowedLists } from "../../testing/windowed-sizes";
import { renderInRouter } from "../../testing/render-in-router";
import { fakeCore, type FakeCore } from "../../testing/fake-core";
import { blockedRowTexts, ForcedResolutionPanel } from "./forced-resolution-panel";
import { conflictDiffLanguage, MergeConflictEditor } from "./merge-conflict-editor";
import { PullPreviewModal } from "./pull-preview-modal";

vi.mock("sonner", () => ({ toast: Object.assign(vi.fn(), { success: vi.fn(), error: vi.fn() }) }));

const t = translatorFor("en");
let core: FakeCore;
let client: QueryClient;
let unsize: () => void;

const prompt = (slug: string): ArtifactIdDto => ({ kind: "prompt", slug });
const skill: ArtifactIdDto = { kind: "skill", context: { kind: "global" }, slug: "lint" };
const summary = (id: ArtifactIdDto) => ({ id, kind: id.kind, slug: "slug" in id ? id.slug : "", title: "" }) as ArtifactSummary;

beforeEach(() => {
  core = fakeCore();
  client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  useLanguageStore.setState({ language: "en" });
  useDataFolderStatusStore.setState({ ready: true, valid: true, path: "/data", lastError: null, recovery: null });
  useRepositorySessionStore.setState({ authProbeComplete: true, patValid: true });
  usePrRuntimeStore.getState().clear();
  useForcedResolutionStore.getState().clear();
  useDirtyStore.setState({ dirty: new Set() });
  useActiveEditorStore.getState().clear();
  core.answer("list", () => [summary(prompt("a")), summary(skill)]);
  core.answer("list_publishable_ids", () => []);
  core.answer("pr_legacy_memories_on_main", () => []);
  core.answer("pr_list_divergent_invalid_files", () => []);
  for (const spy of [toast, toast.success, toast.error]) (spy as Mock).mockClear();
  unsize = sizeWindowedLists(600, 30);
  vi.spyOn(window, "scrollTo").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  unsize();
  vi.restoreAllMocks();
});

function renderAt(element: ReactNode, path = "/") {
  return renderInRouter(element, client, path);
}

const MARKED = "top\n<<<<<<< main\nM1\n=======\nY1\n>>>>>>> mine\nmid\n<<<<<<< main\nM2\n=======\nY2\n>>>>>>> mine\n";
const resultText = () => (screen.getByLabelText("code editor") as HTMLTextAreaElement).value;

describe("the conflict editor", () => {
  const open = async (path = "prompts/a.md") => {
    act(() => usePrRuntimeStore.getState().openThreeWay(path));
    renderAt(<MergeConflictEditor />);
    return screen.findByLabelText("code editor");
  };

  it.each<[string, string]>([
    [t("pr.useMain"), "top\nM1\nmid\n<<<<<<< main\nM2\n=======\nY2\n>>>>>>> mine\n"],
    [t("pr.useMine"), "top\nY1\nmid\n<<<<<<< main\nM2\n=======\nY2\n>>>>>>> mine\n"],
    [t("pr.both"), "top\nM1\nY1\nmid\n<<<<<<< main\nM2\n=======\nY2\n>>>>>>> mine\n"],
  ])("%s on the first conflict writes the other back as markers", async (button, expected) => {
    core.answer("load", () => ({ text: MARKED, mtimeMs: 5 }));
    await open();
    expect(screen.getByText("2 conflicts left")).toBeTruthy();
    expect(document.querySelector("[data-side='original']")?.textContent).toBe("top\nM1\nmid\nM2\n");
    expect(document.querySelector("[data-side='modified']")?.textContent).toBe("top\nY1\nmid\nY2\n");
    fireEvent.click(screen.getAllByRole("button", { name: button })[0]);
    expect(resultText()).toBe(expected);
    expect(screen.getByText("1 conflict left")).toBeTruthy();
    expect((screen.getByRole("button", { name: t("pr.saveAndContinue") }) as HTMLButtonElement).disabled).toBe(true);
  });

  it.each<[string, unknown, string, string | null, boolean]>([
    ["saved", { status: "saved", mtime_ms: 9, warnings: [] }, "success", "Resolved prompts/a.md", false],
    ["validation_failed", { status: "validation_failed", findings: [] }, "error", "Markers cleared, but the file is still invalid. Open it in the editor.", false],
    ["conflict", { status: "conflict", disk_mtime_ms: 1, disk_text: "x" }, "error", t("pr.fileChangedReopen"), false],
    ["parse_error", { status: "parse_error", message: "bad yaml" }, "error", "The resolved text doesn't parse: bad yaml", true],
    ["repo_missing", { status: "repo_missing", message: "gone" }, "error", t("session.repository.unavailable"), false],
  ])("follows a %s answer", async (_, answer, kind, text, staysOpen) => {
    core.answer("load", () => ({ text: "<<<<<<< main\nM\n=======\nY\n>>>>>>> mine\n", mtimeMs: 5 }));
    core.answer("pr_save_resolution", () => answer);
    await open();
    fireEvent.change(screen.getByLabelText("code editor"), { target: { value: "edited\n" } });
    fireEvent.click(screen.getByRole("button", { name: t("pr.saveAndContinue") }));
    await act(async () => {});
    expect(core.calls("pr_save_resolution").map((call) => call.args)).toEqual([
      { id: prompt("a"), text: "edited\n", expectedMtimeMs: 5, expectedDiskText: "<<<<<<< main\nM\n=======\nY\n>>>>>>> mine\n" },
    ]);
    expect(kind === "success" ? toast.success : toast.error).toHaveBeenCalledWith(text, ...(kind === "success" ? [] : [{ duration: Infinity }]));
    expect(usePrRuntimeStore.getState().threeWayPath).toBe(staysOpen ? "prompts/a.md" : null);
  });

  it("shows a thrown save as a failed save", async () => {
    core.answer("load", () => ({ text: "plain\n", mtimeMs: 5 }));
    core.answer("pr_save_resolution", () => {
      throw "io";
    });
    await open();
    fireEvent.click(screen.getByRole("button", { name: t("pr.saveAndContinue") }));
    await act(async () => {});
    expect(toast.error).toHaveBeenCalledWith(t("pr.saveFailed"), { description: t("common.operationFailed"), duration: Infinity });
  });

  it.each([
    ["an unchanged re-read writes the asset", "<<<<<<< main\nM\n=======\nY\n>>>>>>> mine\n", 1],
    ["a changed re-read writes nothing", "someone else\n", 0],
  ])("resolves a skill asset through the asset commands: %s", async (_, reread, writes) => {
    const loaded = "<<<<<<< main\nM\n=======\nY\n>>>>>>> mine\n";
    let reads = 0;
    core.answer("read_skill_asset", () => (reads++ === 0 ? loaded : reread));
    core.answer("save_skill_asset", () => null);
    await open("contexts/global/skills/lint/notes/a.md");
    expect(core.calls("read_skill_asset")[0].args).toEqual({ id: skill, rel: "notes/a.md" });
    fireEvent.click(screen.getByRole("button", { name: t("pr.useMine") }));
    fireEvent.click(screen.getByRole("button", { name: t("pr.saveAndContinue") }));
    await act(async () => {});
    expect(core.calls("save_skill_asset").map((call) => call.args)).toEqual(writes ? [{ id: skill, rel: "notes/a.md", text: "Y\n" }] : []);
    expect(core.calls("pr_save_resolution")).toEqual([]);
    if (writes) expect(toast.success).toHaveBeenCalledWith("Resolved contexts/global/skills/lint/notes/a.md");
    else expect(toast.error).toHaveBeenCalledWith(t("pr.fileChangedReopen"), { duration: Infinity });
  });

  it.each([
    ["prompts/a.md", "markdown"],
    ["flows/b.yaml", "yaml"],
    ["x/c.YML", "yaml"],
    ["contexts/web/workflow-type.json", "json"],
    ["contexts/web/skills/s/run.sh", "markdown"],
    ["contexts/web/skills/s/Makefile", "markdown"],
  ])("compares %s as %s", (path, language) => {
    expect(conflictDiffLanguage(path)).toBe(language);
  });

  it("shows only the not-mapped text for a file of no artifact", async () => {
    act(() => usePrRuntimeStore.getState().openThreeWay("notes/readme.md"));
    renderAt(<MergeConflictEditor />);
    expect(await screen.findByText(t("pr.pathNotMapped"))).toBeTruthy();
    expect(screen.getByText(t("pr.resolveConflictTitle"))).toBeTruthy();
    expect(core.calls("load")).toEqual([]);
  });
});

const file = (over: Partial<PrPullBlockedFileDto>): PrPullBlockedFileDto => ({
  relative_path: "prompts/a.md",
  you_changed: false,
  main_changed: false,
  hard_invalid: false,
  invalid_reason: null,
  ...over,
});

describe("the blocking-files panel", () => {
  it.each<[Partial<PrPullBlockedFileDto>, string, string, string | null]>([
    [{ you_changed: true }, t("pr.divergent"), t("pr.reasonYouEdited"), null],
    [{ you_changed: true, main_changed: true }, t("pr.divergent"), t("pr.reasonBothChanged"), null],
    [{ main_changed: true, hard_invalid: true, invalid_reason: "ParseError" }, t("pr.divergentInvalid"), t("pr.reasonUnknown"), "Invalid: the file doesn't parse"],
    [{ hard_invalid: true, invalid_reason: "BrokenContentRef" }, t("pr.divergentInvalid"), t("pr.reasonUnknown"), "Invalid: a content reference is broken"],
    [{ hard_invalid: true, invalid_reason: "BrokenPromptRef" }, t("pr.divergentInvalid"), t("pr.reasonUnknown"), "Invalid: a reference is broken"],
    [{ hard_invalid: true }, t("pr.divergentInvalid"), t("pr.reasonUnknown"), null],
  ])("reads %j", (flags, badge, reason, invalid) => {
    expect(blockedRowTexts(file(flags), t)).toMatchObject({ badge, reason, invalid });
  });

  it("shows a failed check of the blocked files with the core's text, and Retry checks again", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    act(() => {
      useForcedResolutionStore.getState().markInitialValidated();
      useForcedResolutionStore.getState().setDivergentFailure("git ls-files --others exited exit code: 128");
    });
    renderAt(<ForcedResolutionPanel />);
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toContain(t("pr.blockedFilesUnchecked"));
    expect(alert.textContent).toContain("git ls-files --others exited exit code: 128");
    fireEvent.click(within(alert).getByRole("button", { name: t("pr.retry") }));
    await act(async () => {
      await vi.advanceTimersByTimeAsync(250);
    });
    expect(core.calls("pr_list_divergent_invalid_files")).toHaveLength(1);
    expect(useForcedResolutionStore.getState().divergentFailure).toBeNull();
    expect(screen.queryByRole("alert")).toBeNull();
    vi.useRealTimers();
  });

  it("reverts a row and lets it leave, and offers Resolve only for marker files", async () => {
    const forced = useForcedResolutionStore.getState();
    forced.markInitialValidated();
    forced.setMergeConflictBlocked([file({ relative_path: "prompts/a.md", you_changed: true, main_changed: true })]);
    const invalid = file({ relative_path: "prompts/b.md", hard_invalid: true });
    forced.setDivergentInvalid([invalid]);
    core.answer("pr_revert_file_to_main", () => null);
    // The re-check after the revert still finds b invalid, however soon it answers.
    core.answer("pr_list_divergent_invalid_files", () => [invalid]);
    renderAt(<ForcedResolutionPanel />);
    const panel = await screen.findByRole("complementary", { name: t("pr.forcedResolution") });
    expect(within(panel).getByText("2 files blocking the next pull and publishing.")).toBeTruthy();
    expect(within(panel).getAllByRole("button", { name: t("pr.resolve") })).toHaveLength(1);
    fireEvent.click(within(panel).getAllByRole("button", { name: t("pr.revertToMain") })[0]);
    await waitFor(() => expect(useForcedResolutionStore.getState().blockedFiles.map((entry) => entry.relative_path)).toEqual(["prompts/b.md"]));
    expect(core.calls("pr_revert_file_to_main").map((call) => call.args.path)).toEqual(["prompts/a.md"]);
  });

  it("keeps a row whose revert failed, with its error", async () => {
    useForcedResolutionStore.getState().markInitialValidated();
    useForcedResolutionStore.getState().setPullBlocked([file({ you_changed: true })]);
    core.answer("pr_revert_file_to_main", () => {
      throw "a folder is in the way";
    });
    renderAt(<ForcedResolutionPanel />);
    fireEvent.click(await screen.findByRole("button", { name: t("pr.revertToMain") }));
    await waitFor(() => expect(toast.error).toHaveBeenCalledWith("Couldn't revert prompts/a.md", { description: t("common.operationFailed"), duration: Infinity }));
    expect(useForcedResolutionStore.getState().pendingRevertPaths.size).toBe(0);
    expect(useForcedResolutionStore.getState().blockedFiles).toHaveLength(1);
  });

  it("replaces the revert of a legacy memory by its note", async () => {
    const memory: ArtifactIdDto = { kind: "memory", context: { kind: "named", slug: "web" }, subpath: "" };
    core.answer("pr_legacy_memories_on_main", () => [memory]);
    useForcedResolutionStore.getState().markInitialValidated();
    useForcedResolutionStore.getState().setPullBlocked([file({ relative_path: "contexts/web/memories/AGENTS.md", you_changed: true })]);
    renderAt(<ForcedResolutionPanel />);
    expect(await screen.findByText(t("pr.revertLegacyMemory"))).toBeTruthy();
    expect(screen.queryByRole("button", { name: t("pr.revertToMain") })).toBeNull();
  });
});

const preview = {
  origin_main_sha: "f00dbabe1234",
  conflicts: [{ relative_path: "prompts/a.md", hard_invalid: false }, { relative_path: "prompts/c.md", hard_invalid: false }],
  updated_from_main: [{ relative_path: "prompts/b.md", hard_invalid: false }],
  your_changes_kept: [],
  commits: [{ sha: "f00dbabe1234", summary: "Teammate's change", author: "Bo" }],
  merged_prs: [3],
  rewritten_remote: null,
};

describe("the pull preview", () => {
  const openPreview = (path = "/") => {
    act(() => usePrRuntimeStore.getState().openPullPreview());
    return renderAt(<PullPreviewModal />, path);
  };

  it("lists what comes in and sends only the toggled conflicts as take main", async () => {
    core.answer("pr_pull_preview", () => preview);
    core.answer("pr_pull_main", () => ({ kind: "synced", merged_prs: [3] }));
    openPreview();
    expect(await screen.findByText("f00dbab")).toBeTruthy();
    expect(screen.getByText("Teammate's change")).toBeTruthy();
    expect(screen.getByText("Includes 1 merged PR (#3).")).toBeTruthy();
    const conflicts = screen.getByRole("region", { name: t("pr.bucketConflicts") });
    fireEvent.click(within(conflicts).getAllByRole("button", { name: t("pr.keepMine") })[1]);
    expect(within(conflicts).getByRole("button", { name: t("pr.takeMain") }).getAttribute("aria-pressed")).toBe("true");
    fireEvent.click(screen.getByRole("button", { name: t("pr.pull") }));
    await act(async () => {});
    expect(core.calls("pr_pull_main").map((call) => call.args.spec)).toEqual([
      { decisions: [{ relative_path: "prompts/c.md", decision: "take_main" }], expected_origin_main: "f00dbabe1234" },
    ]);
    expect(toast.success).toHaveBeenCalledWith("Pulled main · 1 PR synced");
    expect(usePrRuntimeStore.getState().pullPreviewOpen).toBe(false);
  });

  it("shows the core's text of a failed preview and no bucket, and Retry reads it again", async () => {
    let answer: () => unknown = () => Promise.reject("git subprocess exceeded its timeout");
    core.answer("pr_pull_preview", () => answer());
    openPreview();
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toContain(t("pr.couldNotLoadPreview"));
    expect(alert.textContent).toContain("git subprocess exceeded its timeout");
    expect(screen.queryByRole("region", { name: t("pr.bucketConflicts") })).toBeNull();
    answer = () => preview;
    fireEvent.click(within(alert).getByRole("button", { name: t("pr.retry") }));
    expect(await screen.findByText("f00dbab")).toBeTruthy();
    expect(core.calls("pr_pull_preview")).toHaveLength(2);
  });

  it("offers Pull anyway when nothing comes in", async () => {
    core.answer("pr_pull_preview", () => ({ ...preview, conflicts: [], updated_from_main: [], commits: [], merged_prs: [] }));
    openPreview();
    expect(await screen.findByRole("button", { name: t("pr.pullAnyway") })).toBeTruthy();
    expect(screen.getByText(t("pr.alreadyUpToDate"))).toBeTruthy();
  });

  it.each<[string, boolean, boolean, boolean]>([
    ["saves, then pulls", true, false, true],
    ["a failed save shows its error and does not pull", false, false, false],
    ["an edit lock hides Save & pull and changes the notice", true, true, false],
  ])("the unsaved-edit gate %s", async (_, saves, locked, pulls) => {
    const key = artifactKey(prompt("b"));
    useDirtyStore.getState().markDirty(key);
    const requestSave = vi.fn(async () => saves);
    useActiveEditorStore.getState().lend({ requestSave });
    if (locked) {
      usePrRuntimeStore.setState({
        fileStates: { [key]: { pendingPr: 9, lastPushedSha: null, conflict: false } },
        myPrs: [{ number: 9, state: "merged_pending_pull", created_at: "2020-01-01T00:00:00Z", files: [] } as never],
      });
    }
    core.answer("pr_pull_preview", () => preview);
    core.answer("pr_pull_main", () => ({ kind: "synced", merged_prs: [] }));
    openPreview(`/editor/${encodeURIComponent(key)}`);
    await screen.findByText("f00dbab");
    fireEvent.click(screen.getByRole("button", { name: t("pr.pull") }));
    expect(screen.getByText(locked ? t("pr.dirtyGateMergedNotice") : t("pr.dirtyGateNotice"))).toBeTruthy();
    expect(core.calls("pr_pull_main")).toEqual([]);
    const save = screen.queryByRole("button", { name: t("pr.saveAndPull") });
    expect(save === null).toBe(locked);
    if (save) fireEvent.click(save);
    await act(async () => {});
    expect(core.calls("pr_pull_main")).toHaveLength(pulls ? 1 : 0);
    if (!saves) expect(toast.error).toHaveBeenCalledWith(t("pr.fixValidationBeforePull"), { duration: Infinity });
  });
});
