// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { QueryClientProvider, type QueryClient } from "@tanstack/react-query";
import { toast } from "sonner";
import { artifactKey } from "../../artifacts/artifact-key";
import type { ArtifactIdDto } from "../../bindings";
import { useLanguageStore } from "../../catalogue/language-store";
import { createQueryClient } from "../../query/client";
import { queryKeys } from "../../query/keys";
import { useComposerScopeStore } from "../../stores/composer-scope";
import { useDirtyStore } from "../../stores/dirty";
import { useForcedResolutionStore } from "../../stores/forced-resolution";
import { usePrRuntimeStore, usePublishableStore } from "../../stores/pr-runtime";
import { resetRepositorySession, useRepositorySessionStore } from "../../stores/repository-session";
import { renderRoutes } from "../../testing/canvas-route";
import { deferred, fakeCore, type FakeCore } from "../../testing/fake-core";
import { sizeWindowedLists } from "../../testing/windowed-sizes";
import { AttributionPanel } from "./attribution-panel";
import { PrComposerPage } from "./composer-page";

const docs = { kind: "named" as const, slug: "docs" };
const skillA: ArtifactIdDto = { kind: "skill", context: docs, slug: "alpha" };
const skillB: ArtifactIdDto = { kind: "skill", context: docs, slug: "beta" };
const prompt: ArtifactIdDto = { kind: "prompt", slug: "checklist" };
const NOT_DIVERGENT = { divergent_from_main: false, operation: null, blocked_invalid: false, in_pr: null };

let core: FakeCore;
let client: QueryClient;
let restoreSizes: () => void;

function answerComposer(ops: Record<string, { operation: "create" | "update" | "delete"; no_op?: boolean }> = {}) {
  core.answer("pr_list_renames", () => []);
  core.answer("classify_dirty_ops", (args) =>
    (args.artifactIds as ArtifactIdDto[]).map((id) => ({ artifact_id: id, operation: ops[artifactKey(id)]?.operation ?? "update", no_op: ops[artifactKey(id)]?.no_op ?? false })),
  );
  for (const name of ["categories_registry_status", "memory_meta_status", "workflow_denylist_status"]) core.answer(name, () => NOT_DIVERGENT);
  core.answer("workflow_types_pr_status", () => []);
  core.answer("origins_pr_status", () => []);
  core.answer("pr_behind_main", () => ({ file_count: 0, commit_count: 0 }));
  core.answer("load_upstream_file_by_path", () => ({ content: "old", sha: "s" }));
  core.answer("read_working_file_by_path", () => ({ content: "new" }));
  core.answer("skill_pr_files", () => []);
}

const renderComposer = () => renderRoutes(client, { "/pr/new": PrComposerPage, "/pr": () => <p>my prs</p> }, "/pr/new");

const publish = (...ids: ArtifactIdDto[]) =>
  usePublishableStore.setState({ publishable: Object.fromEntries(ids.map((id) => [artifactKey(id), { operation: "update" as const, renamed: false }])) });
const title = () => screen.getByRole("textbox", { name: "Title" }) as HTMLInputElement;
const checkbox = (name: RegExp) => screen.getByRole("checkbox", { name });

beforeEach(() => {
  core = fakeCore();
  client = createQueryClient();
  restoreSizes = sizeWindowedLists(600, 36);
  vi.spyOn(window, "scrollTo").mockImplementation(() => {});
  useLanguageStore.setState({ language: "en" });
  useDirtyStore.setState({ dirty: new Set() });
  usePublishableStore.setState({ publishable: {} });
  usePrRuntimeStore.getState().clear();
  useComposerScopeStore.getState().clear();
  useForcedResolutionStore.setState({ isInitialValidationComplete: true, blockedFiles: [] });
  resetRepositorySession();
  useRepositorySessionStore.setState({ originStatus: "github", patValid: true });
  answerComposer();
});
afterEach(() => {
  act(() => toast.dismiss());
  cleanup();
  restoreSizes();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("the composer", () => {
  it("defaults its title from the selection, reviews one card and creates one pull request with the selected files", async () => {
    publish(skillA, skillB, prompt);
    core.answer("pr_create", () => ({ kind: "created", prs: [{ number: 7 }] }));
    const router = renderComposer();
    await waitFor(() => expect(title().value).toBe("Update 3 files across 2 types"));
    expect(screen.getByText("3 of 3 selected")).toBeTruthy();
    fireEvent.click(checkbox(/prompt: checklist/));
    expect(title().value).toBe("[docs] Update 2 skills");
    expect(screen.getByText(/stays as a local change/)).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Next: review" }));
    const cards = screen.getAllByRole("region", { name: /^PR \d$/ });
    expect(cards).toHaveLength(1);
    const rows = within(cards[0]).getAllByRole("button", { expanded: true });
    expect(rows).toHaveLength(1);
    fireEvent.click(screen.getByRole("button", { name: "Create 1 PR" }));
    await waitFor(() => expect(router.state.location.pathname).toBe("/pr"));
    const [call] = core.calls("pr_create");
    expect(call.args.spec).toEqual({
      buckets: [
        {
          title: "[docs] Update 2 skills",
          description: "- Update skill: alpha\n- Update skill: beta",
          file_changes: [
            { artifact_id: skillA, operation: "update" },
            { artifact_id: skillB, operation: "update" },
          ],
          include_registry: false,
          include_memory_meta: false,
          include_workflow_types: [],
          include_workflow_denylist: false,
          include_origins: [],
        },
      ],
      hold_for_review: false,
    });
    expect(await screen.findByText("Created 1 PR.")).toBeTruthy();
    expect(screen.queryByText(/no longer differs from main/)).toBeNull();
    expect(usePrRuntimeStore.getState().fileStates[artifactKey(skillA)]?.pendingPr).toBe(7);
    expect(artifactKey(prompt) in usePublishableStore.getState().publishable).toBe(true);
    expect(usePrRuntimeStore.getState().createInFlight).toBe(false);
  });

  it("holds back while git could not list the workflow types, with the core's text, and Retry asks again", async () => {
    client.setDefaultOptions({ queries: { ...client.getDefaultOptions().queries, retry: false } });
    publish(prompt);
    let answer: () => unknown = () => Promise.reject("git ls-files --others exited exit code: 128");
    core.answer("workflow_types_pr_status", () => answer());
    renderComposer();
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toMatch(/could not verify the files for publication/);
    expect(alert.textContent).toContain("git ls-files --others exited exit code: 128");
    answer = () => [];
    fireEvent.click(within(alert).getByRole("button", { name: "Retry" }));
    await waitFor(() => expect(screen.queryByText(/git ls-files/)).toBeNull());
    expect(core.calls("workflow_types_pr_status").length).toBeGreaterThanOrEqual(2);
  });

  // The created event's refresh may drop the published rows before the answer arrives.
  it("tells nothing of the rows a create publishes when they leave before its answer", async () => {
    publish(prompt);
    const created = deferred();
    core.answer("pr_create", () => created.promise);
    const router = renderComposer();
    await waitFor(() => expect(title().value).not.toBe(""));
    fireEvent.click(screen.getByRole("button", { name: "Next: review" }));
    fireEvent.click(screen.getByRole("button", { name: "Create 1 PR" }));
    await waitFor(() => expect(core.calls("pr_create")).toHaveLength(1));
    act(() => usePublishableStore.getState().markUnpublishable(artifactKey(prompt)));
    await act(async () => void (await new Promise((resolve) => setTimeout(resolve, 20))));
    created.resolve({ kind: "created", prs: [{ number: 3 }] });
    await waitFor(() => expect(router.state.location.pathname).toBe("/pr"));
    expect(await screen.findByText("Created 1 PR.")).toBeTruthy();
    expect(screen.queryByText(/no longer differs from main/)).toBeNull();
  });

  it("a typed title stays as the selection changes", async () => {
    publish(skillA, prompt);
    renderComposer();
    await waitFor(() => expect(title().value).not.toBe(""));
    fireEvent.change(title(), { target: { value: "Mine" } });
    fireEvent.click(checkbox(/prompt: checklist/));
    expect(title().value).toBe("Mine");
  });

  it("one item has no checkbox and no Select all", async () => {
    publish(prompt);
    renderComposer();
    expect(await screen.findByText("prompt: checklist")).toBeTruthy();
    expect(screen.queryByRole("checkbox")).toBeNull();
    expect(screen.queryByRole("button", { name: "Select all" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Split into multiple PRs" })).toBeNull();
  });

  it("drops a no-op with one sticky toast per visit, none for a deletion, and tells the empty state", async () => {
    publish(skillA, prompt);
    answerComposer({ [artifactKey(skillA)]: { operation: "update", no_op: true }, [artifactKey(prompt)]: { operation: "delete", no_op: true } });
    renderComposer();
    expect(await screen.findByText("No actual changes vs main.")).toBeTruthy();
    expect(screen.getAllByText("skill: alpha has no actual changes vs main, so it was skipped.")).toHaveLength(1);
    expect(screen.queryByText(/prompt: checklist has no actual changes/)).toBeNull();
  });

  it("a vanished row is told and leaves the selection; the composer stays up", async () => {
    publish(skillA, prompt);
    renderComposer();
    await waitFor(() => expect(title().value).toBe("Update 2 files across 2 types"));
    act(() => usePublishableStore.getState().markUnpublishable(artifactKey(prompt)));
    await waitFor(() => expect(title().value).toBe("[docs] Update skill: alpha"));
    expect(await screen.findByText("prompt: checklist no longer differs from main, so it left the composer.")).toBeTruthy();
    act(() => usePublishableStore.getState().markUnpublishable(artifactKey(skillA)));
    await waitFor(() => expect(screen.getAllByText(/no longer differs from main/)).toHaveLength(2));
    expect(screen.getByRole("textbox", { name: "Title" })).toBeTruthy();
  });

  it("halves joined into a rename row later raise no toast", async () => {
    const old: ArtifactIdDto = { kind: "prompt", slug: "old" };
    const renamed: ArtifactIdDto = { kind: "prompt", slug: "new" };
    publish(old, renamed);
    answerComposer({ [artifactKey(old)]: { operation: "delete" }, [artifactKey(renamed)]: { operation: "create" } });
    renderComposer();
    await waitFor(() => expect(title().value).toBe("Create 1, Delete 1"));
    act(() => client.setQueryData(queryKeys.renames(), [{ oldId: old, newId: renamed }]));
    await waitFor(() => expect(title().value).toBe("Rename prompt: old → new"));
    expect(screen.queryByText(/no longer differs from main/)).toBeNull();
  });

  it("splits into two buckets and sends them in order with their own titles", async () => {
    publish(skillA, prompt);
    core.answer("pr_create", () => ({ kind: "created", prs: [{ number: 1 }, { number: 2 }] }));
    renderComposer();
    await waitFor(() => expect(title().value).not.toBe(""));
    fireEvent.click(screen.getByRole("button", { name: "Split into multiple PRs" }));
    fireEvent.click(screen.getByRole("button", { name: "+ Add PR" }));
    expect(screen.getByRole("button", { name: "Next: review" })).toHaveProperty("disabled", true);
    fireEvent.click(within(screen.getByRole("radiogroup", { name: "prompt: checklist" })).getByRole("radio", { name: "PR 2" }));
    fireEvent.click(screen.getByRole("button", { name: "Next: review" }));
    fireEvent.click(screen.getByRole("button", { name: "Create 2 PRs" }));
    await waitFor(() => expect(core.calls("pr_create")).toHaveLength(1));
    const spec = core.calls("pr_create")[0].args.spec as { buckets: { title: string }[] };
    expect(spec.buckets.map((bucket) => bucket.title)).toEqual(["[docs] Update skill: alpha", "Update prompt: checklist"]);
  });

  it("asks before dropping typed texts on cancel", async () => {
    publish(prompt);
    const router = renderComposer();
    await waitFor(() => expect(title().value).not.toBe(""));
    fireEvent.change(title(), { target: { value: "Mine" } });
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    fireEvent.click(screen.getByRole("button", { name: "Keep editing" }));
    expect(title().value).toBe("Mine");
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    fireEvent.click(screen.getByRole("button", { name: "I'm sure, discard it" }));
    await waitFor(() => expect(router.state.location.pathname).toBe("/pr"));
  });

  it("on Azure DevOps asks the create mode first: Cancel sends nothing, hold sends hold_for_review", async () => {
    useRepositorySessionStore.setState({ originStatus: "azure-devops" });
    publish(prompt);
    core.answer("pr_create", () => ({ kind: "already_running" }));
    renderComposer();
    await waitFor(() => expect(title().value).not.toBe(""));
    fireEvent.click(screen.getByRole("button", { name: "Next: review" }));
    fireEvent.click(screen.getByRole("button", { name: "Create 1 PR" }));
    const dialog = await screen.findByRole("dialog", { name: "How should these PRs complete?" });
    fireEvent.click(within(dialog).getByRole("button", { name: "Cancel" }));
    expect(core.calls("pr_create")).toHaveLength(0);
    fireEvent.click(screen.getByRole("button", { name: "Create 1 PR" }));
    fireEvent.click(await screen.findByRole("radio", { name: /Hold for review/ }));
    fireEvent.click(screen.getByRole("button", { name: "Create" }));
    await waitFor(() => expect(core.calls("pr_create")).toHaveLength(1));
    expect(core.calls("pr_create")[0].args.spec).toMatchObject({ hold_for_review: true });
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
  });

  it("clears the creating state when the call throws", async () => {
    publish(prompt);
    core.answer("pr_create", () => {
      throw new Error("boom");
    });
    renderComposer();
    await waitFor(() => expect(title().value).not.toBe(""));
    fireEvent.click(screen.getByRole("button", { name: "Next: review" }));
    fireEvent.click(screen.getByRole("button", { name: "Create 1 PR" }));
    expect(await screen.findByText(/We could not finish the operation/)).toBeTruthy();
    expect(usePrRuntimeStore.getState().createInFlight).toBe(false);
    expect(screen.getByRole("button", { name: "Create 1 PR" })).toHaveProperty("disabled", false);
  });

  it("the status line offers a retry when the classification fails, and publishing waits", async () => {
    publish(skillA, prompt);
    let fail = true;
    core.answer("classify_dirty_ops", (args) => {
      if (fail) throw "git failed";
      return (args.artifactIds as ArtifactIdDto[]).map((id) => ({ artifact_id: id, operation: "update", no_op: false }));
    });
    client.setDefaultOptions({ queries: { ...client.getDefaultOptions().queries, retry: false } });
    renderComposer();
    expect(await screen.findByText(/We could not verify the files for publication/)).toBeTruthy();
    expect(screen.getByRole("button", { name: "Next: review" })).toHaveProperty("disabled", true);
    fail = false;
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    await waitFor(() => expect(screen.getByRole("button", { name: "Next: review" })).toHaveProperty("disabled", false));
  });
});

describe("the gates", () => {
  it("a create in flight at opening comes before every other gate and lifts once it settles", async () => {
    publish(prompt);
    usePrRuntimeStore.setState({ createInFlight: true });
    useForcedResolutionStore.setState({ blockedFiles: [{ relative_path: "a" } as never] });
    renderComposer();
    expect(await screen.findByText("A PR is being created")).toBeTruthy();
    expect(screen.queryByText(/Resolve blocked files first/)).toBeNull();
    act(() => usePrRuntimeStore.getState().markCreateSettled());
    expect(await screen.findByText("Resolve blocked files first. See the panel on the right.")).toBeTruthy();
    expect(screen.queryByText("A PR is being created")).toBeNull();
  });

  it("behind main asks for the pull only while nothing blocks; a blocked spell hides the composition without losing it", async () => {
    publish(prompt);
    const behind = deferred<{ file_count: number; commit_count: number }>();
    core.answer("pr_behind_main", () => behind.promise);
    renderComposer();
    await waitFor(() => expect(title().value).not.toBe(""));
    fireEvent.change(title(), { target: { value: "Kept" } });
    act(() => useForcedResolutionStore.setState({ blockedFiles: [{ relative_path: "a" } as never] }));
    expect(screen.getByText("Resolve blocked files first. See the panel on the right.")).toBeTruthy();
    await act(async () => behind.resolve({ file_count: 2, commit_count: 1 }));
    expect(screen.queryByText("Pull main first.")).toBeNull();
    act(() => useForcedResolutionStore.setState({ blockedFiles: [] }));
    expect(await screen.findByText("Pull main first.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Review & pull main" }));
    expect(usePrRuntimeStore.getState().pullPreviewOpen).toBe(true);
    expect((screen.getByRole("textbox", { name: "Title", hidden: true }) as HTMLInputElement).value).toBe("Kept");
  });

  it("tells that every change is in an open pull request", async () => {
    publish(prompt);
    usePrRuntimeStore.setState({ fileStates: { [artifactKey(prompt)]: { pendingPr: 3, lastPushedSha: null, conflict: false } } });
    renderComposer();
    expect(await screen.findByText("All your changes are in open PRs.")).toBeTruthy();
  });
});

describe("the attribution panel", () => {
  const snapshot = { reconciled: true, choices: [{ relative_path: "prompts/a.md", revision: "r1", candidates: [{ pr_number: 4, title: "One", branch: "b4" }, { pr_number: 5, title: "Two", branch: "b5" }] }] };
  const renderPanel = () =>
    render(
      <QueryClientProvider client={client}>
        <AttributionPanel />
      </QueryClientProvider>,
    );

  it("is hidden while nothing is pending", async () => {
    core.answer("pr_attribution_choices", () => ({ reconciled: true, choices: [] }));
    const view = renderPanel();
    await waitFor(() => expect(core.calls("pr_attribution_choices")).toHaveLength(1));
    expect(view.container.textContent).toBe("");
  });

  it.each([
    ["changed", "The PR or its content changed. Refresh the PRs and review the choices again."],
    ["busy", "Another operation is using this repository. Try again when it finishes."],
    ["access_failed", "We could not verify the PR. Check your connection and repository access, then retry."],
    ["storage_failed", "We could not save this choice. Nothing was published. Retry after checking local storage."],
    ["session_changed", "The repository or account changed. Reopen this view in the current session."],
  ])("a %s answer shows its text, one action at a time", async (result, text) => {
    core.answer("pr_attribution_choices", () => snapshot);
    const answer = deferred<string>();
    core.answer("pr_select_attribution", () => answer.promise);
    renderPanel();
    fireEvent.click(await screen.findByRole("button", { name: "Track PR #4" }));
    expect(screen.getByRole("button", { name: "Track PR #5" })).toHaveProperty("disabled", true);
    fireEvent.click(screen.getByRole("button", { name: "Track PR #5" }));
    await act(async () => answer.resolve(result));
    expect(await screen.findByText(text)).toBeTruthy();
    expect(core.calls("pr_select_attribution")).toHaveLength(1);
  });

  it("drops an answer that comes after the panel closed", async () => {
    core.answer("pr_attribution_choices", () => snapshot);
    const answer = deferred<string>();
    core.answer("pr_select_attribution", () => answer.promise);
    const view = renderPanel();
    fireEvent.click(await screen.findByRole("button", { name: "Track PR #4" }));
    view.unmount();
    const errors = vi.spyOn(console, "error");
    await act(async () => answer.resolve("busy"));
    expect(errors).not.toHaveBeenCalled();
  });
});
