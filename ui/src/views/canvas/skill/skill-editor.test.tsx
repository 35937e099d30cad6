// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import type { QueryClient } from "@tanstack/react-query";
import { artifactKey } from "../../../artifacts/artifact-key";
import type { ArtifactIdDto, ArtifactSummary } from "../../../bindings";
import { createQueryClient } from "../../../query/client";
import { useDirtyStore } from "../../../stores/dirty";
import { assetDraftKey, useDraftStore } from "../../../stores/drafts";
import { renderCanvasRoute, resetCanvasStores } from "../../../testing/canvas-route";
import { fakeCore, type FakeCore } from "../../../testing/fake-core";
import { sizeWindowedLists } from "../../../testing/windowed-sizes";

const skill: ArtifactIdDto = { kind: "skill", context: { kind: "global" }, slug: "code-review" };
const key = artifactKey(skill);
const FOLDER = "contexts/global/skills/code-review/";
const SKILL_TEXT = "---\nname: code-review\ndescription: Reviews a change set\n---\n\nSteps.\n";

let core: FakeCore;
let client: QueryClient;
let disk: Map<string, string>;

beforeEach(() => {
  core = fakeCore();
  vi.spyOn(window, "scrollTo").mockImplementation(() => {});
  sizeWindowedLists(600, 26);
  client = createQueryClient();
  resetCanvasStores();
  disk = new Map([["scripts/check.sh", "echo ok\n"], ["logo.png", "\u0000"]]);
  core.answer("list", () => [{ id: skill, kind: "skill", slug: "code-review", title: "", tags: [], category: null, parse_error: null }] as unknown as ArtifactSummary[]);
  core.answer("load", () => ({ text: SKILL_TEXT, mtimeMs: 10 }));
  core.answer("list_skill_assets", () => [...disk.keys()].sort());
  core.answer("read_working_file_by_path", (args) => {
    const rel = String(args.path).slice(FOLDER.length);
    const text = disk.get(rel);
    if (text === undefined) return { text: "", is_binary: false, size_bytes: 0, exists: false };
    if (text.includes("\u0000")) return { text: null, is_binary: true, size_bytes: 2048, exists: true };
    return { text, is_binary: false, size_bytes: text.length, exists: true };
  });
  core.answer("categories_registry", () => ({ entries: [], exists: false, parse_error: null, hash: null }));
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const openSkill = () => renderCanvasRoute(client, key);

// The first text editor; a plain-text asset's preview is a second, read-only one.
const editor = async () => (await screen.findAllByLabelText<HTMLTextAreaElement>("code editor"))[0];
const tabs = () => screen.getAllByRole("tab").map((tab) => tab.textContent);

describe("the skill editor", () => {
  it("reopens every asset draft as a tab behind SKILL.md; a draft whose file is gone stays and keeps the skill dirty", async () => {
    useDraftStore.setState({
      drafts: new Map([
        [assetDraftKey(key, "scripts/check.sh"), "echo edited\n"],
        [assetDraftKey(key, "gone.md"), "lost?"],
      ]),
    });
    openSkill();
    expect((await editor()).value).toBe("\nSteps.\n");
    await waitFor(() => expect(tabs()).toEqual(["SKILL.md", "check.sh"]));
    await screen.findByText("Could not open gone.md: the file does not exist");
    expect(useDraftStore.getState().get(assetDraftKey(key, "gone.md"))).toBe("lost?");
    expect(useDirtyStore.getState().isDirty(key)).toBe(true);
    fireEvent.click(screen.getByRole("tab", { name: "check.sh" }));
    await waitFor(async () => expect((await editor()).value).toBe("echo edited\n"));
  });

  it("opens a binary asset as its placeholder with the size", async () => {
    openSkill();
    await editor();
    fireEvent.click(within(screen.getByRole("complementary", { name: "Files" })).getByTitle("logo.png"));
    expect((await screen.findAllByText("· 2.0 KB")).length).toBeGreaterThan(0);
    screen.getAllByText("Binary file (not shown)");
  });

  it("closing an edited tab keeps its buffer and draft, so the skill stays dirty and reopens with the edits", async () => {
    openSkill();
    await editor();
    fireEvent.click(within(screen.getByRole("complementary", { name: "Files" })).getByTitle("scripts/check.sh"));
    await waitFor(async () => expect((await editor()).value).toBe("echo ok\n"));
    fireEvent.change(await editor(), { target: { value: "echo mine\n" } });
    expect(useDirtyStore.getState().isDirty(key)).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Close check.sh" }));
    await waitFor(() => expect(tabs()).toEqual(["SKILL.md"]));
    expect(useDirtyStore.getState().isDirty(key)).toBe(true);
    fireEvent.click(within(screen.getByRole("complementary", { name: "Files" })).getByTitle("scripts/check.sh"));
    await waitFor(async () => expect((await editor()).value).toBe("echo mine\n"));
  });

  it("the metadata dialog writes the skill's fields, switches model invocation, and Discard restores them", async () => {
    openSkill();
    await editor();
    fireEvent.click(screen.getByRole("button", { name: "Metadata" }));
    const dialog = await screen.findByRole("dialog");
    within(dialog).getByText("Skill metadata");
    const draft = () => useDraftStore.getState().get(key) ?? "";
    fireEvent.change(within(dialog).getByPlaceholderText("(inherits the session model)"), { target: { value: "opus" } });
    await waitFor(() => expect(draft()).toContain("model: opus\n"));
    fireEvent.click(within(dialog).getByRole("switch", { name: "Disable model invocation" }));
    await waitFor(() => expect(draft()).toContain("disable-model-invocation: true\n"));
    fireEvent.change(within(dialog).getByPlaceholderText("The skill's name"), { target: { value: "" } });
    within(dialog).getByText("Name is required.");
    expect(screen.getByRole("img", { name: "has errors", hidden: true })).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("button", { name: "Cancel" }));
    const alert = await screen.findByRole("alertdialog");
    fireEvent.click(within(alert).getByRole("button", { name: "Discard" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    // Every field back as it was: the text is the file again, with no draft left.
    await waitFor(() => expect(draft()).toBe(""));
  });
});
