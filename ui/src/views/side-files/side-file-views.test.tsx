// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import type { QueryClient } from "@tanstack/react-query";
import type { ReactNode } from "react";
import { queryKeys } from "../../query/keys";
import { fakeCore, type FakeCore } from "../../testing/fake-core";
import { mountSyncView, syncViewPage } from "../../testing/sync-view";
import { sizeWindowedLists } from "../../testing/windowed-sizes";
import { useWorkflowDenylistDialogStore, WorkflowDenylistDialog } from "./denylist";
import { OriginsEditorDialog, OriginsStrip } from "./origins";
import { WorkflowTypeSection } from "./workflow-type";

let core: FakeCore;
let client: QueryClient;
const clean = { divergent_from_main: false, operation: null, blocked_invalid: false, in_pr: null };

let unsize: () => void;

beforeEach(() => {
  // A list of blocked contexts is 224 px high and its rows 32 px, as their style makes them.
  unsize = sizeWindowedLists(224, 32);
  core = fakeCore();
  client = syncViewPage();
  core.answer("list_context_origins", () => []);
  core.answer("known_origin_urls", () => []);
  for (const name of ["categories_registry_status", "memory_meta_status", "workflow_denylist_status"]) core.answer(name, () => clean);
  core.answer("workflow_types_pr_status", () => []);
  core.answer("origins_pr_status", () => []);
  core.answer("integration_flags", () => ({ corvane_integration: true }));
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  unsize();
});

const mount = (children: ReactNode) => mountSyncView(client, children);
const file = (origin_urls: string[], extra: Record<string, unknown> = {}) => ({ origin_urls, exists: origin_urls.length > 0, parse_error: null, hash: "h1", ...extra });
const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;
const urlFields = () => screen.getAllByRole("combobox", { name: "Origin URL" }) as HTMLInputElement[];

describe("the origins strip", () => {
  it("masks passwords, shows three URLs with the rest counted, and the pending badge", async () => {
    core.answer("context_origins", () => file(["https://u:tok@git.example.test/x.git", "b", "c", "d", "e"]));
    core.answer("origins_pr_status", () => [{ context: "tools", relative_path: "contexts/tools/origins.yaml", ...clean, divergent_from_main: true }]);
    mount(<OriginsStrip context="tools" />);
    expect(await screen.findByText("https://u:***@git.example.test/x.git")).toBeTruthy();
    expect(document.body.textContent).not.toContain("tok");
    expect(screen.getByRole("button", { name: "+2 more" })).toBeTruthy();
    expect(await screen.findByText("pending publish")).toBeTruthy();
    expect(document.querySelector("[data-origins-strip]")).toBeTruthy();
  });

  it.each([
    ["no URL", file([], { exists: false }), /No origin URL registered yet.*"Register origin in the context" from the row's menu\./],
    ["a broken file", file([], { parse_error: "bad" }), /cannot be read, so nothing is auto-detected/],
  ])("explains %s", async (_name, answer, text) => {
    core.answer("context_origins", () => answer);
    mount(<OriginsStrip context="tools" />);
    expect(await screen.findByText(text)).toBeTruthy();
  });
});

describe("the origins dialog", () => {
  it("previews a URL 200 ms after it settles, once per URL", async () => {
    core.answer("context_origins", () => file([]));
    core.answer("normalize_origin_preview", (args) => ({ normalized: `key:${String(args.url)}`, had_credentials: String(args.url).includes("@") }));
    mount(<OriginsEditorDialog context="tools" onClose={vi.fn()} />);
    fireEvent.click(await screen.findByRole("button", { name: "Add URL" }));
    vi.useFakeTimers();
    fireEvent.change(urlFields()[0], { target: { value: "https://a" } });
    act(() => vi.advanceTimersByTime(100));
    fireEvent.change(urlFields()[0], { target: { value: " https://u@b " } });
    act(() => vi.advanceTimersByTime(199));
    expect(core.calls("normalize_origin_preview")).toHaveLength(0);
    act(() => vi.advanceTimersByTime(1));
    vi.useRealTimers();
    expect(await screen.findByText("key:https://u@b")).toBeTruthy();
    expect(screen.getByText(/Saving tries to remove credentials/)).toBeTruthy();
    fireEvent.change(urlFields()[0], { target: { value: "https://c" } });
    await screen.findByText("key:https://c");
    fireEvent.change(urlFields()[0], { target: { value: "https://u@b" } });
    await screen.findByText("key:https://u@b");
    expect(core.calls("normalize_origin_preview").map((call) => call.args.url)).toEqual(["https://u@b", "https://c"]);
  });

  it("blocks a duplicate, saves the trimmed list with the hash, and invalidates what depends on origins", async () => {
    core.answer("context_origins", () => file(["https://a"]));
    core.answer("normalize_origin_preview", () => ({ normalized: "k", had_credentials: false }));
    core.answer("save_context_origins", () => ({ status: "saved", hash: "h2" }));
    const invalidate = vi.spyOn(client, "invalidateQueries");
    const onClose = vi.fn();
    mount(<OriginsEditorDialog context="tools" onClose={onClose} />);
    await screen.findByDisplayValue("https://a");
    expect(button("Save").disabled).toBe(true);
    fireEvent.click(button("Add URL"));
    fireEvent.change(urlFields()[1], { target: { value: " https://a " } });
    expect(screen.getByText("The same URL is listed twice.")).toBeTruthy();
    expect(button("Save").disabled).toBe(true);
    fireEvent.change(urlFields()[1], { target: { value: " https://b " } });
    fireEvent.click(button("Add URL"));
    fireEvent.click(button("Save"));
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(core.calls("save_context_origins")[0].args).toEqual({ context: "tools", originUrls: ["https://a", "https://b"], expectedHash: "h1" });
    expect(await screen.findByText("Origins saved.")).toBeTruthy();
    const keys = invalidate.mock.calls.map(([filters]) => JSON.stringify(filters?.queryKey));
    expect(keys).toEqual(expect.arrayContaining(['["context-origins"]', '["pr","origins-status"]', '["unconfigured-targets"]']));
  });

  it.each([
    [{ status: "conflict", url: "https://a", owning_context: "web" }, "https://a is already registered by the web context."],
    [{ status: "invalid", errors: ["First.", "Second."] }, "Second."],
    [{ status: "repo_missing", message: "No repository." }, "No repository."],
  ])("shows %j inside the dialog", async (outcome, text) => {
    core.answer("context_origins", () => file(["https://a"], { parse_error: "broken" }));
    core.answer("normalize_origin_preview", () => ({ normalized: "k", had_credentials: false }));
    core.answer("save_context_origins", () => outcome);
    mount(<OriginsEditorDialog context="tools" onClose={vi.fn()} />);
    expect(await screen.findByText("The file on disk is broken (broken). Saving rewrites it from this list.")).toBeTruthy();
    fireEvent.click(button("Save"));
    expect(await screen.findByText(text)).toBeTruthy();
    fireEvent.change(urlFields()[0], { target: { value: "https://z" } });
    expect(screen.queryByText(text)).toBeNull();
  });

  it("offers Reload after a disk conflict, and asks before discarding edits", async () => {
    core.answer("context_origins", () => file(["https://a"]));
    core.answer("normalize_origin_preview", () => ({ normalized: "k", had_credentials: false }));
    core.answer("save_context_origins", () => ({ status: "disk_conflict" }));
    const onClose = vi.fn();
    mount(<OriginsEditorDialog context="tools" onClose={onClose} />);
    fireEvent.click(await screen.findByRole("button", { name: "Remove URL" }));
    expect(screen.getByText("No URLs yet. Add the repo's origin.")).toBeTruthy();
    fireEvent.click(button("Cancel"));
    const question = await screen.findByRole("alertdialog");
    fireEvent.click(within(question).getByRole("button", { name: "Keep editing" }));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(button("Save"));
    expect(await screen.findByText("The file changed on disk while you were editing.")).toBeTruthy();
    expect(button("Save").disabled).toBe(true);
    const invalidate = vi.spyOn(client, "invalidateQueries");
    fireEvent.click(button("Reload"));
    expect(invalidate).toHaveBeenCalledWith({ queryKey: queryKeys.contextOrigins("tools") });
    expect(onClose).toHaveBeenCalled();
  });
});

describe("the workflow-type section", () => {
  const status = (extra: Record<string, unknown>) => ({ exists: false, valid: false, id: null, path: "/d/contexts/tools/workflow-type.json", blocked_by_policy: false, ...extra });

  it("enables, then disables after its confirmation", async () => {
    let current = status({});
    core.answer("workflow_type_status", () => current);
    core.answer("scaffold_workflow_type", () => (current = status({ exists: true, valid: true, id: "tools" })));
    core.answer("disable_workflow_type", () => (current = status({})));
    mount(<WorkflowTypeSection context="tools" />);
    expect(await screen.findByText("Make this context a workflow type Corvane can offer.")).toBeTruthy();
    fireEvent.click(button("Enable"));
    expect(await screen.findByText("Workflow type enabled.")).toBeTruthy();
    expect(screen.getByText("tools")).toBeTruthy();
    expect(button("Open in file manager")).toBeTruthy();
    fireEvent.click(button("Disable"));
    const confirm = await screen.findByRole("alertdialog", { name: "Delete workflow-type.json?" });
    fireEvent.click(within(confirm).getByRole("button", { name: "Delete" }));
    expect(await screen.findByText("Workflow type disabled.")).toBeTruthy();
    await screen.findByRole("button", { name: "Enable" });
  });

  it.each([
    ["blocked and present", status({ exists: true, valid: true, id: "tools", blocked_by_policy: true }), "This context is on the blocked-contexts list. The publisher ignores its workflow-type.json.", ["Open in file manager", "Delete file"]],
    ["blocked and absent", status({ blocked_by_policy: true }), "This context is on the blocked-contexts list and cannot become a workflow type.", []],
    ["invalid", status({ exists: true }), "Edit the type here or from disk. Disable deletes its workflow-type.json.", ["Open in file manager", "Disable"]],
  ])("when %s shows its hint and buttons", async (_name, answer, hint, buttons) => {
    core.answer("workflow_type_status", () => answer);
    mount(<WorkflowTypeSection context="tools" />);
    expect(await screen.findByText(hint)).toBeTruthy();
    expect(screen.queryAllByRole("button").map((each) => each.textContent)).toEqual(buttons);
  });

  it("is hidden while the integration is off", async () => {
    core.answer("integration_flags", () => ({ corvane_integration: false }));
    core.answer("workflow_type_status", () => status({}));
    mount(<WorkflowTypeSection context="tools" />);
    await waitFor(() => expect(core.calls("integration_flags")).toHaveLength(1));
    expect(document.querySelector("[data-workflow-type-section]")).toBeNull();
  });
});

describe("the blocked contexts dialog", () => {
  beforeEach(() => {
    core.answer("list_named_contexts", () => ["tools", "web", "Bad_Slug"]);
    act(() => useWorkflowDenylistDialogStore.getState().show());
  });

  it("blocks an existing context with the last hash, refuses the reserved slug, pre-blocks a future one", async () => {
    let blocked = ["web"];
    core.answer("workflow_denylist", () => ({ blocked, exists: true, parse_error: null, hash: `h${blocked.length}` }));
    core.answer("save_workflow_denylist", (args) => {
      blocked = args.blocked as string[];
      return { status: "saved", hash: "x" };
    });
    mount(<WorkflowDenylistDialog />);
    fireEvent.click(await screen.findByRole("button", { name: "Block tools" }));
    await screen.findByRole("button", { name: "Unblock tools" });
    expect(core.calls("save_workflow_denylist")[0].args).toEqual({ blocked: ["web", "tools"], expectedHash: "h1" });
    expect(await screen.findByText("Every repo context is already on the list.")).toBeTruthy();
    const field = screen.getByRole("textbox", { name: "context-slug" });
    fireEvent.change(field, { target: { value: "global" } });
    fireEvent.submit(field.closest("form") as HTMLFormElement);
    expect(screen.getByText("The built-in global context can never host a workflow type.")).toBeTruthy();
    fireEvent.change(field, { target: { value: " later-ctx " } });
    expect(screen.queryByText(/can never host/)).toBeNull();
    fireEvent.submit(field.closest("form") as HTMLFormElement);
    await screen.findByRole("button", { name: "Unblock later-ctx" });
    expect((field as HTMLInputElement).value).toBe("");
  });

  it("toasts a disk conflict and reads the list again", async () => {
    core.answer("workflow_denylist", () => ({ blocked: [], exists: false, parse_error: null, hash: null }));
    core.answer("save_workflow_denylist", () => ({ status: "disk_conflict" }));
    mount(<WorkflowDenylistDialog />);
    expect(await screen.findByText("No blocked contexts yet.")).toBeTruthy();
    fireEvent.click(await screen.findByRole("button", { name: "Block web" }));
    expect(await screen.findByText("The denylist changed on disk. Try again.")).toBeTruthy();
    expect(core.calls("save_workflow_denylist")[0].args.expectedHash).toBeNull();
    await waitFor(() => expect(core.calls("workflow_denylist")).toHaveLength(2));
  });

  it("shows only the broken box for an unreadable file", async () => {
    core.answer("workflow_denylist", () => ({ blocked: [], exists: true, parse_error: "conflict markers at line 3", hash: "h" }));
    mount(<WorkflowDenylistDialog />);
    expect(await screen.findByText("conflict markers at line 3")).toBeTruthy();
    expect(screen.queryByRole("textbox")).toBeNull();
  });
});
