// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, render, screen } from "@testing-library/react";
import { CloseQuestion } from "../components/chrome/frame-dialogs";
import { useLanguageStore } from "../catalogue/language-store";
import { useActiveEditorStore } from "../stores/active-editor";
import { useCloseQuestionStore } from "../stores/close-question";
import { useDirtyStore } from "../stores/dirty";
import { fakeCore, type FakeCore } from "../testing/fake-core";
import { useDraftStore } from "../stores/drafts";
import { CLOSE_REQUESTED, listenForCloseRequests } from "./close-request";

const A = '{"kind":"prompt","slug":"a"}';
const B = '{"kind":"prompt","slug":"b"}';
let core: FakeCore;

beforeEach(async () => {
  core = fakeCore();
  core.answer("plugin:window|destroy", () => null);
  useLanguageStore.setState({ language: "en" });
  useDirtyStore.setState({ dirty: new Set() });
  useCloseQuestionStore.setState({ open: false });
  useActiveEditorStore.getState().clear();
  useDraftStore.setState({ drafts: new Map([[A, "a"], [`${B}::asset::x.md`, "x"], ['{"kind":"prompt","slug":"c"}', "c"]]) });
  render(<CloseQuestion />);
  await listenForCloseRequests();
});
afterEach(() => {
  cleanup();
  useActiveEditorStore.getState().clear();
});

const destroyed = () => core.calls("plugin:window|destroy").length;
const requestClose = () => core.emit(CLOSE_REQUESTED, null);

describe("the close question", () => {
  it("without unsaved changes lets the window go at once", async () => {
    requestClose();
    await vi.waitFor(() => expect(destroyed()).toBe(1));
    expect(useCloseQuestionStore.getState().open).toBe(false);
  });

  it("with two dirty keys asks with the plural title, and Cancel keeps the window", async () => {
    useDirtyStore.setState({ dirty: new Set([A, B]) });
    requestClose();
    await screen.findByText("Save 2 unsaved changes?");
    screen.getByRole("button", { name: "Cancel" }).click();
    await vi.waitFor(() => expect(useCloseQuestionStore.getState().open).toBe(false));
    expect(destroyed()).toBe(0);
  });

  it("Discard all clears every key, drops its drafts and lets the window go", async () => {
    useDirtyStore.setState({ dirty: new Set([A, B]) });
    requestClose();
    (await screen.findByRole("button", { name: "Discard all" })).click();
    await vi.waitFor(() => expect(destroyed()).toBe(1));
    expect(useDirtyStore.getState().dirty.size).toBe(0);
    expect([...useDraftStore.getState().drafts.keys()]).toEqual(['{"kind":"prompt","slug":"c"}']);
  });

  it.each([
    ["the open editor's save leaves another key dirty", true, [B], "Save 1 unsaved change?"],
    ["the save fails", false, [A, B], "Save 2 unsaved changes?"],
  ])("Save all keeps the question open when %s", async (_, saved, left, title) => {
    useDirtyStore.setState({ dirty: new Set([A, B]) });
    useActiveEditorStore.getState().lend({
      requestSave: async () => {
        if (saved) useDirtyStore.getState().markClean(A);
        return saved;
      },
    });
    requestClose();
    (await screen.findByRole("button", { name: "Save all" })).click();
    await screen.findByText(title);
    expect([...useDirtyStore.getState().dirty]).toEqual(left);
    expect(useCloseQuestionStore.getState().open).toBe(true);
    expect(destroyed()).toBe(0);
  });

  it("Save all with the only dirty artifact saved lets the window go", async () => {
    useDirtyStore.setState({ dirty: new Set([A]) });
    useActiveEditorStore.getState().lend({
      requestSave: async () => {
        useDirtyStore.getState().markClean(A);
        return true;
      },
    });
    requestClose();
    (await screen.findByRole("button", { name: "Save all" })).click();
    await vi.waitFor(() => expect(destroyed()).toBe(1));
  });
});
