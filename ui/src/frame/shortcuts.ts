// The window's keyboard shortcuts and the blocker that runs before every other key
// listener while the hosting account is not confirmed or the repository is changing.
import type { AnyRouter } from "@tanstack/react-router";
import { useActiveEditorStore } from "../stores/active-editor";
import { useDiagnoseDialogStore } from "../stores/diagnose-dialog";
import { useDividerStore, useSearchPaletteStore } from "../stores/preference-stores";
import { useRepositoryChangeDialogStore } from "../stores/repository-change-dialog";
import { useRepositorySessionStore } from "../stores/repository-session";
import { frameHooks } from "./hooks";
import { openArtifactKey, requestNewPullRequest } from "./navigation";

// Ctrl without Alt and without AltGraph; Meta plays no part.
function isControl(event: KeyboardEvent): boolean {
  return event.ctrlKey && !event.altKey && !event.getModifierState("AltGraph");
}

function isTextField(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  if (target instanceof HTMLTextAreaElement) return true;
  if (target instanceof HTMLInputElement) {
    return !["button", "checkbox", "radio", "range", "color", "file", "submit", "reset", "image"].includes(target.type);
  }
  return false;
}

export function isEditingText(target: EventTarget | null): boolean {
  if (isTextField(target)) return true;
  return target instanceof Element && target.closest("[contenteditable=''], [contenteditable='true'], .monaco-editor") !== null;
}

export function anyDialogOpen(): boolean {
  return document.querySelector("[role='dialog'][data-state='open'], [role='alertdialog'][data-state='open']") !== null;
}

const FRAME_KEYS = new Set(["\\", "s", "."]);

export function handleShortcut(event: KeyboardEvent, router: AnyRouter): void {
  if (!isControl(event)) return;
  const key = event.key.toLowerCase();
  if (useDiagnoseDialogStore.getState().open) {
    if (FRAME_KEYS.has(key) || (key === "p" && event.shiftKey)) event.preventDefault();
    return;
  }
  const editor = useActiveEditorStore.getState();
  switch (key) {
    case "\\": {
      const open = openArtifactKey(router);
      if (open === null) return;
      event.preventDefault();
      useDividerStore.getState().toggleCollapsed(open);
      return;
    }
    case "s":
      event.preventDefault();
      if (!editor.readOnly) void editor.requestSave?.();
      return;
    case ".":
      event.preventDefault();
      useSearchPaletteStore.getState().toggle();
      return;
    case "p":
      if (!event.shiftKey) return;
      event.preventDefault();
      void requestNewPullRequest(router);
      return;
    case "z":
    case "y": {
      if (isEditingText(event.target) || isEditingText(document.activeElement) || anyDialogOpen() || editor.readOnly) return;
      if (frameHooks.undo(key === "y" || event.shiftKey)) event.preventDefault();
      return;
    }
  }
}

export function accessUnconfirmed(): boolean {
  const session = useRepositorySessionStore.getState();
  return !session.authProbeComplete || !session.patValid;
}

const EDITING_KEYS = new Set(["a", "c", "v", "x", "z", "y", "arrowleft", "arrowright", "home", "end", "backspace", "delete"]);

export function blockShortcut(event: KeyboardEvent): void {
  if (!event.ctrlKey && !event.metaKey) return;
  if (!accessUnconfirmed() && !useRepositoryChangeDialogStore.getState().open) return;
  event.stopImmediatePropagation();
  const altGraph = event.getModifierState("AltGraph");
  const editing = isTextField(event.target) && (altGraph || (event.ctrlKey && event.altKey) || EDITING_KEYS.has(event.key.toLowerCase()));
  if (!editing) event.preventDefault();
}

// The blocker goes first, on the window in the capture phase.
export function installShortcutBlocker(target: Window = window): () => void {
  target.addEventListener("keydown", blockShortcut, true);
  return () => target.removeEventListener("keydown", blockShortcut, true);
}

export function installShortcuts(router: AnyRouter, target: Window = window): () => void {
  const listener = (event: KeyboardEvent) => handleShortcut(event, router);
  target.addEventListener("keydown", listener);
  return () => target.removeEventListener("keydown", listener);
}
