// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import type { QueryClient } from "@tanstack/react-query";
import type { AnyRouter } from "@tanstack/react-router";
import { toast } from "sonner";
import { artifactKey } from "../../../artifacts/artifact-key";
import type { ArtifactIdDto, ArtifactSummary, DiagnosticDto } from "../../../bindings";
import { navigationHandlers } from "../../../frame/navigation";
import { handleShortcut } from "../../../frame/shortcuts";
import { createQueryClient } from "../../../query/client";
import { useActiveEditorStore } from "../../../stores/active-editor";
import { useDirtyStore } from "../../../stores/dirty";
import { useDraftStore } from "../../../stores/drafts";
import { usePrRuntimeStore } from "../../../stores/pr-runtime";
import { useUndoStore } from "../../../stores/undo";
import { renderCanvasRoute, resetCanvasStores } from "../../../testing/canvas-route";
import { fakeCore, type FakeCore } from "../../../testing/fake-core";

// Each block frame calls useDraggable once per draw: the ids it was called with are the
// frames drawn.
const drags = vi.hoisted(() => ({ draggables: [] as string[], targets: [] as string[] }));
vi.mock("@dnd-kit/core", async (importOriginal) =>
  (await import("../../../testing/counted-drag")).countedDragLibrary(await importOriginal(), drags),
);
const drawnFrames = drags.draggables;

const prompt: ArtifactIdDto = { kind: "prompt", slug: "review" };
const team: ArtifactIdDto = { kind: "context", slug: "team" };
const rules: ArtifactIdDto = { kind: "content", slug: "rules" };
const key = artifactKey(prompt);
const summaryOf = (id: ArtifactIdDto, slug: string) =>
  ({ id, kind: id.kind, slug, title: slug, description: "", tags: [], category: null, context_tag: null, parse_error: null }) as unknown as ArtifactSummary;
const block = (text: string, linked = false) => `<!-- block: rich_text${linked ? " linked_to_prev=true" : ""} -->\n${text}\n<!-- /block -->`;
const PROMPT = `---\nslug: review\ntitle: Review\ndescription: Reviews\ncontext: team\n---\n\n${block("Hello {{context.company}}")}\n\n<!-- block: content_ref slug=rules -->\n\n${block("Bye")}\n`;

let core: FakeCore;
let client: QueryClient;
let files: Map<string, string>;
let diagnostics: DiagnosticDto[];

beforeEach(() => {
  core = fakeCore();
  vi.spyOn(window, "scrollTo").mockImplementation(() => {});
  client = createQueryClient();
  resetCanvasStores();
  useUndoStore.setState({ past: [], future: [], onExecuted: null });
  usePrRuntimeStore.setState({ fileStates: {}, myPrs: null });
  diagnostics = [];
  files = new Map([
    [artifactKey(team), "slug: team\nvalues:\n- key: company\n  type: scalar\n  value: Acme\n- key: company\n  type: scalar\n  value: Later\n"],
    [artifactKey(rules), "---\nslug: rules\ntitle: Rules\ndescription: House rules\n---\n<style>\nBe brief.\n</style>\n"],
  ]);
  core.answer("list", () => [summaryOf(prompt, "review"), summaryOf(team, "team"), summaryOf(rules, "rules")]);
  core.answer("load", (args) => ({ text: files.get(artifactKey(args.id as ArtifactIdDto)), mtimeMs: 10 }));
  core.answer("render_prompt", (args) => ({ text: String(args.text).includes("Bye") ? "Hello Acme\n\nBye" : "Hello Acme", spans: [], diagnostics }));
  core.answer("save", (args) => ({ status: "saved", mtime_ms: 11, text: args.text }));
  core.answer("git_probe", () => null);
  core.answer("pr_list_divergent_invalid_files", () => []);
  core.answer("list_publishable_ids", () => []);
  core.answer("categories_registry", () => ({ entries: [], exists: false, parse_error: null, hash: null }));
  core.answer("referrers", () => []);
  core.answer("content_segments", () => []);
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function openPrompt(text = PROMPT) {
  files.set(key, text);
  return renderCanvasRoute(client, key);
}

const areas = () => screen.findAllByRole<HTMLTextAreaElement>("textbox", { name: "" });
const texts = async () => (await screen.findAllByPlaceholderText<HTMLTextAreaElement>(/^Write markdown/)).map((area) => area.value);
const button = (name: string) => screen.getByRole<HTMLButtonElement>("button", { name });
const savedText = () => core.calls("save").at(-1)?.args.text as string | undefined;
const pressCtrl = (key: string, router: AnyRouter, shift = false) =>
  act(() => handleShortcut(new KeyboardEvent("keydown", { key, ctrlKey: true, shiftKey: shift, cancelable: true }), router));

describe("the prompt editor", () => {
  it("opens as blocks, deletes one, undoes it with a notice and keeps typing done since", async () => {
    const router = openPrompt();
    expect(await texts()).toEqual(["Hello {{context.company}}", "Bye"]);
    expect(useDirtyStore.getState().isDirty(key)).toBe(false);
    // A prompt's blocks are never optional nor hidden by a rule.
    expect(screen.queryByRole("button", { name: "Block options" })).toBeNull();
    const message = vi.spyOn(toast, "message");
    fireEvent.click(button("Delete block 3"));
    expect(await texts()).toEqual(["Hello {{context.company}}"]);
    fireEvent.change((await areas())[0], { target: { value: "Hello there" } });
    expect(button("Undo").disabled).toBe(false);
    pressCtrl("z", router);
    expect(await texts()).toEqual(["Hello there", "Bye"]);
    expect(message).toHaveBeenCalledWith("Undone: block deletion", { duration: 2_600 });
    pressCtrl("y", router);
    expect(await texts()).toEqual(["Hello there"]);
    expect(message).toHaveBeenCalledWith("Redone: block deletion", { duration: 2_600 });
  });

  it("saves the exact marker form and clears the history", async () => {
    openPrompt();
    await texts();
    fireEvent.click(button("Delete block 1"));
    await waitFor(() => expect(button("Save").disabled).toBe(false));
    fireEvent.click(button("Save"));
    await waitFor(() => expect(savedText()).toBe("---\nslug: review\ntitle: Review\ndescription: Reviews\ncontext: team\n---\n\n<!-- block: content_ref slug=rules -->\n\n" + block("Bye") + "\n"));
    await waitFor(() => expect(button("Undo").disabled).toBe(true));
    expect(useUndoStore.getState().past).toHaveLength(0);
  });

  it("waits at Save for the core's reading of the text, and refuses a text the core refuses where the page reads it", async () => {
    const pending: (() => void)[] = [];
    core.answer("read_front_matter", (args) =>
      new Promise((resolve) => pending.push(() => resolve({ found: true, keys: [], refusal: String(args.text).includes("Bye") ? null : { message: "invalid value", line: 3, key: "title" }, rewrite: null }))),
    );
    openPrompt();
    await texts();
    fireEvent.click(button("Delete block 3"));
    const error = vi.spyOn(toast, "error");
    // Ctrl+S's way, the frame's save.
    const saved = useActiveEditorStore.getState().requestSave?.();
    await waitFor(() => expect(core.calls("read_front_matter").some((call) => !String(call.args.text).includes("Bye"))).toBe(true));
    expect(core.calls("save")).toHaveLength(0);
    await act(async () => {
      pending.splice(0).forEach((answer) => answer());
      await saved;
    });
    expect(error).toHaveBeenCalledWith("Resolve 1 validation error before saving.", expect.anything());
    expect(core.calls("save")).toHaveLength(0);
  });

  it("opens a differing slug dirty with the slug corrected", async () => {
    openPrompt(PROMPT.replace("slug: review", "slug: other"));
    await texts();
    await waitFor(() => expect(useDirtyStore.getState().isDirty(key)).toBe(true));
    expect(useDraftStore.getState().get(key)).toContain("slug: review\n");
  });

  it("answers the active block against a fresh parse of the loaded text", async () => {
    openPrompt();
    const [first] = await areas();
    fireEvent.focus(first);
    expect(useActiveEditorStore.getState().getCurrentSection?.()).toBeNull();
    fireEvent.change(first, { target: { value: "Changed" } });
    expect(useActiveEditorStore.getState().getCurrentSection?.()).toEqual({
      index: 0,
      originalText: block("Hello {{context.company}}"),
      modifiedText: block("Changed"),
    });
  });

  it("adds render cycles to the errors, the body badge and the save refusal", async () => {
    diagnostics = [
      { kind: "embedding_cycle", severity: "error", slug: null, input: null, key: null, found: null, limit: null, cycle_path: ["review", "other", "review"], block_index: 1 },
      { kind: "unresolved_context_key", severity: "warning", slug: null, input: null, key: "x", found: null, limit: null, cycle_path: null, block_index: 0 },
    ];
    openPrompt();
    await texts();
    const body = await screen.findByRole("region", { name: "Body" });
    await waitFor(() => expect(within(body).getByText("1").closest(".vlx-zone-badge")).toBeTruthy());
    const error = vi.spyOn(toast, "error");
    await act(async () => void (await useActiveEditorStore.getState().requestSave?.({ force: true })));
    expect(error).toHaveBeenCalledWith("Resolve 1 validation error before saving.", expect.anything());
    expect(core.calls("save")).toHaveLength(0);
  });

  it("Discard edits brings the loaded blocks back and clears the history", async () => {
    diagnostics = [{ kind: "depth_exceeded", severity: "error", slug: null, input: null, key: null, found: null, limit: 16, cycle_path: null, block_index: null }];
    openPrompt();
    await texts();
    fireEvent.click(button("Delete block 1"));
    expect(await texts()).toEqual(["Bye"]);
    const error = vi.spyOn(toast, "error");
    // Dirty, and refused once the new text's render has answered.
    await waitFor(() => expect(button("Save").disabled).toBe(true));
    await act(async () => void (await useActiveEditorStore.getState().requestSave?.()));
    const options = error.mock.calls.at(-1)?.[1] as unknown as { action: { onClick(): void } };
    act(() => options.action.onClick());
    expect(await texts()).toEqual(["Hello {{context.company}}", "Bye"]);
    expect(useUndoStore.getState().past).toHaveLength(0);
    expect(useDirtyStore.getState().isDirty(key)).toBe(false);
  });

  it("uses the first of a repeated context key", async () => {
    openPrompt();
    await texts();
    // The inline panel resolves the key as the render would.
    const expand = () => screen.getAllByRole<HTMLButtonElement>("button", { name: "Expand" })[0];
    await waitFor(() => expect(screen.getAllByRole<HTMLButtonElement>("button", { name: "Detach" })[0].disabled).toBe(false));
    fireEvent.click(expand());
    expect(document.querySelector(".vlx-inline-text")?.textContent).toBe("Hello Acme");
  });

  it("badges the field errors and shows a context tag naming no context in its metadata", async () => {
    openPrompt(PROMPT.replace("context: team", "context: ghost").replace("title: Review\n", ""));
    await texts();
    // The badge counts the field errors: the missing title.
    await waitFor(() => expect(button("Metadata").textContent).toBe("1"));
    fireEvent.click(button("Metadata"));
    const dialog = await screen.findByRole("dialog", { name: "Prompt metadata" });
    within(dialog).getByText("That context does not exist. Pick a valid one or clear it.");
    await within(dialog).findByText("Not referenced by any artifact yet.");
  });

  it("edits a list written at the context tag as a list through the core's writer: a pick adds to it, and the one left is the tag", async () => {
    openPrompt(PROMPT.replace("context: team", "context: [team, ghost]"));
    await texts();
    fireEvent.click(button("Metadata"));
    const dialog = await screen.findByRole("dialog", { name: "Prompt metadata" });
    const list = within(dialog).getByRole("group", { name: "context" });
    const edits = () => core.calls("patch_front_matter").at(-1)?.args.edits;
    const draft = () => useDraftStore.getState().get(key) ?? "";
    fireEvent.click(within(list).getByRole("button", { name: "Add a context" }));
    fireEvent.click(await screen.findByRole("option", { name: "global" }));
    await waitFor(() => expect(draft()).toContain("context: [team, ghost, global]\n"));
    expect(edits()).toEqual([{ key: "context", text: null, items: ["team", "ghost", "global"], yaml: null, json: null, json_base: null }]);
    fireEvent.click(within(list).getByRole("button", { name: "Remove ghost" }));
    await waitFor(() => expect(draft()).toContain("context: [team, global]\n"));
    fireEvent.click(within(list).getByRole("button", { name: "Remove global" }));
    await waitFor(() => expect(draft()).toContain("context: team\n"));
    expect(edits()).toEqual([{ key: "context", text: "team", items: null, yaml: null, json: null, json_base: null }]);
    // The list form stays while the dialog is open.
    within(list).getByText("team");
  });

  it("is read-only under a pull request's lock: no save, undo, redo, zone action or field, and Ctrl+S writes nothing", async () => {
    usePrRuntimeStore.setState({
      fileStates: { [key]: { pendingPr: 3, lastPushedSha: null, conflict: false } },
      myPrs: [{ number: 3, state: "merged_pending_pull", created_at: "2026-01-01T00:00:00Z" } as never],
    });
    useDraftStore.getState().set(key, PROMPT.replace("Bye", "Bye now"));
    const router = openPrompt();
    await texts();
    useUndoStore.getState().record({ label: "x", undo: () => {}, redo: () => {} });
    useUndoStore.setState({ future: [{ label: "y", undo: () => {}, redo: () => {}, at: 0 }] });
    for (const name of ["Save", "Undo", "Redo", "At start", "At end"]) await waitFor(() => expect(button(name).disabled).toBe(true));
    expect(screen.queryByRole("button", { name: /^Delete block/ })).toBeNull();
    fireEvent.click(button("Metadata"));
    const dialog = await screen.findByRole("dialog");
    expect(within(dialog).getByRole<HTMLInputElement>("textbox", { name: "Title" }).disabled).toBe(true);
    fireEvent.keyDown(document.body, { key: "Escape" });
    pressCtrl("s", router);
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(core.calls("save")).toHaveLength(0);
  });

  it("draws a long body whole in slices, and a keystroke redraws the block typed into and no other", async () => {
    const body = Array.from({ length: 60 }, (_, index) => block(`Block ${index} {{context.company}}`, index % 4 === 1)).join("\n\n");
    const router = openPrompt(`---\nslug: review\ntitle: Review\ndescription: Reviews\ncontext: team\n---\n\n${body}\n`);
    await waitFor(() => expect(screen.getAllByPlaceholderText(/^Write markdown/)).toHaveLength(60));
    await waitFor(() => expect(core.calls("render_prompt").length).toBeGreaterThan(0));
    const area = screen.getAllByPlaceholderText<HTMLTextAreaElement>(/^Write markdown/)[41];
    const frame = `block-${area.closest("[data-block-id]")?.getAttribute("data-block-id")}`;
    drawnFrames.length = 0;
    fireEvent.change(area, { target: { value: "Block 41 {{context.company}}!" } });
    fireEvent.change(area, { target: { value: "Block 41 {{context.company}}!!" } });
    // The render of the typed text comes after a pause and redraws no frame either.
    await waitFor(() => expect(core.calls("render_prompt").at(-1)?.args.text).toContain("Block 41 {{context.company}}!!"));
    expect(drawnFrames.length).toBeGreaterThan(0);
    expect(new Set(drawnFrames)).toEqual(new Set([frame]));
    pressCtrl("s", router);
    await waitFor(() => expect(savedText()).toContain("Block 41 {{context.company}}!!\n<!-- /block -->"));
  });

  it("counts a keystroke dirty at once and keeps it as the draft when the editor closes before the pause", async () => {
    openPrompt();
    const [area] = await areas();
    fireEvent.change(area, { target: { value: "Hello {{context.company}} and more" } });
    expect(useDirtyStore.getState().isDirty(key)).toBe(true);
    expect(button("Save").disabled).toBe(false);
    cleanup();
    expect(useDraftStore.getState().get(key)).toContain("Hello {{context.company}} and more\n<!-- /block -->");
  });

  it("drops a keystroke still held when the close question discards the edits", async () => {
    const router = openPrompt();
    const [area] = await areas();
    fireEvent.change(area, { target: { value: "Hello {{context.company}} and less" } });
    act(() => navigationHandlers(router).discardCurrent());
    cleanup();
    expect(useDraftStore.getState().get(key)).toBeNull();
    expect(useDirtyStore.getState().isDirty(key)).toBe(false);
  });
});
