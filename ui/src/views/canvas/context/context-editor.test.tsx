// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import type { QueryClient } from "@tanstack/react-query";
import { parse } from "yaml";
import { artifactKey } from "../../../artifacts/artifact-key";
import type { ArtifactIdDto, FrontMatterEditDto } from "../../../bindings";
import { createQueryClient } from "../../../query/client";
import { handleShortcut } from "../../../frame/shortcuts";
import { useActiveEditorStore } from "../../../stores/active-editor";
import { useDirtyStore } from "../../../stores/dirty";
import { useDraftStore } from "../../../stores/drafts";
import { renderCanvasRoute, renderRoutes, resetCanvasStores } from "../../../testing/canvas-route";
import { fakeCore, type FakeCore } from "../../../testing/fake-core";
import { bracketedKeyReading, standInFrontMatterWrite } from "../../../testing/front-matter-writer";
import { type HeldSlices, holdSlices, releaseSlices } from "../../../testing/held-slices";
import { summary } from "../../../testing/summaries";
import { sizeWindowedLists } from "../../../testing/windowed-sizes";
import { queryKeys } from "../../../query/keys";
import { ContextEditModal } from "./context-edit-modal";
import type { ContextRequest } from "./context-protocol";

// Each value row reads its props once per draw: the rows' ids read are the rows drawn;
// useDroppable's ids are the drop targets drawn.
const drawnRows = vi.hoisted(() => [] as string[]);
const drags = vi.hoisted(() => ({ draggables: [] as string[], targets: [] as string[] }));
vi.mock("@dnd-kit/core", async (importOriginal) =>
  (await import("../../../testing/counted-drag")).countedDragLibrary(await importOriginal(), drags),
);
const drawnTargets = drags.targets;
// useDraggable's ids, once per draw of a draggable.
const drawnDraggables = drags.draggables;
vi.mock("../../../components/ui/keyed-props", async (importOriginal) => {
  const real = await importOriginal<typeof import("../../../components/ui/keyed-props")>();
  return {
    ...real,
    useItemProps: (...args: Parameters<typeof real.useItemProps>) => {
      const props = real.useItemProps(...args);
      if (props && "row" in props) drawnRows.push(`value-${args[1]}`);
      return props;
    },
  };
});

// A worker on this thread for the long contexts: the real reply, each way through a
// structured clone as a real worker's messages go, a task later; or a failed reply.
const ThreadWorker = vi.hoisted(() => {
  class ThreadWorker {
    static texts: string[] = [];
    static failing = false;
    onmessage: ((event: MessageEvent) => void) | null = null;
    onerror: ((event: Event) => void) | null = null;
    postMessage(request: ContextRequest): void {
      ThreadWorker.texts.push(request.text);
      setTimeout(async () => {
        const { replyTo } = await import("./context-protocol");
        const reply = ThreadWorker.failing ? { ok: false, id: request.id, error: "broken" } : replyTo(structuredClone(request));
        this.onmessage?.(new MessageEvent("message", { data: structuredClone(reply) }));
      }, 0);
    }
    terminate(): void {}
  }
  vi.stubGlobal("Worker", ThreadWorker);
  return ThreadWorker;
});

const team: ArtifactIdDto = { kind: "context", slug: "team" };
const key = artifactKey(team);
const TEAM = "slug: team\ntitle: Team\ndescription: The team\n# kept\nvalues:\n  - key: zones\n    type: list\n    value: [a, b]\n";

let core: FakeCore;
let client: QueryClient;
let text: string;

beforeEach(() => {
  core = fakeCore();
  vi.spyOn(window, "scrollTo").mockImplementation(() => {});
  sizeWindowedLists(400, 34);
  client = createQueryClient();
  resetCanvasStores();
  text = TEAM;
  ThreadWorker.texts = [];
  ThreadWorker.failing = false;
  core.answer("list", () => [summary(team, { title: "Team" })]);
  core.answer("load", () => ({ text, mtimeMs: 10 }));
  core.answer("context_key_usage", () => []);
  core.answer("list_targets", () => []);
  core.answer("context_origins", () => ({ origin_urls: [], exists: false, parse_error: null, hash: null }));
  core.answer("list_context_origins", () => []);
  core.answer("integration_flags", () => ({ corvane_integration: false }));
  core.answer("save", (args) => ({ status: "saved", mtime_ms: 11, text: args.text }));
  core.answer("git_probe", () => null);
  core.answer("pr_list_divergent_invalid_files", () => []);
  core.answer("list_publishable_ids", () => []);
  core.answer("referrers", () => []);
  core.answer("categories_registry", () => ({ entries: [], exists: false, parse_error: null, hash: null }));
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const rowIds = () => [...document.querySelectorAll("[data-value-row-id]")].map((row) => row.getAttribute("data-value-row-id"));
const button = (name: string) => screen.getByRole<HTMLButtonElement>("button", { name });

describe("the context editor", () => {
  it("adds a row with its key focused, undoes it, and gives a later row a fresh id", async () => {
    renderCanvasRoute(client, key);
    await screen.findByDisplayValue("a");
    expect(useDirtyStore.getState().isDirty(key)).toBe(false);
    fireEvent.click(button("At end"));
    expect(rowIds()).toEqual(["0", "1"]);
    const added = screen.getAllByPlaceholderText("key")[1];
    expect(document.activeElement).toBe(added);
    expect(useDirtyStore.getState().isDirty(key)).toBe(true);
    // Typing a key is no entry of the history: one undo takes the row away.
    fireEvent.change(added, { target: { value: "region" } });
    fireEvent.click(button("Undo"));
    expect(rowIds()).toEqual(["0"]);
    // Back to the rows opened: the text opened, once the core's answer to the addition is in.
    await waitFor(() => expect(useDirtyStore.getState().isDirty(key)).toBe(false));
    fireEvent.click(button("At end"));
    expect(rowIds()).toEqual(["0", "2"]);
  });

  it("takes its text from the core: a value and a title edited send those two keys alone, and a save writes the answer", async () => {
    const sent: string[][] = [];
    core.answer("patch_front_matter", (args) => {
      sent.push((args.edits as FrontMatterEditDto[]).map((edit) => edit.key));
      return { ...standInFrontMatterWrite(args), text: `${standInFrontMatterWrite(args).text.replace(/# by the core\n/g, "")}# by the core\n` };
    });
    const router = renderCanvasRoute(client, key);
    fireEvent.change(await screen.findByDisplayValue("a"), { target: { value: "c" } });
    fireEvent.click(button("Metadata"));
    const dialog = await screen.findByRole("dialog", { name: "Context metadata" });
    fireEvent.change(within(dialog).getByRole("textbox", { name: "Title" }), { target: { value: "Crew" } });
    act(() => handleShortcut(new KeyboardEvent("keydown", { key: "s", ctrlKey: true, cancelable: true }), router));
    await waitFor(() => expect(core.calls("save")).toHaveLength(1));
    expect(sent.flat().sort()).toEqual(["title", "values"]);
    const saved = String(core.calls("save")[0].args.text);
    // The comment and the keys not edited as the file has them.
    expect(saved).toMatch(/^slug: team\ntitle: Crew\ndescription: The team\n# kept\nvalues:\n/);
    expect(parse(saved).values).toEqual([{ key: "zones", type: "list", value: ["c", "b"] }]);
    expect(saved.endsWith("# by the core\n")).toBe(true);
  });

  it("opens a file without its slug dirty", async () => {
    text = "title: Team\ndescription: d\nvalues: []\n";
    renderCanvasRoute(client, key);
    await screen.findByText("No values yet.");
    await waitFor(() => expect(useDirtyStore.getState().isDirty(key)).toBe(true));
  });

  it("drops a conversion answer for a value changed since it was asked", async () => {
    let answer: (value: unknown) => void = () => {};
    core.answer("convert_context_value", () => new Promise((resolve) => (answer = resolve)));
    renderCanvasRoute(client, key);
    await screen.findByDisplayValue("a");
    fireEvent.click(button("list"));
    fireEvent.click(await screen.findByText("Value"));
    await waitFor(() => expect(core.calls("convert_context_value")).toHaveLength(1));
    fireEvent.change(screen.getByDisplayValue("a"), { target: { value: "changed" } });
    await act(async () => answer({ converted: { type: "scalar", value: "a" }, lossy: false, kept: ["a"], discarded: [] }));
    expect(screen.getByDisplayValue("changed")).toBeTruthy();
    expect(button("list")).toBeTruthy();
  });

  it("opens a value it cannot read as read-only, never dirty", async () => {
    text = "slug: other\ntitle: T\ndescription: d\nvalues:\n  - key: a\n    type: scalar\n    value: x\n  - key: b\n    type: lsit\n    value: [1]\n";
    renderCanvasRoute(client, key);
    const input = await screen.findByDisplayValue("x");
    expect((input as HTMLInputElement).disabled).toBe(true);
    expect(screen.queryByRole("button", { name: "At end" })).toBeNull();
    expect(useDirtyStore.getState().isDirty(key)).toBe(false);
  });
});

describe("a context the core reads", () => {
  it("says before an edit that values written in brackets go to block style, from the core's reading of the text", async () => {
    core.answer("read_front_matter", bracketedKeyReading("values", "values: ["));
    text = TEAM.replace(/values:\n[\s\S]*$/, "values: [{key: zones, type: list, value: [a, b]}]\n");
    renderCanvasRoute(client, key);
    await screen.findByDisplayValue("a");
    const values = screen.getByRole("region", { name: "Values" });
    await within(values).findByText(/so an edit of one entry writes the whole list anew in block style/);
    expect(core.calls("patch_front_matter")).toHaveLength(0);
  });
});

describe("a context the core refuses", () => {
  it("shows the file's values read-only while the core refuses its title, and is mended and saved as its YAML in the dialog", async () => {
    const refusal = { message: "invalid type: sequence, expected a string at line 2 column 8", line: 2, key: "title" };
    core.answer("read_front_matter", (args) => ({ found: true, keys: [], refusal: String(args.text).includes("title: [a, b]") ? refusal : null, rewrite: null }));
    text = TEAM.replace("title: Team", "title: [a, b]");
    renderCanvasRoute(client, key);
    // The core's reading, not the page's, keeps the values read-only.
    const value = (await screen.findByDisplayValue("b")) as HTMLInputElement;
    await waitFor(() => expect(value.disabled).toBe(true));
    expect(screen.queryByText("No values yet.")).toBeNull();
    fireEvent.click(button("Metadata"));
    const dialog = await screen.findByRole("dialog", { name: "Context metadata" });
    const yaml = within(dialog).getByRole<HTMLTextAreaElement>("textbox", { name: "Front matter (YAML)" });
    expect([yaml.value, yaml.disabled]).toEqual([text, false]);
    fireEvent.change(yaml, { target: { value: TEAM } });
    await waitFor(() => expect(within(dialog).getByRole<HTMLButtonElement>("button", { name: "Save" }).disabled).toBe(false));
    fireEvent.click(within(dialog).getByRole("button", { name: "Save" }));
    await waitFor(() => expect(core.calls("save")).toHaveLength(1));
    expect(String(core.calls("save")[0].args.text)).toContain("title: Team\n");
  });

  it("counts the core's refusal of a context the page can write, shows it in the dialog and saves once the core reads it", async () => {
    const refusal = { message: "invalid type: string \"x\", expected a sequence at line 2 column 7", line: 2, key: "title" };
    core.answer("read_front_matter", (args) => ({ found: true, keys: [], refusal: String(args.text).includes("title: Refused") ? refusal : null, rewrite: null }));
    text = TEAM.replace("title: Team", "title: Refused");
    renderCanvasRoute(client, key);
    expect(await screen.findByText("1 error")).toBeTruthy();
    fireEvent.click(button("Metadata"));
    const dialog = await screen.findByRole("dialog", { name: "Context metadata" });
    within(dialog).getByText(/expected a sequence at line 2 column 7 \(the key “title”, line 2 of the file\)/);
    expect(within(dialog).getByRole<HTMLButtonElement>("button", { name: "Save" }).disabled).toBe(true);
    fireEvent.change(within(dialog).getByRole("textbox", { name: "Title" }), { target: { value: "Team" } });
    await waitFor(() => expect(within(dialog).getByRole<HTMLButtonElement>("button", { name: "Save" }).disabled).toBe(false));
    fireEvent.click(within(dialog).getByRole("button", { name: "Save" }));
    await waitFor(() => expect(core.calls("save")).toHaveLength(1));
    expect(String(core.calls("save")[0].args.text)).toContain("title: Team\n");
  });

  it("says its values show once the YAML is mended, not that it has none", async () => {
    text = "slug: team\nvalues:\n  - key: a\n    type: scalar\n    value: [x\n";
    renderCanvasRoute(client, key);
    expect(await screen.findByText("The values show once the YAML is mended in Metadata.")).toBeTruthy();
    expect(screen.queryByText("No values yet.")).toBeNull();
  });
});

describe("typing into a long context", () => {
  // Their rows are drawn in slices, here when the test draws them.
  let slices: HeldSlices;
  beforeEach(() => void (slices = holdSlices()));
  afterEach(() => releaseSlices());
  const many = (count: number) =>
    `slug: team\ntitle: Team\ndescription: The team\nvalues:\n${Array.from({ length: count }, (_, at) => `  - key: key_${at}\n    type: scalar\n    value: value ${at}\n`).join("")}`;
  const savedText = () => String(core.calls("save").at(-1)?.args.text ?? "");

  it("redraws the row typed into and no other, and draws every row in slices", async () => {
    text = many(120);
    renderCanvasRoute(client, key);
    await slices.drawnUntil(() => expect(rowIds()).toHaveLength(120));
    // The preview's list follows in slices too, to the last value.
    await slices.drawnUntil(() => expect(document.querySelectorAll(".vlx-ctx-preview [role=listitem]")).toHaveLength(120));
    expect(document.querySelectorAll(".vlx-ctx-preview [role=listitem]")[119]?.textContent).toBe("key_119 scalar value 119");
    drawnRows.length = 0;
    drawnTargets.length = 0;
    fireEvent.change(screen.getByDisplayValue("value 77"), { target: { value: "value 77!" } });
    fireEvent.change(screen.getByDisplayValue("key_77"), { target: { value: "key_77!" } });
    await waitFor(() => expect(useDraftStore.getState().get(key)).toContain("key: key_77!\n    type: scalar\n    value: value 77!\n"));
    expect(drawnRows.length).toBeGreaterThan(0);
    expect(new Set(drawnRows)).toEqual(new Set(["value-77"]));
    // The rows are drop targets only while a row is dragged.
    expect(drawnTargets).toEqual([]);
    // The preview follows the pause, to the typed row only.
    await waitFor(() => expect(document.querySelectorAll(".vlx-ctx-preview [role=listitem]")[77]?.textContent).toBe("key_77! scalar value 77!"));
    expect(document.querySelectorAll(".vlx-ctx-preview [role=listitem]")[78]?.textContent).toBe("key_78 scalar value 78");
    // The written text holds every keystroke and every other row as loaded.
    expect(useDraftStore.getState().get(key)).toBe(many(120).replace("key: key_77\n    type: scalar\n    value: value 77\n", "key: key_77!\n    type: scalar\n    value: value 77!\n"));
  });

  it("draws again only the rows whose key the usage's late answer names", async () => {
    let answer: (value: unknown) => void = () => {};
    core.answer("context_key_usage", () => new Promise((resolve) => (answer = resolve)));
    text = many(120);
    renderCanvasRoute(client, key);
    await slices.drawnUntil(() => expect(rowIds()).toHaveLength(120));
    drawnRows.length = 0;
    await act(async () => answer([{ key: "key_5", flow_count: 2, flows: [] }]));
    await screen.findByText("used by 2");
    expect(new Set(drawnRows)).toEqual(new Set(["value-5"]));
  });

  it("starts a drag from any row's handle drawing one draggable, with every row a target until it ends", async () => {
    text = many(120);
    renderCanvasRoute(client, key);
    await slices.drawnUntil(() => expect(rowIds()).toHaveLength(120));
    drawnDraggables.length = 0;
    drawnRows.length = 0;
    drawnTargets.length = 0;
    const handle = button("Reorder value key_90");
    handle.focus();
    fireEvent.keyDown(handle, { code: "Space", key: " " });
    await waitFor(() => expect(document.querySelector("[data-dragging]")?.getAttribute("data-value-row-id")).toBe("90"));
    expect(new Set(drawnTargets)).toEqual(new Set(rowIds().map((id) => `value-drop-${id}`)));
    expect(new Set(drawnDraggables)).toEqual(new Set(["value-row"]));
    expect(drawnDraggables.length).toBeLessThan(5);
    expect(drawnRows).toEqual([]);
    fireEvent.keyDown(document.activeElement ?? handle, { code: "Escape", key: "Escape" });
    await waitFor(() => expect(document.querySelector("[data-dragging]")).toBeNull());
    drawnTargets.length = 0;
    fireEvent.change(screen.getByDisplayValue("value 3"), { target: { value: "value 3!" } });
    expect(drawnTargets).toEqual([]);
  });

  it("makes targets of the rows of the groups near the view only, and of a group coming near during the drag", async () => {
    // The page's view, told per group by the test.
    class Observer {
      static all: Observer[] = [];
      element: Element | null = null;
      constructor(readonly callback: (entries: { isIntersecting: boolean; target: Element }[]) => void) {
        Observer.all.push(this);
      }
      observe(element: Element) {
        this.element = element;
      }
      disconnect() {}
    }
    const view = globalThis as { IntersectionObserver?: unknown };
    view.IntersectionObserver = Observer;
    try {
      text = many(120);
      renderCanvasRoute(client, key);
      await slices.drawnUntil(() => expect(rowIds()).toHaveLength(120));
      const groups = [...document.querySelectorAll(".vlx-ctx-rows > .vlx-ctx-group")];
      const show = (group: number, near: boolean) =>
        act(() => Observer.all.filter((observer) => observer.element === groups[group]).forEach((observer) => observer.callback([{ isIntersecting: near, target: groups[group] }])));
      show(0, true);
      drawnTargets.length = 0;
      const handle = button("Reorder value key_5");
      handle.focus();
      fireEvent.keyDown(handle, { code: "Space", key: " " });
      await waitFor(() => expect(document.querySelector("[data-dragging]")?.getAttribute("data-value-row-id")).toBe("5"));
      const targets = (from: number, to: number) => Array.from({ length: to - from }, (_, at) => `value-drop-${from + at}`);
      expect(new Set(drawnTargets)).toEqual(new Set(targets(0, 40)));
      show(2, true);
      expect(new Set(drawnTargets)).toEqual(new Set([...targets(0, 40), ...targets(80, 120)]));
      fireEvent.keyDown(document.activeElement ?? handle, { code: "Escape", key: "Escape" });
      await waitFor(() => expect(document.querySelector("[data-dragging]")).toBeNull());
    } finally {
      delete view.IntersectionObserver;
    }
  });

  it("keeps the rows in order when one is removed and added across the groups they are drawn in", async () => {
    text = many(100);
    renderCanvasRoute(client, key);
    await slices.drawnUntil(() => expect(rowIds()).toHaveLength(100));
    const ids = Array.from({ length: 100 }, (_, at) => String(at));
    fireEvent.click(button("Delete value key_5"));
    expect(rowIds()).toEqual(ids.filter((id) => id !== "5"));
    fireEvent.click(button("At start"));
    expect(rowIds()).toEqual(["100", ...ids.filter((id) => id !== "5")]);
    fireEvent.click(button("Undo"));
    fireEvent.click(button("Undo"));
    expect(rowIds()).toEqual(ids);
    expect(screen.getAllByPlaceholderText("key").map((input) => (input as HTMLInputElement).value)).toEqual(ids.map((id) => `key_${id}`));
  });

  it("writes the text once typing pauses, and whatever reads it first gets the latest keystroke", async () => {
    text = many(3);
    const router = renderCanvasRoute(client, key);
    const value = await screen.findByDisplayValue("value 1");
    fireEvent.change(value, { target: { value: "value 1a" } });
    // Dirty at once, so that leaving asks; the text itself follows the pause.
    expect(useDirtyStore.getState().isDirty(key)).toBe(true);
    expect(useDraftStore.getState().get(key)).toBeNull();
    await waitFor(() => expect(useDraftStore.getState().get(key)).toContain("value: value 1a\n"));
    fireEvent.change(value, { target: { value: "value 1ab" } });
    // Asked for the draft, the editor sends the keystroke held to the core at once.
    useActiveEditorStore.getState().getDraftText?.();
    await waitFor(() => expect(useActiveEditorStore.getState().getDraftText?.()).toContain("value: value 1ab\n"));
    fireEvent.change(value, { target: { value: "value 1abc" } });
    act(() => handleShortcut(new KeyboardEvent("keydown", { key: "s", ctrlKey: true, cancelable: true }), router));
    await waitFor(() => expect(savedText()).toContain("value: value 1abc\n"));
    await waitFor(() => expect(useDirtyStore.getState().isDirty(key)).toBe(false));
    // Leaving the field writes what it holds; a key typed and undone leaves nothing dirty.
    fireEvent.change(value, { target: { value: "value 1abcd" } });
    fireEvent.blur(value);
    await waitFor(() => expect(useDraftStore.getState().get(key)).toContain("value: value 1abcd\n"));
    fireEvent.change(value, { target: { value: "value 1abc" } });
    fireEvent.blur(value);
    await waitFor(() => expect(useDirtyStore.getState().isDirty(key)).toBe(false));
    expect(button("Save").disabled).toBe(true);
  });

  it("keeps a keystroke typed just before the editor closes as the draft", async () => {
    text = many(3);
    renderCanvasRoute(client, key);
    fireEvent.change(await screen.findByDisplayValue("value 2"), { target: { value: "value 2z" } });
    cleanup();
    // The core's answer comes after the editor closed, and is the draft.
    await waitFor(() => expect(useDraftStore.getState().get(key)).toContain("value: value 2z\n"));
    expect(useDirtyStore.getState().isDirty(key)).toBe(true);
  });
});

describe("opening a long context", () => {
  // Their rows are drawn in slices, here when the test draws them.
  let slices: HeldSlices;
  beforeEach(() => void (slices = holdSlices()));
  afterEach(() => releaseSlices());
  // Written flush, so that its print (the baseline) differs from the file; long enough
  // for the worker.
  const flush = (count: number, mark = "") =>
    `slug: team\ntitle: Team\ndescription: The team\nvalues:\n${Array.from({ length: count }, (_, at) => `- key: key_${at}\n  type: scalar\n  value: value ${at}${mark}\n`).join("")}`;
  const saved = () => core.calls("save").at(-1)?.args;
  const save = (router: ReturnType<typeof renderCanvasRoute>) => act(() => handleShortcut(new KeyboardEvent("keydown", { key: "s", ctrlKey: true, cancelable: true }), router));

  it("reads it in the worker, opens clean, and saves the typed value as the core writes it against the file", async () => {
    text = flush(300);
    const router = renderCanvasRoute(client, key);
    await screen.findByDisplayValue("value 0");
    expect(ThreadWorker.texts).toEqual([text]);
    expect(screen.queryByText("This file was normalised to the canonical format. Save to apply.")).toBeNull();
    expect(useDirtyStore.getState().isDirty(key)).toBe(false);
    await slices.drawnUntil(() => expect(rowIds()).toHaveLength(300));
    drawnRows.length = 0;
    fireEvent.change(screen.getByDisplayValue("value 250"), { target: { value: "value 250!" } });
    expect(new Set(drawnRows)).toEqual(new Set(["value-250"]));
    save(router);
    await waitFor(() => expect(saved()).toBeDefined());
    expect(saved()?.expectedDiskText).toBe(text);
    // The keys around the values as the file has them; the values as the core wrote them.
    expect(String(saved()?.text)).toMatch(/^slug: team\ntitle: Team\ndescription: The team\nvalues:\n/);
    expect(parse(String(saved()?.text)).values[250]).toEqual({ key: "key_250", type: "scalar", value: "value 250!" });
    await waitFor(() => expect(useDirtyStore.getState().isDirty(key)).toBe(false));
  });

  it("keeps the typed text when the file changes on disk meanwhile, and takes a change while clean", async () => {
    text = flush(300);
    renderCanvasRoute(client, key);
    fireEvent.change(await screen.findByDisplayValue("value 3"), { target: { value: "value 3 typed" } });
    // The file changes on disk: the watcher's refresh holds it, and a load reads it.
    text = flush(300, " on disk");
    act(() => client.setQueryData(queryKeys.artifact(key), { text, mtimeMs: 20 }));
    await waitFor(() => expect(ThreadWorker.texts).toHaveLength(2));
    await act(() => new Promise((resolve) => setTimeout(resolve, 400)));
    expect(screen.getByDisplayValue("value 3 typed")).toBeTruthy();
    expect(screen.queryByDisplayValue("value 4 on disk")).toBeNull();
    expect(useDraftStore.getState().get(key)).toContain("value: value 3 typed\n");
    cleanup();

    resetCanvasStores();
    renderCanvasRoute(client, key);
    await screen.findByDisplayValue("value 4 on disk");
    act(() => client.setQueryData(queryKeys.artifact(key), { text: flush(300, " again"), mtimeMs: 30 }));
    await screen.findByDisplayValue("value 4 again");
    expect(useDirtyStore.getState().isDirty(key)).toBe(false);
  });

  it("restores a long draft read by the worker", async () => {
    text = flush(300);
    const draft = text.replace("value: value 7\n", "value: value 7 drafted\n");
    useDraftStore.getState().set(key, draft);
    renderCanvasRoute(client, key);
    await screen.findByDisplayValue("value 7 drafted");
    expect(ThreadWorker.texts).toEqual([text, draft]);
    expect(useDirtyStore.getState().isDirty(key)).toBe(true);
    expect(useActiveEditorStore.getState().getDraftText?.()).toBe(draft);
  });

  it("reads it here when the worker fails, to the same rows", async () => {
    ThreadWorker.failing = true;
    text = flush(300);
    renderCanvasRoute(client, key);
    await screen.findByDisplayValue("value 0");
    expect(ThreadWorker.texts).toEqual([text]);
    await slices.drawnUntil(() => expect(rowIds()).toHaveLength(300));
    expect(useDirtyStore.getState().isDirty(key)).toBe(false);
  });
});

describe("the context editing dialog", () => {
  it("counts its unsaved changes for the close question, and asks before closing", async () => {
    const onClose = vi.fn();
    renderRoutes(client, { "/": () => null }, "/", <ContextEditModal contextSlug="team" onClose={onClose} />);
    expect(await screen.findByText("Edit context · team")).toBeTruthy();
    fireEvent.change(await screen.findByDisplayValue("a"), { target: { value: "c" } });
    expect(useDirtyStore.getState().isDirty(key)).toBe(true);
    fireEvent.keyDown(document.activeElement ?? document.body, { key: "Escape" });
    expect(await screen.findByText("Discard changes to team?")).toBeTruthy();
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(button("Discard"));
    expect(onClose).toHaveBeenCalled();
  });

  it("saves the context with Ctrl+S and keeps the key from the frame", async () => {
    const frameKeys = vi.fn();
    window.addEventListener("keydown", frameKeys);
    renderRoutes(client, { "/": () => null }, "/", <ContextEditModal contextSlug="team" onClose={() => {}} />);
    fireEvent.change(await screen.findByDisplayValue("a"), { target: { value: "c" } });
    fireEvent.keyDown(document.body, { key: "s", ctrlKey: true });
    await waitFor(() => expect(core.calls("save")).toHaveLength(1));
    expect(core.calls("save")[0].args.id).toEqual(team);
    expect(String(core.calls("save")[0].args.text)).toContain("value:\n      - c\n");
    expect(frameKeys).not.toHaveBeenCalled();
    await waitFor(() => expect(useDirtyStore.getState().isDirty(key)).toBe(false));
    window.removeEventListener("keydown", frameKeys);
  });
});
