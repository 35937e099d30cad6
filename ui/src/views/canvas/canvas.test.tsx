// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { QueryClientProvider, type QueryClient } from "@tanstack/react-query";
import { artifactKey } from "../../artifacts/artifact-key";
import type { ArtifactIdDto, ArtifactSummary } from "../../bindings";
import { useLanguageStore } from "../../catalogue/language-store";
import { TooltipProvider } from "../../components/ui/tooltip";
import { createQueryClient } from "../../query/client";
import { useActiveEditorStore } from "../../stores/active-editor";
import { useCanvasConflictStore } from "../../stores/canvas-conflict";
import { useDataFolderStatusStore } from "../../stores/data-folder-status";
import { useDirtyStore } from "../../stores/dirty";
import { useDraftStore } from "../../stores/drafts";
import { usePrRuntimeStore, usePublishableStore } from "../../stores/pr-runtime";
import { useDividerStore, useSearchPaletteStore } from "../../stores/preference-stores";
import { useRepositorySessionStore } from "../../stores/repository-session";
import { renderCanvasRoute } from "../../testing/canvas-route";
import { deferred, fakeCore, type FakeCore } from "../../testing/fake-core";
import { shownRatio } from "./canvas-layout";
import { DiffDialog, DiffMenu, type ComparisonRequest } from "./diff-dialogs";
import { clampSplit } from "./diff-view";

const memory: ArtifactIdDto = { kind: "memory", context: { kind: "global" }, subpath: "" };
const key = artifactKey(memory);
const summary = (overrides: Partial<ArtifactSummary> = {}) =>
  ({ id: memory, kind: "memory", slug: "", title: "", parse_error: null, ...overrides }) as ArtifactSummary;

let core: FakeCore;
let client: QueryClient;

beforeEach(() => {
  core = fakeCore();
  client = createQueryClient();
  vi.spyOn(window, "scrollTo").mockImplementation(() => {});
  useLanguageStore.setState({ language: "en" });
  useDataFolderStatusStore.setState({ ready: true, valid: true, path: "/data", lastError: null, recovery: null });
  useRepositorySessionStore.setState({ authProbeComplete: true, patValid: true });
  useDraftStore.setState({ drafts: new Map() });
  useDirtyStore.setState({ dirty: new Set() });
  useCanvasConflictStore.setState({ conflict: null, reloadNonce: {}, assetReconcileNonce: {} });
  usePublishableStore.setState({ publishable: {} });
  useSearchPaletteStore.setState({ openLog: [] });
  useActiveEditorStore.getState().clear();
  core.answer("list", () => [summary()]);
  core.answer("load", () => ({ text: "# Notes\n", mtimeMs: 10 }));
  core.answer("git_probe", () => null);
  core.answer("sync_push_artifact", () => null);
  core.answer("pr_list_divergent_invalid_files", () => []);
  core.answer("list_publishable_ids", () => []);
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const openCanvas = (target = key) => renderCanvasRoute(client, target);

const editor = () => screen.findByLabelText<HTMLTextAreaElement>("code editor");
const type = async (text: string) => fireEvent.change(await editor(), { target: { value: text } });

describe("the canvas route", () => {
  it("opens the memory with its path bar and records the open", async () => {
    openCanvas();
    expect((await editor()).value).toBe("# Notes\n");
    expect(screen.getByLabelText("contexts/global/memories/AGENTS.md")).toBeTruthy();
    expect(useSearchPaletteStore.getState().openLog).toEqual([key]);
  });

  it("sends a key that names no listed artifact to /", async () => {
    openCanvas(artifactKey({ kind: "memory", context: { kind: "global" }, subpath: "gone" }));
    await screen.findByText("home");
  });

  it("keeps a deleted file open under its deleted conflict", async () => {
    core.answer("list", () => []);
    useCanvasConflictStore.getState().setConflict({ key, kind: "deleted", summary: summary() });
    openCanvas();
    await screen.findByText("This file was deleted externally.");
    expect((await editor()).value).toBe("# Notes\n");
  });

  it("shows a load failure without an editor when there is no data", async () => {
    core.answer("load", () => Promise.reject("not UTF-8"));
    openCanvas();
    await screen.findByText("Could not open this file: not UTF-8");
    expect(screen.queryByLabelText("code editor")).toBeNull();
  });

  it("shows a load failure above the editor when data is held and the list reports a parse error", async () => {
    core.answer("list", () => [summary({ parse_error: "bad bytes" })]);
    client.setQueryData(["artifact", key], { text: "kept\n", mtimeMs: 1 });
    core.answer("load", () => Promise.reject("not UTF-8"));
    openCanvas();
    await screen.findByText("Could not open this file: not UTF-8");
    expect((await editor()).value).toBe("kept\n");
  });
});

describe("the memory editor", () => {
  it("keeps a draft while dirty and drops it when the text returns to the baseline", async () => {
    openCanvas();
    await type("# Notes\nmore\n");
    expect(useDirtyStore.getState().isDirty(key)).toBe(true);
    expect(useDraftStore.getState().get(key)).toBe("# Notes\nmore\n");
    expect(useActiveEditorStore.getState().getDraftText?.()).toBe("# Notes\nmore\n");
    await type("# Notes\n");
    expect(useDirtyStore.getState().isDirty(key)).toBe(false);
    expect(useDraftStore.getState().get(key)).toBeNull();
  });

  it("starts from a draft left by an earlier editor", async () => {
    useDraftStore.getState().set(key, "unsaved\n");
    openCanvas();
    expect((await editor()).value).toBe("unsaved\n");
    expect(useDirtyStore.getState().isDirty(key)).toBe(true);
  });

  it("text typed while a save runs stays dirty with its draft", async () => {
    const answer = deferred();
    core.answer("save", () => answer.promise);
    openCanvas();
    await type("first\n");
    const saving = useActiveEditorStore.getState().requestSave!();
    await type("second\n");
    await vi.waitFor(() => expect(core.calls("save")).toHaveLength(1));
    answer.resolve({ status: "saved", mtime_ms: 20, warnings: [] });
    expect(await saving).toBe(true);
    expect(useDirtyStore.getState().isDirty(key)).toBe(true);
    expect(useDraftStore.getState().get(key)).toBe("second\n");
    await screen.findByText("Saved.");
    // The save refreshes what is publishable.
    await vi.waitFor(() => expect(core.calls("list_publishable_ids")).toHaveLength(1));
    // The next save expects the written file.
    core.answer("save", () => ({ status: "saved", mtime_ms: 30, warnings: [] }));
    await act(() => useActiveEditorStore.getState().requestSave!());
    expect(core.calls("save")[1].args).toMatchObject({ text: "second\n", expectedMtimeMs: 20, expectedDiskText: "first\n" });
  });

  it("an import of itself is one error that refuses the save, and its row puts the cursor on the line", async () => {
    openCanvas();
    await type("# Notes\n@AGENTS.md\n");
    fireEvent.click(await screen.findByText("1 error"));
    const row = await screen.findByText("The memory would import itself. Remove the @AGENTS.md line.");
    expect(screen.getByText("Body")).toBeTruthy();
    expect(await act(() => useActiveEditorStore.getState().requestSave!())).toBe(false);
    await screen.findByText("Resolve 1 validation error before saving.");
    fireEvent.click(row);
    await vi.waitFor(async () => expect((await editor()).selectionStart).toBe("# Notes\n".length));
    await type("# Notes\n# @AGENTS.md\n");
    await screen.findByText("No problems");
    expect(core.calls("save")).toHaveLength(0);
  });

  it("a save refused as a conflict, kept, then saved again expects the disk's time", async () => {
    core.answer("save", () => ({ status: "conflict", disk_mtime_ms: 55, disk_text: "theirs" }));
    openCanvas();
    await type("mine\n");
    expect(await act(() => useActiveEditorStore.getState().requestSave!())).toBe(false);
    fireEvent.click(await screen.findByText("Keep your changes"));
    core.answer("save", () => ({ status: "saved", mtime_ms: 60, warnings: [] }));
    expect(await act(() => useActiveEditorStore.getState().requestSave!())).toBe(true);
    expect(core.calls("save")[1].args).toMatchObject({ text: "mine\n", expectedMtimeMs: 55 });
  });

  it("Discard yours and reload drops the draft and remounts from the disk", async () => {
    openCanvas();
    await type("mine\n");
    act(() => useCanvasConflictStore.getState().setConflict({ key, kind: "modified", summary: summary() }));
    core.answer("load", () => ({ text: "theirs\n", mtimeMs: 70 }));
    await act(() => client.invalidateQueries({ queryKey: ["artifact", key] }));
    fireEvent.click(await screen.findByText("Discard yours and reload"));
    await vi.waitFor(async () => expect((await editor()).value).toBe("theirs\n"));
    expect(useDirtyStore.getState().isDirty(key)).toBe(false);
    expect(useCanvasConflictStore.getState().conflict).toBeNull();
  });

  it("a clean editor takes a refreshed file, but not an older one", async () => {
    openCanvas();
    await editor();
    act(() => client.setQueryData(["artifact", key], { text: "older\n", mtimeMs: 5 }));
    expect((await editor()).value).toBe("# Notes\n");
    act(() => client.setQueryData(["artifact", key], { text: "newer\n", mtimeMs: 15 }));
    await vi.waitFor(async () => expect((await editor()).value).toBe("newer\n"));
    expect(useDirtyStore.getState().isDirty(key)).toBe(false);
  });
});

describe("the divider and the comparison split", () => {
  it.each([
    [0.1, 0.3, 0.3],
    [0.5, 0.3, 0.5],
    [0.9, 0.3, 0.7],
    [0.35, 0.4, 0.4],
  ])("a stored %d with a minimum of %d shows %d", (stored, minimum, shown) => {
    expect(shownRatio(stored, minimum)).toBe(shown);
  });

  it.each([
    [0, 0.2],
    [0.5, 0.5],
    [1, 0.8],
  ])("the comparison split %d clamps to %d", (ratio, clamped) => {
    expect(clampSplit(ratio)).toBe(clamped);
  });

  it("the divider's stored ratio survives in the store", () => {
    useDividerStore.getState().setRatio(key, 0.95);
    expect(useDividerStore.getState().entry(key).ratio).toBe(0.7);
  });
});

describe("the diff menu", () => {
  function renderMenu() {
    render(
      <QueryClientProvider client={client}>
        <TooltipProvider>
          <DiffMenu id={memory} />
        </TooltipProvider>
      </QueryClientProvider>,
    );
  }
  const items = async () => {
    fireEvent.click(screen.getByLabelText("View diff vs disk or origin/main"));
    const menu = await screen.findByRole("menu");
    return within(menu).queryAllByRole("menuitem").map((item) => item.firstChild?.textContent);
  };

  it("is disabled with nothing to compare", () => {
    renderMenu();
    expect((screen.getByLabelText("View diff vs disk or origin/main. Nothing to compare right now.") as HTMLButtonElement).disabled).toBe(true);
  });

  it.each<[string, () => void, string[]]>([
    ["dirty", () => useDirtyStore.getState().markDirty(key), ["Diff whole file vs disk"]],
    ["ahead", () => usePublishableStore.setState({ publishable: { [key]: {} as never } }), ["Diff whole file vs origin/main"]],
    ["a file gate", () => useActiveEditorStore.getState().lend({ activeFileGate: { isDirty: true, isAhead: true } }), ["Diff whole file vs disk", "Diff whole file vs origin/main"]],
    [
      "a section",
      () => {
        useDirtyStore.getState().markDirty(key);
        useActiveEditorStore.getState().lend({ getCurrentSection: () => ({ index: 2, originalText: "a", modifiedText: "b" }) });
      },
      ["Diff current section", "Diff whole file vs disk"],
    ],
  ])("offers its items when %s", async (_name, arrange, expected) => {
    arrange();
    renderMenu();
    expect(await items()).toEqual(expected);
  });

  it("a gate that is neither dirty nor ahead disables it even for a dirty artifact", () => {
    useDirtyStore.getState().markDirty(key);
    useActiveEditorStore.getState().lend({ activeFileGate: { isDirty: false, isAhead: false } });
    renderMenu();
    expect((screen.getByLabelText("View diff vs disk or origin/main. Nothing to compare right now.") as HTMLButtonElement).disabled).toBe(true);
  });

  it("the file against disk compares the disk's text with the draft", async () => {
    useDirtyStore.getState().markDirty(key);
    useActiveEditorStore.getState().lend({ getDraftText: () => "draft\n" });
    renderMenu();
    fireEvent.click(screen.getByLabelText("View diff vs disk or origin/main"));
    fireEvent.click(await screen.findByText("Diff whole file vs disk"));
    await screen.findByText("Left: on disk. Right: in-memory draft.");
    await vi.waitFor(() => expect(document.querySelector("[data-side='original']")?.textContent).toBe("# Notes\n"));
    expect(document.querySelector("[data-side='modified']")?.textContent).toBe("draft\n");
  });
});

describe("the diff dialog", () => {
  function renderDialog(request: ComparisonRequest | null) {
    const view = (next: ComparisonRequest | null) => (
      <QueryClientProvider client={client}>
        <DiffDialog request={next} id={memory} onClose={() => {}} />
      </QueryClientProvider>
    );
    const result = render(view(request));
    return (next: ComparisonRequest | null) => result.rerender(view(next));
  }

  it("drops an answer that arrives after it closed", async () => {
    const first = deferred<string>();
    const second = deferred<string>();
    const rerender = renderDialog({ kind: "file-vs-disk", modified: "mine", load: () => first.promise });
    rerender(null);
    rerender({ kind: "file-vs-disk", modified: "mine", load: () => second.promise });
    await act(async () => second.resolve("second"));
    await act(async () => first.resolve("first"));
    expect(document.querySelector("[data-side='original']")?.textContent).toBe("second");
  });

  it("says so when both sides are equal", async () => {
    renderDialog({ kind: "section-vs-disk", index: 0, original: "same", modified: "same" });
    await screen.findByText("No differences to show. Both sides are identical.");
    expect(screen.getByText("Diff section 1 vs disk")).toBeTruthy();
  });

  it.each([
    ["signed_out", "Connect"],
    ["missing_credential", "Connect"],
    ["rejected", "Connect"],
    ["gcm_missing", "Connect"],
    ["storage", "Connect"],
    ["repository_changed", "Reload Veltrix"],
    ["network", "Retry"],
    ["not_found", "Retry"],
    ["forbidden", "Retry"],
    ["certificate", "Retry"],
    ["rate_limited", "Retry"],
    ["invalid_response", "Retry"],
    ["unavailable", "Retry"],
  ])("a %s failure offers %s", async (kind, button) => {
    core.answer("load_upstream_artifact", () => Promise.reject({ kind }));
    renderDialog({ kind: "file-vs-main", modified: "mine" });
    const alert = await screen.findByRole("alert");
    expect(within(alert).getAllByRole("button").map((element) => element.textContent)).toEqual([button]);
    expect(alert.textContent).not.toContain("upstream.failure");
  });

  it("Retry loads again", async () => {
    let attempts = 0;
    core.answer("load_upstream_artifact", () => (++attempts === 1 ? Promise.reject({ kind: "network" }) : "main's\n"));
    renderDialog({ kind: "file-vs-main", modified: "mine" });
    fireEvent.click(await screen.findByText("Retry"));
    await vi.waitFor(() => expect(document.querySelector("[data-side='original']")?.textContent).toBe("main's\n"));
  });
});

describe("a file deleted on disk", () => {
  it("Save as new writes it back and stays open once the list has it again", async () => {
    core.answer("list", () => []);
    useCanvasConflictStore.getState().setConflict({ key, kind: "deleted", summary: summary() });
    core.answer("save", () => {
      core.answer("list", () => [summary()]);
      return { status: "saved", mtime_ms: 20, warnings: [] };
    });
    const router = openCanvas();
    await editor();
    fireEvent.click(screen.getByText("Save as new"));
    await vi.waitFor(() => expect(useCanvasConflictStore.getState().conflict).toBeNull());
    expect(core.calls("save")[0].args).toMatchObject({ text: "# Notes\n" });
    expect(router.state.location.pathname).toBe(`/editor/${encodeURIComponent(key)}`);
    expect((await editor()).value).toBe("# Notes\n");
  });

  it("Close editor drops the draft and goes to /", async () => {
    core.answer("list", () => []);
    useCanvasConflictStore.getState().setConflict({ key, kind: "deleted", summary: summary() });
    openCanvas();
    await type("mine\n");
    fireEvent.click(await screen.findByText("Close editor"));
    await screen.findByText("home");
    expect(useDraftStore.getState().get(key)).toBeNull();
    expect(useDirtyStore.getState().isDirty(key)).toBe(false);
  });
});

describe("a file in the pull-request flow", () => {
  it("shows its strip between the sync banner and the editor", async () => {
    act(() => usePublishableStore.getState().markPublishable(key));
    openCanvas();
    await editor();
    const strip = screen.getByText(/is ahead of main and not in any PR yet/).closest("[role=alert]");
    expect(strip?.nextElementSibling?.contains(screen.getByLabelText("code editor"))).toBe(true);
  });


  it("opens read-only with Save off, and unlocks when the lock goes", async () => {
    act(() =>
      usePrRuntimeStore.setState({
        fileStates: { [key]: { pendingPr: 3, lastPushedSha: null, conflict: false } },
        myPrs: [{ number: 3, state: "merged_pending_pull", created_at: "2026-01-01T00:00:00Z" } as never],
      }),
    );
    openCanvas();
    expect((await editor()).readOnly).toBe(true);
    expect(useActiveEditorStore.getState().readOnly).toBe(true);
    expect((screen.getByRole("button", { name: "Save" }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText(/is locked because PR #3 merged into main/)).toBeTruthy();
    act(() => usePrRuntimeStore.setState({ fileStates: {}, myPrs: null }));
    await vi.waitFor(async () => expect((await editor()).readOnly).toBe(false));
    expect(screen.queryByText(/is locked because/)).toBeNull();
    expect(useActiveEditorStore.getState().readOnly).toBe(false);
  });
});
