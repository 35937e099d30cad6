// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AnyRouter } from "@tanstack/react-router";
import { useActiveEditorStore } from "../stores/active-editor";
import { useDiagnoseDialogStore } from "../stores/diagnose-dialog";
import { useSearchPaletteStore } from "../stores/preference-stores";
import { useRepositorySessionStore } from "../stores/repository-session";
import { frameHooks } from "./hooks";
import { blockShortcut, handleShortcut } from "./shortcuts";

const router = { state: { matches: [] } } as unknown as AnyRouter;
const requestSave = vi.fn(async () => true);
let undo: ReturnType<typeof vi.fn>;

beforeEach(() => {
  useActiveEditorStore.getState().lend({ requestSave, readOnly: false });
  useDiagnoseDialogStore.setState({ open: false });
  useSearchPaletteStore.setState({ isOpen: false });
  useRepositorySessionStore.setState({ authProbeComplete: true, patValid: true });
  undo = vi.fn(() => true);
  frameHooks.undo = undo as unknown as typeof frameHooks.undo;
});
afterEach(() => {
  document.body.innerHTML = "";
  useActiveEditorStore.getState().clear();
  requestSave.mockClear();
  vi.restoreAllMocks();
});

type Press = { key: string; shift?: boolean; alt?: boolean; altGraph?: boolean; meta?: boolean; ctrl?: boolean };

function press({ key, shift = false, alt = false, altGraph = false, meta = false, ctrl = true }: Press, target: Element = document.body) {
  const event = new KeyboardEvent("keydown", {
    key,
    ctrlKey: ctrl,
    shiftKey: shift,
    altKey: alt,
    metaKey: meta,
    modifierAltGraph: altGraph,
    bubbles: true,
    cancelable: true,
  } as KeyboardEventInit);
  Object.defineProperty(event, "target", { value: target });
  return event;
}

function field(): HTMLInputElement {
  const input = document.createElement("input");
  document.body.append(input);
  input.focus();
  return input;
}

describe("the shortcuts", () => {
  it.each([
    ["Ctrl+S saves", { key: "s" }, 1, true],
    ["Ctrl+Shift+S saves", { key: "S", shift: true }, 1, true],
    ["Ctrl+Alt+S does nothing", { key: "s", alt: true }, 0, false],
    ["AltGraph+S does nothing", { key: "s", altGraph: true }, 0, false],
  ] as const)("%s", (_, keys, saves, suppressed) => {
    const event = press(keys);
    handleShortcut(event, router);
    expect(requestSave).toHaveBeenCalledTimes(saves);
    expect(event.defaultPrevented).toBe(suppressed);
  });

  it("Ctrl+S on a read-only canvas only keeps the web view from acting", () => {
    useActiveEditorStore.getState().lend({ readOnly: true });
    const event = press({ key: "s" });
    handleShortcut(event, router);
    expect(requestSave).not.toHaveBeenCalled();
    expect(event.defaultPrevented).toBe(true);
  });

  it("Ctrl+. toggles the search palette", () => {
    handleShortcut(press({ key: "." }), router);
    expect(useSearchPaletteStore.getState().isOpen).toBe(true);
    handleShortcut(press({ key: "." }), router);
    expect(useSearchPaletteStore.getState().isOpen).toBe(false);
  });

  it.each([
    ["in a text field", () => field(), false],
    ["while a dialog is open", () => {
      document.body.insertAdjacentHTML("beforeend", '<div role="alertdialog" data-state="open"></div>');
      return document.body;
    }, false],
    ["on a read-only canvas", () => {
      useActiveEditorStore.getState().lend({ readOnly: true });
      return document.body;
    }, false],
    ["anywhere else", () => document.body, true],
  ])("Ctrl+Z %s undoes: %s", (_, place, undone) => {
    const event = press({ key: "z" }, place());
    handleShortcut(event, router);
    expect(undo).toHaveBeenCalledTimes(undone ? 1 : 0);
    expect(event.defaultPrevented).toBe(undone);
  });

  it.each([
    ["Ctrl+Shift+Z redoes", { key: "Z", shift: true }],
    ["Ctrl+Y redoes", { key: "y" }],
  ])("%s", (_, keys) => {
    handleShortcut(press(keys), router);
    expect(undo).toHaveBeenCalledWith(true);
  });

  it("with the diagnose dialog open, only the four keys lose their default and nothing runs", () => {
    useDiagnoseDialogStore.setState({ open: true });
    const cases: [Press, boolean][] = [
      [{ key: "\\" }, true],
      [{ key: "s" }, true],
      [{ key: "." }, true],
      [{ key: "P", shift: true }, true],
      [{ key: "p" }, false],
      [{ key: "z" }, false],
      [{ key: "c" }, false],
    ];
    for (const [keys, suppressed] of cases) {
      const event = press(keys);
      handleShortcut(event, router);
      expect(event.defaultPrevented, keys.key).toBe(suppressed);
    }
    expect(requestSave).not.toHaveBeenCalled();
    expect(undo).not.toHaveBeenCalled();
    expect(useSearchPaletteStore.getState().isOpen).toBe(false);
  });
});

describe("the shortcut blocker", () => {
  const blocked = (keys: Press, target: Element) => {
    const event = press(keys, target);
    const stop = vi.spyOn(event, "stopImmediatePropagation");
    blockShortcut(event);
    return { stopped: stop.mock.calls.length > 0, suppressed: event.defaultPrevented };
  };

  it("stands aside while the account is confirmed", () => {
    expect(blocked({ key: "f" }, document.body)).toEqual({ stopped: false, suppressed: false });
  });

  it.each([
    ...["a", "c", "v", "x", "z", "y", "ArrowLeft", "ArrowRight", "Home", "End", "Backspace", "Delete"].map(
      (key) => [key, { key }, true, false] as const,
    ),
    ["AltGraph", { key: "q", altGraph: true }, true, false],
    ["Ctrl+Alt", { key: "q", alt: true }, true, false],
    ["f in a field", { key: "f" }, true, true],
    ["r in a field", { key: "r" }, true, true],
    ["c outside a field", { key: "c" }, false, true],
    ["Meta+c outside a field", { key: "c", meta: true, ctrl: false }, false, true],
  ] as const)("while the account is not confirmed, %s keeps its default only in a field", (_, keys, inField, suppressed) => {
    useRepositorySessionStore.setState({ patValid: false });
    const target = inField ? field() : document.body;
    expect(blocked(keys, target)).toEqual({ stopped: true, suppressed });
  });
});
