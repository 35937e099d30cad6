// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import type { QueryClient } from "@tanstack/react-query";
import type { AnyRouter } from "@tanstack/react-router";
import { toast } from "sonner";
import { artifactKey } from "../../../artifacts/artifact-key";
import type { ArtifactIdDto, ArtifactSummary, FrontMatterEditDto } from "../../../bindings";
import { handleShortcut } from "../../../frame/shortcuts";
import { createQueryClient } from "../../../query/client";
import { parse } from "yaml";
import { useDirtyStore } from "../../../stores/dirty";
import { useDraftStore } from "../../../stores/drafts";
import { usePrRuntimeStore } from "../../../stores/pr-runtime";
import { useUndoStore } from "../../../stores/undo";
import { renderCanvasRoute, resetCanvasStores } from "../../../testing/canvas-route";
import { deferred, fakeCore, type FakeCore } from "../../../testing/fake-core";
import { bracketedKeyReading, standInFrontMatterWrite } from "../../../testing/front-matter-writer";

// Each block frame calls useDraggable once per draw: the ids it was called with are the
// frames drawn.
const drags = vi.hoisted(() => ({ draggables: [] as string[], targets: [] as string[] }));
vi.mock("@dnd-kit/core", async (importOriginal) =>
  (await import("../../../testing/counted-drag")).countedDragLibrary(await importOriginal(), drags),
);
const drawnFrames = drags.draggables;

// The preview's output draws: typing into the body draws none until the render answers.
const previewDraws = vi.hoisted(() => ({ count: 0 }));
vi.mock("../../../preview/markdown-preview", async (importOriginal) => {
  const real = await importOriginal<typeof import("../../../preview/markdown-preview")>();
  const { createElement } = await import("react");
  return {
    ...real,
    MarkdownPreview: (props: Parameters<typeof real.MarkdownPreview>[0]) => {
      previewDraws.count += 1;
      return createElement(real.MarkdownPreview, props);
    },
  };
});

// The YAML texts parsed: a long flow's parse is the longest step of its opening.
const parsed = vi.hoisted(() => [] as string[]);
vi.mock("../../../frontmatter/yaml-setup", async (importOriginal) => {
  const real = await importOriginal<typeof import("../../../frontmatter/yaml-setup")>();
  return { ...real, parseYaml: (text: string) => (parsed.push(text), real.parseYaml(text)) };
});

const flow: ArtifactIdDto = { kind: "flow", slug: "brief" };
const team: ArtifactIdDto = { kind: "context", slug: "team" };
const key = artifactKey(flow);
const summaryOf = (id: ArtifactIdDto, slug: string) =>
  ({ id, kind: id.kind, slug, title: slug, description: "", tags: [], category: null, context_tag: null, parse_error: null }) as unknown as ArtifactSummary;
const FLOW = [
  "# The team's brief",
  "slug: brief",
  "title: Brief",
  "description: Writes a brief",
  "context_ref: team",
  "inputs:",
  "- name: topic",
  "  type: text",
  "  required: true",
  "- name: level",
  "  type: select",
  "  options: [low, mid, high]",
  "  default: mid",
  "body:",
  "- type: rich_text",
  "  content: 'About {{ input.topic }} at {{input.level}}'",
  "- type: input_ref",
  "  input: topic",
  "",
].join("\n");

let core: FakeCore;
let client: QueryClient;
let files: Map<string, string>;

beforeEach(() => {
  core = fakeCore();
  vi.spyOn(window, "scrollTo").mockImplementation(() => {});
  client = createQueryClient();
  resetCanvasStores();
  useUndoStore.setState({ past: [], future: [], onExecuted: null });
  usePrRuntimeStore.setState({ fileStates: {}, myPrs: null });
  files = new Map([[artifactKey(team), "slug: team\ntitle: Team\ndescription: The team\nvalues:\n- key: level\n  type: scalar\n  value: high\n"]]);
  core.answer("list", () => [summaryOf(flow, "brief"), summaryOf(team, "team")]);
  core.answer("load", (args) => ({ text: files.get(artifactKey(args.id as ArtifactIdDto)), mtimeMs: 10 }));
  core.answer("render_flow", (args) => ({ text: `rendered ${JSON.stringify(args.inputs)}`, spans: [], diagnostics: [] }));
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

function openFlow(text = FLOW) {
  files.set(key, text);
  return renderCanvasRoute(client, key);
}

const names = () => screen.getAllByPlaceholderText<HTMLInputElement>("name").map((field) => field.value);
const texts = () => screen.getAllByPlaceholderText<HTMLTextAreaElement>(/^Write markdown/).map((area) => area.value);
const button = (name: string) => screen.getByRole<HTMLButtonElement>("button", { name });
const inputsZone = () => screen.getByRole("region", { name: "Inputs" });
const savedText = () => core.calls("save").at(-1)?.args.text as string | undefined;
const pressCtrl = (key: string, router: AnyRouter) => act(() => handleShortcut(new KeyboardEvent("keydown", { key, ctrlKey: true, cancelable: true }), router));

describe("the flow editor", () => {
  it.each([
    ["as written", (text: string) => text],
    ["with its options in block style", (text: string) => text.replace("options: [low, mid, high]", "options:\n  - low\n  - mid\n  - high")],
    ["under another slug", (text: string) => text.replace("slug: brief", "slug: other")],
  ])("opens a flow %s with one parse of its text, dirty only for a slug to correct", async (_name, variant) => {
    const text = variant(FLOW);
    parsed.length = 0;
    openFlow(text);
    await waitFor(() => expect(names()).toEqual(["topic", "level"]));
    expect(texts()).toEqual(["About {{ input.topic }} at {{input.level}}"]);
    expect(parsed.filter((source) => source.includes("description: Writes a brief"))).toHaveLength(1);
    expect(useDirtyStore.getState().isDirty(key)).toBe(text.includes("slug: other"));
  });

  it("adds an input at the end with its name focused, and undoes it", async () => {
    const router = openFlow();
    await waitFor(() => expect(names()).toEqual(["topic", "level"]));
    const message = vi.spyOn(toast, "message");
    fireEvent.click(within(inputsZone()).getByRole("button", { name: "At end" }));
    expect(names()).toEqual(["topic", "level", ""]);
    await waitFor(() => expect(document.activeElement).toBe(screen.getAllByPlaceholderText("name")[2]));
    act(() => (document.activeElement as HTMLElement).blur());
    pressCtrl("z", router);
    await waitFor(() => expect(names()).toEqual(["topic", "level"]));
    expect(message).toHaveBeenCalledWith("Undone: input added", { duration: 2_600 });
  });

  it("renames an input with its references, and an undone type change keeps the new name", async () => {
    const router = openFlow();
    await waitFor(() => expect(names()).toEqual(["topic", "level"]));
    fireEvent.change(screen.getAllByPlaceholderText("name")[1], { target: { value: "lvl-x" } });
    expect(names()).toEqual(["topic", "lvlx"]);
    expect(texts()).toEqual(["About {{ input.topic }} at {{input.lvlx}}"]);
    // The select to a text: the dialog names what it keeps and drops.
    fireEvent.click(within(inputsZone()).getByRole("button", { name: "Select" }));
    fireEvent.click((await screen.findAllByRole("option"))[0]);
    const dialog = await screen.findByRole("alertdialog");
    expect(within(dialog).getByText("Kept").closest("section")?.textContent).toContain("mid");
    expect(within(dialog).getByText("Dropped").closest("section")?.textContent).toBe("Droppedlowhigh");
    fireEvent.click(within(dialog).getByRole("button", { name: "Change type" }));
    await waitFor(() => expect(screen.queryByRole("alertdialog")).toBeNull());
    expect(screen.getAllByRole<HTMLTextAreaElement>("textbox", { name: "Default value" })[1].value).toBe("mid");
    fireEvent.change(screen.getAllByPlaceholderText("name")[1], { target: { value: "grade" } });
    pressCtrl("z", router);
    await waitFor(() => expect(within(inputsZone()).getByRole("button", { name: "Select" })).toBeTruthy());
    expect(names()).toEqual(["topic", "grade"]);
    expect(texts()).toEqual(["About {{ input.topic }} at {{input.grade}}"]);
  });

  it("saves a typed input name and its references, a save right after typing carrying the last keystroke", async () => {
    const router = openFlow();
    await waitFor(() => expect(names()).toEqual(["topic", "level"]));
    const name = screen.getAllByPlaceholderText("name")[1];
    fireEvent.change(name, { target: { value: "grad" } });
    fireEvent.change(name, { target: { value: "grade" } });
    expect(texts()).toEqual(["About {{ input.topic }} at {{input.grade}}"]);
    expect(useDirtyStore.getState().isDirty(key)).toBe(true);
    act(() => handleShortcut(new KeyboardEvent("keydown", { key: "s", ctrlKey: true, cancelable: true }), router));
    await waitFor(() => expect(core.calls("save")).toHaveLength(1));
    const saved = String(core.calls("save")[0]?.args.text);
    expect(saved).toContain("- name: grade\n");
    expect(saved).toContain("{{input.grade}}");
    expect(saved).not.toContain("level");
  });

  it("declares a missing input from the problems list, and saves the inputs alone through the core", async () => {
    openFlow(FLOW.replace("at {{input.level}}", "for {{input.audience}}"));
    await waitFor(() => expect(names()).toEqual(["topic", "level"]));
    const success = vi.spyOn(toast, "success");
    fireEvent.click(await screen.findByRole("button", { name: /error/ }));
    fireEvent.click(await screen.findByRole("button", { name: /Declare "audience"/ }));
    expect(names()).toEqual(["topic", "level", "audience"]);
    expect(success).toHaveBeenCalledWith('Input "audience" declared (Text, required).');
    await waitFor(() => expect(button("Save").disabled).toBe(false));
    fireEvent.click(button("Save"));
    await waitFor(() => expect(savedText()).toBeDefined());
    expect(savedText()).toBe(
      [
        "# The team's brief",
        "slug: brief",
        "title: Brief",
        "description: Writes a brief",
        "context_ref: team",
        "inputs:",
        "  - name: topic",
        "    type: text",
        "    required: true",
        "  - name: level",
        "    type: select",
        "    options:",
        "      - low",
        "      - mid",
        "      - high",
        "    default: mid",
        "    required: false",
        "  - name: audience",
        "    type: long_text",
        "    required: true",
        // The body is not edited: its lines stay as the file has them.
        "body:",
        "- type: rich_text",
        "  content: 'About {{ input.topic }} for {{input.audience}}'",
        "- type: input_ref",
        "  input: topic",
        "",
      ].join("\n"),
    );
  });

  it("takes its text from the core: an edit sends only its keys, a save waits for the answer and writes it, a refused edit blocks the save", async () => {
    const sent: string[][] = [];
    let held = deferred();
    core.answer("patch_front_matter", async (args) => {
      sent.push((args.edits as FrontMatterEditDto[]).map((edit) => edit.key));
      await held.promise;
      return { ...standInFrontMatterWrite(args), text: `${standInFrontMatterWrite(args).text}# by the core\n` };
    });
    const router = openFlow();
    await waitFor(() => expect(names()).toEqual(["topic", "level"]));
    fireEvent.change(screen.getAllByPlaceholderText("name")[1], { target: { value: "grade" } });
    pressCtrl("s", router);
    await waitFor(() => expect(sent).toEqual([["inputs", "body"]]));
    expect(core.calls("save")).toHaveLength(0);
    held.resolve(undefined);
    await waitFor(() => expect(core.calls("save")).toHaveLength(1));
    // The comment and the keys not edited as the file has them; the rest as the core wrote it.
    expect(savedText()).toMatch(/^# The team's brief\nslug: brief\ntitle: Brief\ndescription: Writes a brief\ncontext_ref: team\ninputs:\n/);
    expect(savedText()).toContain("{{input.grade}}");
    expect(savedText()?.endsWith("# by the core\n")).toBe(true);

    held = deferred();
    held.resolve(undefined);
    core.answer("patch_front_matter", () => {
      throw "YAML error: refused here";
    });
    const refused = vi.spyOn(toast, "error");
    fireEvent.change(screen.getAllByPlaceholderText("name")[1], { target: { value: "grades" } });
    pressCtrl("s", router);
    await waitFor(() => expect(refused).toHaveBeenCalledWith("Resolve 1 validation error before saving.", expect.anything()));
    expect(await screen.findByText("1 error")).toBeTruthy();
    expect(core.calls("save")).toHaveLength(1);
  });

  it("says before an edit, from the core's reading, that inputs written in brackets go to block style, and no more once they are", async () => {
    core.answer("read_front_matter", bracketedKeyReading("inputs", "inputs: ["));
    openFlow(FLOW.replace(/inputs:\n[\s\S]*?(?=body:)/, "inputs: [{name: topic, type: text}, {name: level, type: select, options: [low, mid, high]}]\n"));
    await waitFor(() => expect(names()).toEqual(["topic", "level"]));
    const note = /so an edit of one entry writes the whole list anew in block style/;
    await within(inputsZone()).findByText(note);
    expect(within(screen.getByRole("region", { name: "Body" })).queryByText(note)).toBeNull();
    expect(core.calls("patch_front_matter")).toHaveLength(0);
    fireEvent.change(screen.getAllByPlaceholderText("name")[1], { target: { value: "grade" } });
    await waitFor(() => expect(within(inputsZone()).queryByText(note)).toBeNull());
    expect(core.calls("patch_front_matter")).toHaveLength(1);
  });

  it("renders with the test values, counts the missing ones, and keeps the bound context's default", async () => {
    openFlow(FLOW.replace("default: mid", "default: '{{context.level}}'"));
    await waitFor(() => expect(core.calls("render_flow").length).toBeGreaterThan(0));
    await waitFor(() => expect(core.calls("render_flow").at(-1)?.args.inputs).toEqual({ topic: { kind: "text", value: "" }, level: { kind: "text", value: "high" } }));
    expect(await screen.findByText("1 input with no value")).toBeTruthy();
    fireEvent.change(screen.getByRole("textbox", { name: "topic" }), { target: { value: "tides" } });
    await waitFor(() => expect(core.calls("render_flow").at(-1)?.args.inputs).toMatchObject({ topic: { kind: "text", value: "tides" } }));
    expect(screen.queryByText("1 input with no value")).toBeNull();
  });

  it("edits an existing bound context in its own dialog, and asks for the render again once that context is saved", async () => {
    for (const command of ["context_key_usage", "list_targets", "list_context_origins"]) core.answer(command, () => []);
    core.answer("context_origins", () => ({ origin_urls: [], exists: false, parse_error: null, hash: null }));
    core.answer("integration_flags", () => ({ corvane_integration: false }));
    openFlow();
    const bound = async () => {
      fireEvent.click(await screen.findByRole("button", { name: "Metadata" }));
      fireEvent.click(within(await screen.findByRole("dialog", { name: "Flow metadata" })).getByRole("button", { name: "Bound context" }));
    };
    await bound();
    fireEvent.click(await screen.findByRole("button", { name: "Edit current context…" }));
    const dialog = await screen.findByRole("dialog", { name: "Edit context · team" });
    expect(screen.queryByRole("dialog", { name: "Flow metadata" })).toBeNull();
    await waitFor(() => expect(core.calls("render_flow").length).toBeGreaterThan(0));
    const renders = core.calls("render_flow").length;
    fireEvent.change(await within(dialog).findByDisplayValue("high"), { target: { value: "top" } });
    fireEvent.keyDown(document.body, { key: "s", ctrlKey: true });
    await waitFor(() => expect(core.calls("save").map((call) => call.args.id)).toEqual([team]));
    await waitFor(() => expect(core.calls("render_flow").length).toBeGreaterThan(renders));
    fireEvent.click(within(dialog).getByRole("button", { name: "Close context editor" }));
    expect(await screen.findByRole("dialog", { name: "Flow metadata" })).toBeTruthy();

    // A binding to no listed context offers no editing.
    cleanup();
    openFlow(FLOW.replace("context_ref: team", "context_ref: gone"));
    await bound();
    await screen.findByRole("option", { name: "No context" });
    expect(screen.queryByRole("button", { name: "Edit current context…" })).toBeNull();
  });

  it("counts the core's refusal of a list written at the binding, and edits that list as a list until the one left is the binding", async () => {
    const refusal = { message: "invalid type: sequence, expected a string at line 5 column 14", line: 5, key: "context_ref" };
    core.answer("read_front_matter", (args) => ({ found: true, keys: [], refusal: String(args.text).includes("context_ref: [") ? refusal : null, rewrite: null }));
    openFlow(FLOW.replace("context_ref: team", "context_ref: [team, gone]"));
    expect(await screen.findByText("1 error")).toBeTruthy();
    expect(button("Save").disabled).toBe(true);
    fireEvent.click(await screen.findByRole("button", { name: "Metadata" }));
    const dialog = await screen.findByRole("dialog", { name: "Flow metadata" });
    within(dialog).getByText(/invalid type: sequence, expected a string at line 5 column 14 \(the key “context_ref”, line 5 of the file\)/);
    const list = within(dialog).getByRole("group", { name: "Bound context" });
    const binding = () => parse(useDraftStore.getState().get(key) ?? "").context_ref;
    fireEvent.click(within(list).getByRole("button", { name: "Add a context" }));
    fireEvent.click(await screen.findByRole("option", { name: "global" }));
    await waitFor(() => expect(binding()).toEqual(["team", "gone", "global"]));
    fireEvent.click(within(list).getByRole("button", { name: "Remove gone" }));
    fireEvent.click(within(list).getByRole("button", { name: "Remove global" }));
    await waitFor(() => expect(binding()).toBe("team"));
    await waitFor(() => expect(screen.queryByText("1 error")).toBeNull());
    expect(within(dialog).queryByText(/invalid type: sequence/)).toBeNull();
  });

  it("opens a flow with an unknown input type read-only, and never dirty", async () => {
    openFlow(FLOW.replace("type: select", "type: selct"));
    await waitFor(() => expect(names()).toEqual(["topic", "level"]));
    expect(screen.getAllByPlaceholderText<HTMLInputElement>("name").every((field) => field.disabled)).toBe(true);
    expect(within(inputsZone()).queryByRole("button", { name: "At end" })).toBeNull();
    fireEvent.click(await screen.findByRole("button", { name: /error/ }));
    expect(await screen.findByText("Entry 2 of inputs could not be read; the flow stays read-only until the file is fixed.")).toBeTruthy();
    expect(useDirtyStore.getState().isDirty(key)).toBe(false);
    expect(button("Save").disabled).toBe(true);
  });

  it("mends a flow it cannot read as its YAML in the dialog, and saves the mended flow", async () => {
    openFlow(FLOW.replace("type: select", "type: selct"));
    await waitFor(() => expect(names()).toEqual(["topic", "level"]));
    fireEvent.click(await screen.findByRole("button", { name: "Metadata" }));
    const dialog = await screen.findByRole("dialog", { name: "Flow metadata" });
    expect(within(dialog).getByRole("alert").textContent).toContain("Entry 2 of inputs could not be read");
    const yaml = within(dialog).getByRole<HTMLTextAreaElement>("textbox", { name: "Front matter (YAML)" });
    expect(yaml.disabled).toBe(false);
    fireEvent.change(yaml, { target: { value: FLOW } });
    await waitFor(() => expect(screen.getAllByPlaceholderText<HTMLInputElement>("name").every((field) => !field.disabled)).toBe(true));
    fireEvent.click(within(dialog).getByRole("button", { name: "Save" }));
    await waitFor(() => expect(savedText()).toContain("type: select"));
  });

  it("draws a long body whole, and a keystroke redraws the block typed into and neither another nor the preview", async () => {
    const steps = Array.from({ length: 50 }, (_, at) => `- type: rich_text\n  content: 'Step ${at} on {{input.topic}}'${at % 3 === 1 ? "\n  linked_to_prev: true" : ""}`);
    const router = openFlow(`${FLOW.slice(0, FLOW.indexOf("body:"))}body:\n${steps.join("\n")}\n`);
    // The slices and the paused preview take longer than the default wait on a loaded machine.
    const slow = { timeout: 30_000 };
    await waitFor(() => expect(texts()).toHaveLength(50), slow);
    const area = screen.getAllByPlaceholderText<HTMLTextAreaElement>(/^Write markdown/)[33];
    const frame = `block-${area.closest("[data-block-id]")?.getAttribute("data-block-id")}`;
    await waitFor(() => expect(previewDraws.count).toBeGreaterThan(0), slow);
    // Until the opening's own answers have drawn: none may land inside the keystroke.
    for (let settled = -1; settled !== previewDraws.count; ) {
      settled = previewDraws.count;
      await act(() => new Promise((done) => setTimeout(done, 300)));
    }
    // The keystroke's act draws whatever else is pending with it: an answer that lands just
    // as the key is typed is drawn then, and such a key is typed again.
    let typed = "";
    let previewDrawn = true;
    for (let attempt = 1; attempt <= 3 && previewDrawn; attempt += 1) {
      const drawsBefore = previewDraws.count;
      drawnFrames.length = 0;
      typed = `Step 33 on {{input.topic}}${"!".repeat(attempt)}`;
      fireEvent.change(area, { target: { value: typed } });
      previewDrawn = previewDraws.count !== drawsBefore;
    }
    expect(previewDrawn).toBe(false);
    await waitFor(() => expect(String(core.calls("render_flow").at(-1)?.args.text)).toContain(typed), slow);
    const frames = drawnFrames.filter((id) => id.startsWith("block-"));
    expect(frames.length).toBeGreaterThan(0);
    expect(new Set(frames)).toEqual(new Set([frame]));
    act(() => handleShortcut(new KeyboardEvent("keydown", { key: "s", ctrlKey: true, cancelable: true }), router));
    await waitFor(() => expect(String(core.calls("save").at(-1)?.args.text)).toContain(typed), slow);
  });
});
