// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import type { QueryClient } from "@tanstack/react-query";
import { artifactKey } from "../../artifacts/artifact-key";
import type { ArtifactIdDto } from "../../bindings";
import { useDirtyStore } from "../../stores/dirty";
import { useDraftStore } from "../../stores/drafts";
import { renderCanvasRoute } from "../../testing/canvas-route";
import type { FakeCore } from "../../testing/fake-core";
import { agent, content, listed, memory, textEditorsCanvas } from "../../testing/text-editors";
import { parseMarkdown } from "../../markdown/markdown-parser";

// The parser as it is, its calls counted.
vi.mock("../../markdown/markdown-parser", async (original) => {
  const actual = await original<typeof import("../../markdown/markdown-parser")>();
  return { ...actual, parseMarkdown: vi.fn(actual.parseMarkdown) };
});

let core: FakeCore;
let client: QueryClient;
let files: Map<string, string>;

beforeEach(() => {
  ({ core, client, files } = textEditorsCanvas());
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function openCanvas(id: ArtifactIdDto, text: string) {
  files.set(artifactKey(id), text);
  renderCanvasRoute(client, artifactKey(id));
}

const editor = () => screen.findByLabelText<HTMLTextAreaElement>("code editor");
const isDirty = (id: ArtifactIdDto) => useDirtyStore.getState().isDirty(artifactKey(id));
const draft = (id: ArtifactIdDto) => useDraftStore.getState().get(artifactKey(id));
const savedText = () => core.calls("save").at(-1)?.args.text as string;

const AGENT = "---\nname: Reviewer\ndescription: Reviews code\nmodel: opus\ncolor: red\n---\nBody\n";

describe("the agent editor", () => {
  it("opens a CRLF file clean with the format hint, and saves LF after an edit", async () => {
    openCanvas(agent, AGENT.replace(/\n/g, "\r\n"));
    expect((await editor()).value).toBe("Body\n");
    screen.getByText("This file was normalised to the canonical format. Save to apply.");
    expect(isDirty(agent)).toBe(false);
    fireEvent.change(await editor(), { target: { value: "Body, edited\n" } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(savedText()).toBe(AGENT.replace("Body\n", "Body, edited\n")));
  });

  it("writes and removes the colour, and Discard restores the opening fields", async () => {
    openCanvas(agent, AGENT);
    await editor();
    fireEvent.click(screen.getByRole("button", { name: "Metadata" }));
    const dialog = await screen.findByRole("dialog");
    fireEvent.click(within(dialog).getByRole("button", { name: "red" }));
    await waitFor(() => expect(draft(agent)).not.toContain("color:"));
    fireEvent.click(within(dialog).getByRole("button", { name: "blue" }));
    await waitFor(() => expect(draft(agent)).toContain("color: blue\n"));
    fireEvent.change(within(dialog).getByPlaceholderText("(inherits the session model)"), { target: { value: "" } });
    await waitFor(() => expect(draft(agent)).not.toContain("model:"));
    within(dialog).getByText("All good");
    fireEvent.click(within(dialog).getByRole("button", { name: "Cancel" }));
    const alert = await screen.findByRole("alertdialog");
    fireEvent.click(within(alert).getByRole("button", { name: "Discard" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(isDirty(agent)).toBe(true);
    const text = draft(agent)!;
    expect(text).toContain("model: opus\n");
    expect(text).toContain("color: red\n");
  });

  it("counts an unparseable front matter as an error and shows its message", async () => {
    openCanvas(agent, "---\nname: [unclosed\n---\nBody\n");
    await editor();
    fireEvent.click(screen.getByRole("button", { name: "Metadata" }));
    const dialog = await screen.findByRole("dialog");
    within(dialog).getByText(/^The frontmatter YAML does not parse:/);
    within(dialog).getByText("Resolve the required fields to save.");
  });

  it("takes the core's reading alone: a front matter the core reads counts no error and saves", async () => {
    core.answer("read_front_matter", () => ({ found: true, keys: [], refusal: null, rewrite: null }));
    openCanvas(agent, "---\nname: Reviewer\ndescription: Reviews code\ntools: [Read, Grep]\n---\nBody\n");
    fireEvent.change(await editor(), { target: { value: "Body, edited\n" } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(savedText()).toContain("tools: [Read, Grep]\n---\nBody, edited\n"));
    expect(screen.queryByText(/^\d+ errors?$/)).toBeNull();
  });

  it("counts a text the core refuses where the page reads it, and a save waits for the core's reading of its text", async () => {
    const pending: (() => void)[] = [];
    const reading = (text: string) => ({ found: true, keys: [], refusal: text.includes("edited") ? { message: "invalid value", line: 2, key: "name" } : null, rewrite: null });
    core.answer("read_front_matter", (args) => new Promise((resolve) => pending.push(() => resolve(reading(String(args.text))))));
    openCanvas(agent, AGENT);
    fireEvent.change(await editor(), { target: { value: "Body, edited\n" } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(core.calls("read_front_matter").some((call) => String(call.args.text).includes("edited"))).toBe(true));
    expect(core.calls("save")).toHaveLength(0);
    await act(async () => pending.splice(0).forEach((answer) => answer()));
    expect(await screen.findByText("1 error")).toBeTruthy();
    expect(core.calls("save")).toHaveLength(0);
  });
});

describe("the content editor", () => {
  const CONTENT = "---\nslug: other\ntitle: Style\ndescription: House style\n---\n<rules>\nBe brief.\n</rules>\n";

  it("opens dirty with the file's slug, switches the type both ways, and warns of malformed XML only for XML", async () => {
    openCanvas(content, CONTENT.replace("</rules>\n", ""));
    await editor();
    await waitFor(() => expect(isDirty(content)).toBe(true));
    expect(draft(content)).toContain("slug: style\n");
    fireEvent.click(screen.getByRole("button", { name: "Metadata" }));
    const dialog = await screen.findByRole("dialog");
    expect(screen.queryByText(/malformed|not closed/i)).toBeNull();
    const footer = () => document.querySelector(".vlx-canvas-footer-left")!.textContent;
    const warningsBefore = footer();
    fireEvent.click(within(dialog).getByRole("tab", { name: "XML" }));
    await waitFor(() => expect(draft(content)).toContain("type: xml\n"));
    expect(footer()).not.toBe(warningsBefore);
    fireEvent.click(within(dialog).getByRole("tab", { name: "Simple" }));
    await waitFor(() => expect(draft(content)).not.toContain("type:"));
    within(dialog).getByText("Not referenced by anything.");
  });

  it("renders the preview once typing pauses, not on every keystroke", async () => {
    openCanvas(content, "---\nslug: style\ntitle: Style\ndescription: House style\n---\nFirst words\n");
    const preview = () => document.querySelector(".vlx-markdown-preview")?.textContent ?? "";
    await waitFor(() => expect(preview()).toContain("First words"));
    // Two keystrokes with nothing between them, however slow the machine: no pause to render in.
    const box = await editor();
    fireEvent.change(box, { target: { value: "Second words\n" } });
    fireEvent.change(box, { target: { value: "Third words\n" } });
    expect(preview()).toContain("First words");
    await waitFor(() => expect(preview()).toContain("Third words"));
    expect(preview()).not.toContain("Second words");
  });

  it("toasts a save with warnings as a warning with their count", async () => {
    openCanvas(content, "---\nslug: style\ntitle: Style\ndescription: House style\ntype: xml\n---\n<rules>\nBe brief.\n");
    fireEvent.change(await editor(), { target: { value: "<rules>\nBe briefer.\n" } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await screen.findByText("Saved.");
    // The toast's line, beside the status bar's own count.
    expect(screen.getAllByText("1 warning").some((node) => node.hasAttribute("data-description"))).toBe(true);
  });
});

describe("opening an editor", () => {
  it.each([
    ["content", content, "---\nslug: style\ntitle: Style\ndescription: House style\n---\nBody\n"],
    ["agent", agent, AGENT],
    ["memory", memory, "# Notes\n"],
  ] as const)("the %s editor takes the list the page holds and asks for no other", async (_kind, id, text) => {
    core.answer("memory_meta", () => ({ entries: [], exists: false, parse_error: null, hash: null }));
    client.setQueryData(["artifacts"], listed());
    openCanvas(id, text);
    await editor();
    await waitFor(() => expect(document.querySelector(".vlx-markdown-preview")).not.toBeNull());
    expect(core.calls("list")).toHaveLength(0);
  });
});

describe("the previews of the text editors", () => {
  it.each([
    ["content", content, "---\nslug: style\ntitle: Style\ndescription: House style\n---\n"],
    ["agent", agent, "---\nname: Reviewer\ndescription: Reviews code\n---\n"],
    ["memory", memory, ""],
  ] as const)("the %s editor parses each body it previews once, for the preview and its fold keys", async (kind, id, front) => {
    core.answer("memory_meta", () => ({ entries: [], exists: false, parse_error: null, hash: null }));
    const body = (word: string) => `# ${word} of the ${kind}\n\n<rules>\n\nwords\n\n</rules>\n`;
    const parses = (text: string) => vi.mocked(parseMarkdown).mock.calls.filter(([parsed]) => parsed === text).length;
    const preview = () => document.querySelector(".vlx-markdown-preview")?.textContent ?? "";
    openCanvas(id, `${front}${body("First")}`);
    await waitFor(() => expect(preview()).toContain("First"));
    // One edit right after the other, with no turn of the event loop between them that a
    // loaded machine could stretch past the preview's wait.
    const field = await editor();
    fireEvent.change(field, { target: { value: body("Second") } });
    fireEvent.change(field, { target: { value: body("Third") } });
    await waitFor(() => expect(preview()).toContain("Third"));
    // The fold keys follow the same text a moment later, as the fold-all button shows.
    await waitFor(() => expect(screen.getByRole<HTMLButtonElement>("button", { name: "Collapse all sections" }).disabled).toBe(false));
    await new Promise((resolve) => setTimeout(resolve, 500));
    expect([parses(body("First")), parses(body("Second")), parses(body("Third"))]).toEqual([1, 0, 1]);
  });
});

describe("the memory editor", () => {
  it("stores the category and flags in the side file and leaves the memory clean", async () => {
    core.answer("memory_meta", () => ({ entries: [], exists: false, parse_error: null, hash: null }));
    core.answer("save_memory_meta", () => ({ status: "saved", hash: "h" }));
    openCanvas(memory, "# Notes\n\n## Part\n\ntext\n");
    await editor();
    await waitFor(() => expect(screen.getByRole("heading", { name: "Part" })).toBeTruthy());
    fireEvent.click(screen.getByRole("button", { name: "Metadata" }));
    const dialog = await screen.findByRole("dialog");
    const featured = await within(dialog).findByRole("switch", { name: "Featured content" });
    fireEvent.click(featured);
    fireEvent.click(within(dialog).getByRole("button", { name: "Save" }));
    await screen.findByText("Memory metadata saved.");
    expect(core.calls("save_memory_meta")[0].args).toEqual({
      entries: [{ context: "global", subpath: "", category: null, featured: true, draft: false }],
      expectedHash: null,
    });
    expect(isDirty(memory)).toBe(false);
    expect(core.calls("save")).toHaveLength(0);
  });

  it("disables its fields while the side file is broken", async () => {
    core.answer("memory_meta", () => ({ entries: [], exists: true, parse_error: "conflict markers", hash: "h" }));
    openCanvas(memory, "# Notes\n");
    await editor();
    fireEvent.click(screen.getByRole("button", { name: "Metadata" }));
    const dialog = await screen.findByRole("dialog");
    await within(dialog).findByText(/memory-meta\.yaml is broken/);
    expect(within(dialog).getByRole<HTMLButtonElement>("switch", { name: "Featured content" }).disabled).toBe(true);
  });
});
