// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import type { QueryClient } from "@tanstack/react-query";
import { toast } from "sonner";
import { artifactKey } from "../../artifacts/artifact-key";
import type { ArtifactIdDto, PrStateDto, PrSummaryDto } from "../../bindings";
import { en } from "../../catalogue/en";
import { useLanguageStore } from "../../catalogue/language-store";
import { createQueryClient } from "../../query/client";
import { queryKeys } from "../../query/keys";
import { useForcedResolutionStore } from "../../stores/forced-resolution";
import { usePrRuntimeStore, usePublishableStore } from "../../stores/pr-runtime";
import { resetRepositorySession, useRepositorySessionStore } from "../../stores/repository-session";
import { renderRoutes } from "../../testing/canvas-route";
import { fakeCore, type FakeCore } from "../../testing/fake-core";
import { sizeWindowedLists } from "../../testing/windowed-sizes";
import { PrDetailPage } from "./pr-detail-page";

const prompt = (slug: string): ArtifactIdDto => ({ kind: "prompt", slug });
const file = (slug: string, pending = false) => ({ artifact_id: prompt(slug), relative_path: `prompts/${slug}.md`, last_pushed_sha: "s", has_pending_update: pending });

function pull(extra: Partial<PrSummaryDto> = {}): PrSummaryDto {
  return {
    number: 7,
    title: "Fix the review prompt",
    body: "Why: **review**",
    state: "open",
    files: [file("review")],
    branch: "veltrix/u1/fix-review",
    created_at: new Date(Date.now() - 2 * 3600_000).toISOString(),
    html_url: "https://github.com/acme/veldata/pull/7",
    ...extra,
  };
}

let core: FakeCore;
let client: QueryClient;
let restoreSizes: () => void;
let listed: PrSummaryDto[];

const renderDetail = (path = "/pr/7") => renderRoutes(client, { "/pr/$prNumber": PrDetailPage, "/pr": () => <p>my prs</p> }, path);
const heading = () => screen.findByRole("heading", { level: 1 });

beforeEach(() => {
  core = fakeCore();
  client = createQueryClient();
  restoreSizes = sizeWindowedLists(600, 36);
  vi.spyOn(window, "scrollTo").mockImplementation(() => {});
  useLanguageStore.setState({ language: "en" });
  usePublishableStore.setState({ publishable: {} });
  usePrRuntimeStore.getState().clear();
  useForcedResolutionStore.setState({ isInitialValidationComplete: true, blockedFiles: [] });
  resetRepositorySession();
  useRepositorySessionStore.setState({ originStatus: "github", origin: { owner: "acme", repo: "veldata", default_branch: "main" } });
  listed = [pull()];
  core.answer("pr_list_mine", () => listed);
  core.answer("load_upstream_file_by_path", () => ({ text: "old", is_binary: false, size_bytes: 3 }));
  core.answer("read_working_file_by_path", () => ({ text: "new", exists: true, is_binary: false, size_bytes: 3 }));
  core.answer("list_publishable_ids", () => []);
});

afterEach(() => {
  act(() => toast.dismiss());
  cleanup();
  restoreSizes();
  vi.restoreAllMocks();
});

describe("the detail page", () => {
  it("shows the header, the description as Markdown, the files and the footer of an open pull request", async () => {
    renderDetail();
    expect((await heading()).textContent).toBe("PR #7 · Fix the review prompt");
    expect(screen.getByRole("img", { name: "State: Open" })).toBeTruthy();
    expect(screen.getByText("2 h ago")).toBeTruthy();
    expect(screen.getByText("review").tagName).toBe("STRONG");
    expect(screen.getByRole("button", { name: "Open PR #7 on GitHub" })).toBeTruthy();
    expect(screen.queryByText("This PR conflicts with main")).toBeNull();
    await waitFor(() => expect(client.isFetching()).toBe(0));
    expect(core.calls("pr_list_mine")).toHaveLength(1);
  });

  it("follows a re-read of the list alone: a file that turns pending gets its dot", async () => {
    renderDetail();
    await heading();
    expect(document.querySelector(".vlx-warning-dot")).toBeNull();
    listed = [pull({ files: [file("review", true)] })];
    await act(() => client.invalidateQueries({ queryKey: queryKeys.myPrs() }));
    await waitFor(() => expect(document.querySelector(".vlx-file-row .vlx-warning-dot")).not.toBeNull());
  });

  it.each<[PrStateDto, string[], string | null]>([
    ["open", ["No conflicts with main", "Waiting for review", "0 checks (none configured)"], null],
    ["ready_to_merge", ["No conflicts with main", "Approved", "0 checks (none configured)"], "Approved and ready to merge"],
    ["conflict", ["The branch conflicts with main", "Waiting for review", "0 checks (none configured)"], "This PR conflicts with main"],
    ["merged_pending_pull", ["Merged into main", "Approved", "0 checks (none configured)"], "Merged into main"],
  ])("state %s: status lines and callout", async (state, lines, callout) => {
    listed = [pull({ state })];
    renderDetail();
    await heading();
    const status = screen.getByRole("heading", { name: "Status" }).parentElement!;
    expect(within(status).getAllByRole("listitem").map((item) => [item.textContent, item.dataset.tone])).toEqual(
      lines.map((line, index) => [line, state === "conflict" && index === 0 ? "bad" : line === "Waiting for review" ? "warn" : "good"]),
    );
    const box = document.querySelector(".vlx-pr-callout");
    expect(box?.querySelector("strong")?.textContent ?? null).toBe(callout);
    if (state === "ready_to_merge") expect(within(box as HTMLElement).getByRole("button", { name: "Merge on GitHub" })).toBeTruthy();
    if (state === "conflict") {
      expect(within(box as HTMLElement).getByRole("button", { name: "Resolve on GitHub" }).dataset.variant).toBe("destructive");
      expect(within(box as HTMLElement).getByRole("button", { name: "Copy resolve commands" })).toBeTruthy();
    }
    if (state === "merged_pending_pull") {
      fireEvent.click(within(box as HTMLElement).getByRole("button", { name: "Pull main now" }));
      expect(usePrRuntimeStore.getState().pullPreviewOpen).toBe(true);
    }
  });

  it.each([
    ["an Azure DevOps origin", "", "Azure DevOps shows the conflicts", "Resolve on Azure DevOps", false],
    ["a link carrying a user name", "https://me@github.com/acme/veldata/pull/7", "The page could not be opened", "The page could not be opened in the browser.", true],
  ])("a conflict on %s gives its hint and its resolve link", async (_, html_url, hint, button, disabled) => {
    useRepositorySessionStore.setState({
      originStatus: "azure-devops",
      origin: { owner: "coll", repo: "repo", default_branch: "main", azure_url: "https://ado.example.test/tfs/coll/proj/_git/repo" },
    });
    listed = [pull({ state: "conflict", html_url })];
    renderDetail();
    await heading();
    const box = document.querySelector<HTMLElement>(".vlx-pr-callout")!;
    expect(within(box).getByText(new RegExp(`^${hint}`), { selector: "p" })).toBeTruthy();
    expect((within(box).getByRole("button", { name: button }) as HTMLButtonElement).disabled).toBe(disabled);
  });

  it("copies the quoted resolve commands of a conflict, and disables the copy for a branch git reads as an option", async () => {
    const writeText = vi.fn(async () => {});
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    listed = [pull({ state: "conflict", branch: "a;rm -rf ~" }), pull({ number: 8, state: "conflict", branch: "-x" })];
    const router = renderDetail();
    await heading();
    fireEvent.click(screen.getByRole("button", { name: "Copy resolve commands" }));
    const text = "git fetch origin main && git checkout 'a;rm -rf ~' && git merge origin/main";
    await waitFor(() => expect(writeText).toHaveBeenCalledWith(text));
    expect(await screen.findByText("Resolve commands copied to the clipboard")).toBeTruthy();
    expect(screen.getByText(text)).toBeTruthy();
    await act(() => router.navigate({ to: "/pr/$prNumber", params: { prNumber: "8" } }));
    await waitFor(() => expect(screen.getByRole("heading", { level: 1 }).textContent).toContain("#8"));
    expect((screen.getByRole("button", { name: "Copy resolve commands" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("lists files then side files in their order, the first row open, a dot on each pending row", async () => {
    listed = [
      pull({
        files: [file("review", true), file("extra")],
        registry: { last_pushed_sha: "s", has_pending_update: false },
        workflow_types: [{ context: "docs", last_pushed_sha: "s", has_pending_update: false }],
        origins: [{ context: "docs", last_pushed_sha: "s", has_pending_update: true }],
        memory_meta: { last_pushed_sha: "s", has_pending_update: false },
      }),
    ];
    renderDetail();
    await heading();
    const rows = [...document.querySelectorAll(".vlx-file-row")];
    expect(rows.map((row) => row.querySelector(".vlx-file-row-label")?.textContent)).toEqual([
      "prompts/review.md",
      "prompts/extra.md",
      "categories.yaml",
      "memory-meta.yaml",
      "contexts/docs/workflow-type.json",
      "contexts/docs/origins.yaml",
    ]);
    expect(rows.map((row) => row.querySelector("[aria-expanded]")?.getAttribute("aria-expanded"))).toEqual(["true", "false", "false", "false", "false", "false"]);
    expect(rows.map((row) => row.querySelector(".vlx-warning-dot") !== null)).toEqual([true, false, false, false, false, true]);
    // Only the open row asks for its sides.
    await waitFor(() => expect(core.calls("read_working_file_by_path").map((call) => call.args.path)).toEqual(["prompts/review.md"]));
  });

  it("a number not in the list shows the not-found text with the way back", async () => {
    const router = renderDetail("/pr/999");
    expect(await screen.findByText("PR #999 is not among your open PRs")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "← Back to My PRs" }));
    await waitFor(() => expect(router.state.location.pathname).toBe("/pr"));
  });

  it("a failed load shows the failure block; a failed refetch keeps the earlier detail mounted but hidden until a retry succeeds", async () => {
    client.setDefaultOptions({ queries: { retry: false } });
    let fail = true;
    core.answer("pr_list_mine", () => {
      if (fail) throw "network";
      return listed;
    });
    renderDetail();
    expect(await screen.findByText(/We could not load your PRs/)).toBeTruthy();
    fail = false;
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    await heading();
    fail = true;
    await act(() => client.invalidateQueries({ queryKey: queryKeys.myPrs() }));
    await screen.findByText(/We could not load your PRs/);
    const held = document.querySelector(".vlx-pr-detail")!;
    expect(held.closest("[hidden]")).not.toBeNull();
    fail = false;
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    await waitFor(() => expect(screen.queryByText(/We could not load your PRs/)).toBeNull());
    expect(document.querySelector(".vlx-pr-detail")).toBe(held);
    expect(held.closest("[hidden]")).toBeNull();
  });
});

describe("the pending updates", () => {
  const section = () => document.querySelector<HTMLElement>(".vlx-pr-pending");

  it("shows only with a pending file, and only the resolve note while files block the pull", async () => {
    renderDetail();
    await heading();
    expect(section()).toBeNull();
    cleanup();
    client = createQueryClient();
    listed = [pull({ files: [file("review", true)] })];
    useForcedResolutionStore.setState({ isInitialValidationComplete: false });
    renderDetail();
    await heading();
    expect(section()?.textContent).toBe("Resolve blocked files first. See the panel on the right.");
  });

  it("pushes with the drafted message: no message sent, the toast stays with the default, then the pushed state", async () => {
    listed = [pull({ files: [file("review", true)] })];
    core.answer("pr_update", () => {
      listed = [pull()];
      return { kind: "updated", pr: listed[0] };
    });
    renderDetail();
    await heading();
    expect(within(section()!).getByRole("heading").textContent).toBe("Pending updates (1)");
    expect(section()!.textContent).toContain('"Update review.md"');
    fireEvent.click(screen.getByRole("button", { name: "Push updates" }));
    expect(await screen.findByText("PR #7 updated")).toBeTruthy();
    expect(screen.getByText("Commit: Update review.md")).toBeTruthy();
    expect(core.calls("pr_update")[0].args.spec).toMatchObject({ pr_number: 7, commit_message: null, file_changes: [{ artifact_id: prompt("review"), operation: "update" }] });
    await waitFor(() => expect(section()?.textContent).toContain("All pending changes are pushed."));
  });

  it("writes a custom message: focused, push disabled while blank, trimmed when sent; a throw returns to the form", async () => {
    listed = [pull({ files: [file("review", true), file("extra", true)] })];
    core.answer("pr_update", () => {
      throw new Error("gone");
    });
    renderDetail();
    await heading();
    fireEvent.click(screen.getByRole("button", { name: "Write a message" }));
    const area = screen.getByRole("textbox") as HTMLTextAreaElement;
    expect(document.activeElement).toBe(area);
    expect(area.placeholder).toBe("Update 2 files");
    expect(area.maxLength).toBe(500);
    const push = screen.getByRole("button", { name: "Push with this message" }) as HTMLButtonElement;
    fireEvent.change(area, { target: { value: "   " } });
    expect(push.disabled).toBe(true);
    fireEvent.change(area, { target: { value: " Fix typo " } });
    fireEvent.click(push);
    expect(await screen.findByText(en["pr.publication.failed"])).toBeTruthy();
    await waitFor(() => expect(core.calls("pr_update")).toHaveLength(1));
    expect(core.calls("pr_update")[0].args.spec).toMatchObject({ commit_message: "Fix typo" });
    await waitFor(() => expect((screen.getByRole("textbox") as HTMLTextAreaElement).value).toBe(" Fix typo "));
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(screen.getByRole("button", { name: "Push updates" })).toBeTruthy();
  });
});

describe("closing", () => {
  it("asks inline; an applied close marks the files and returns to the list", async () => {
    core.answer("list_publishable_ids", () => [prompt("review")]);
    core.answer("classify_dirty_ops", () => [{ artifact_id: prompt("review"), operation: "update", no_op: false }]);
    core.answer("pr_close", () => ({ status: "applied", operation: "close", branch: "b", pr_number: 7, url: null, files: [] }));
    const router = renderDetail();
    await heading();
    fireEvent.click(screen.getByRole("button", { name: "Close PR" }));
    expect(screen.getByRole("alert").textContent).toContain("Close PR #7?");
    fireEvent.click(screen.getByRole("button", { name: "I'm sure, close it" }));
    await waitFor(() => expect(router.state.location.pathname).toBe("/pr"));
    expect(core.calls("pr_close")[0].args).toEqual({ prNumber: 7 });
    expect(await screen.findByText("PR #7 closed")).toBeTruthy();
    expect(usePrRuntimeStore.getState().closedPrByArtifact[artifactKey(prompt("review"))]).toBe(7);
    expect(artifactKey(prompt("review")) in usePublishableStore.getState().publishable).toBe(true);
  });

  it("another review keeps the page and closes the confirmation", async () => {
    core.answer("pr_close", () => ({ status: "uncertain", operation: "close", branch: "b", pr_number: 7, url: null, files: [] }));
    const router = renderDetail();
    await heading();
    fireEvent.click(screen.getByRole("button", { name: "Close PR" }));
    fireEvent.click(screen.getByRole("button", { name: "I'm sure, close it" }));
    await waitFor(() => expect(screen.getByRole("button", { name: "Close PR" })).toBeTruthy());
    expect(router.state.location.pathname).toBe("/pr/7");
    expect(usePrRuntimeStore.getState().closedPrByArtifact).toEqual({});
  });
});
