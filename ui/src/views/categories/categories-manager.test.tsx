// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import type { QueryClient } from "@tanstack/react-query";
import { artifactKey } from "../../artifacts/artifact-key";
import type { ArtifactIdDto, CategoryEntryDto } from "../../bindings";
import { useProblemRegister } from "../../ipc/error-report";
import { useCategoriesManagerStore } from "../../stores/categories-manager";
import { useDirtyStore } from "../../stores/dirty";
import { fakeCore, type FakeCore } from "../../testing/fake-core";
import { summary } from "../../testing/summaries";
import { mountSyncView, syncViewPage } from "../../testing/sync-view";
import { CategoriesManager } from "./categories-manager";

let core: FakeCore;
let client: QueryClient;
let registry: { entries: CategoryEntryDto[]; exists: boolean; parse_error: string | null; hash: string | null };

const review: CategoryEntryDto = { kind: "prompt", key: "review", label: "Review", description: "", draft: false };
const flowEntry: CategoryEntryDto = { kind: "flow", key: "ops", label: "Ops", description: "", draft: false };
const prompt = (slug: string): ArtifactIdDto => ({ kind: "prompt", slug });

beforeEach(() => {
  core = fakeCore();
  client = syncViewPage();
  registry = { entries: [flowEntry, review], exists: true, parse_error: null, hash: "h1" };
  useDirtyStore.setState({ dirty: new Set() });
  core.answer("categories_registry", () => registry);
  core.answer("categories_registry_status", () => ({ divergent_from_main: false, operation: null, blocked_invalid: false, in_pr: null }));
  core.answer("list", () => [summary(prompt("a"), { category: "review" }), summary(prompt("b"), { category: "review" }), summary({ kind: "flow", slug: "f" }, { category: "review" })]);
  core.answer("save_categories_registry", (args) => {
    registry = { ...registry, entries: args.entries as CategoryEntryDto[], hash: "h2" };
    return { status: "saved", hash: "h2" };
  });
  core.answer("git_probe", () => null);
  core.answer("list_publishable_ids", () => []);
  core.answer("pr_list_divergent_invalid_files", () => []);
  core.answer("load", () => ({ text: "---\ntitle: T\ncategory: review\n---\n", mtimeMs: 1 }));
  core.answer("save", () => ({ status: "saved", mtime_ms: 2, warnings: [] }));
});
afterEach(() => {
  cleanup();
  act(() => useCategoriesManagerStore.getState().close());
});

function openManager() {
  mountSyncView(client, <CategoriesManager />);
  act(() => useCategoriesManagerStore.getState().open("prompt"));
}
const dialog = () => screen.getByRole("dialog");
const savedEntries = () => core.calls("save_categories_registry").map((call) => call.args);

describe("the categories manager", () => {
  it("lists the kind's categories with their usage and creates one whose key follows the name", async () => {
    openManager();
    await screen.findByText("Review");
    expect(within(dialog()).getByText("2 artifacts")).toBeTruthy();
    expect(screen.queryByText("Ops")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Create category" }));
    fireEvent.change(screen.getByLabelText("Name"), { target: { value: "Code review" } });
    expect(screen.getByText("Key: code-review")).toBeTruthy();
    fireEvent.click(within(dialog()).getAllByRole("button", { name: "Create category" }).at(-1)!);
    await waitFor(() => expect(savedEntries()).toHaveLength(1));
    expect(savedEntries()[0]).toEqual({
      entries: [flowEntry, review, { kind: "prompt", key: "code-review", label: "Code review", description: "", draft: false }],
      expectedHash: "h1",
    });
    await screen.findByText("code-review");
  });

  it("edits the name and keeps the key", async () => {
    openManager();
    fireEvent.click(await screen.findByRole("button", { name: "Edit Review" }));
    fireEvent.change(screen.getByLabelText("Name"), { target: { value: "Peer feedback" } });
    expect(screen.getByText("Key: review")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(savedEntries()).toHaveLength(1));
    expect(savedEntries()[0].entries).toEqual([flowEntry, { ...review, label: "Peer feedback" }]);
  });

  it("keeps the form with what was typed when the registry changed on disk", async () => {
    core.answer("save_categories_registry", () => ({ status: "disk_conflict", message: "changed" }));
    openManager();
    fireEvent.click(await screen.findByRole("button", { name: "Create category" }));
    fireEvent.change(screen.getByLabelText("Name"), { target: { value: "Code review" } });
    fireEvent.click(within(dialog()).getAllByRole("button", { name: "Create category" }).at(-1)!);
    await screen.findByText("The categories registry changed on disk. Try again.");
    expect((screen.getByLabelText("Name") as HTMLInputElement).value).toBe("Code review");
  });

  it("deletes a category used by two prompts, one unsaved: one updated, one skipped, the entry gone", async () => {
    useDirtyStore.getState().markDirty(artifactKey(prompt("b")));
    openManager();
    fireEvent.click(await screen.findByRole("button", { name: "Delete Review" }));
    const question = await screen.findByRole("alertdialog");
    expect(within(question).getByText("2 artifacts use this category. Choose what happens to them:")).toBeTruthy();
    expect(within(question).getByRole("radio", { name: "Remove the category from 2 artifacts" }).getAttribute("aria-checked")).toBe("true");
    fireEvent.click(within(question).getByRole("button", { name: "Delete category" }));
    await within(question).findByText("Updated: 1 · Skipped: 1");
    expect(within(question).getByText(/Skipped artifacts keep the key/)).toBeTruthy();
    expect(core.calls("save").map((call) => call.args.id)).toEqual([prompt("a")]);
    expect(core.calls("save")[0].args.text).toBe("---\ntitle: T\n---\n");
    expect(savedEntries()[0]).toEqual({ entries: [flowEntry], expectedHash: "h1" });
    fireEvent.click(within(question).getByRole("button", { name: "Close" }));
    await waitFor(() => expect(screen.queryByText("Review")).toBeNull());
  });

  it("reassigns to another category of the kind", async () => {
    registry.entries = [review, { ...review, key: "other", label: "Other" }];
    openManager();
    fireEvent.click(await screen.findByRole("button", { name: "Delete Review" }));
    const question = await screen.findByRole("alertdialog");
    fireEvent.click(within(question).getByRole("radio", { name: 'Reassign to "Other"' }));
    fireEvent.click(within(question).getByRole("button", { name: "Delete category" }));
    await within(question).findByText("Updated: 2 · Skipped: 0");
    expect(core.calls("save").map((call) => call.args.text)).toEqual(["---\ntitle: T\ncategory: other\n---\n", "---\ntitle: T\ncategory: other\n---\n"]);
  });

  it("keeps the registry when the data folder went missing during the update", async () => {
    core.answer("save", () => ({ status: "repo_missing", message: "The data folder is gone" }));
    openManager();
    fireEvent.click(await screen.findByRole("button", { name: "Delete Review" }));
    const question = await screen.findByRole("alertdialog");
    fireEvent.click(within(question).getByRole("button", { name: "Delete category" }));
    expect((await within(question).findByRole("alert")).textContent).toBe("The data folder is gone");
    expect(savedEntries()).toEqual([]);
    await waitFor(() =>
      expect(useProblemRegister.getState().entries.map((entry) => entry.report.message)).toContain("The data folder is gone"),
    );
  });

  it("over a broken registry shows its message and offers no change", async () => {
    registry = { entries: [], exists: true, parse_error: "conflict markers", hash: "h1" };
    openManager();
    await screen.findByText(/categories.yaml is broken/);
    expect(screen.queryByRole("button", { name: "Create category" })).toBeNull();
    expect(screen.queryByText("No categories yet.")).toBeNull();
    expect(useProblemRegister.getState().entries.map((entry) => entry.report.details)).toContain("conflict markers");
  });
});
