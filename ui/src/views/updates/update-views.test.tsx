// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { artifactKey } from "../../artifacts/artifact-key";
import { useActiveEditorStore } from "../../stores/active-editor";
import { useDirtyStore } from "../../stores/dirty";
import { useUpdateStore } from "../../stores/update";
import { fakeCore, type FakeCore } from "../../testing/fake-core";
import { mountSyncView, syncViewPage } from "../../testing/sync-view";
import { InstallUpdatePill, SaveBeforeUpdateQuestion, UpdateProgressDialog } from "./update-views";

let core: FakeCore;
const A = artifactKey({ kind: "prompt", slug: "a" });
const B = artifactKey({ kind: "prompt", slug: "b" });

beforeEach(() => {
  core = fakeCore();
  core.answer("plugin:updater|check", () => null);
  useUpdateStore.setState({ phase: { kind: "idle" }, available: true, latestVersion: "2.2.0", confirmOpen: false });
  useDirtyStore.setState({ dirty: new Set([A, B]) });
  useActiveEditorStore.setState({
    requestSave: async () => {
      useDirtyStore.getState().markClean(A);
      return true;
    },
  });
  mountSyncView(syncViewPage(), (
    <>
      <InstallUpdatePill />
      <SaveBeforeUpdateQuestion />
      <UpdateProgressDialog />
    </>
  ));
});
afterEach(() => {
  cleanup();
  useActiveEditorStore.setState({ requestSave: null });
});

describe("the update's screens", () => {
  it("the pill asks first with the count; after the open editor saved one, the question stays with the new count", async () => {
    fireEvent.click(screen.getByRole("button", { name: "Install update" }));
    await screen.findByText("Save 2 unsaved changes before updating?");
    fireEvent.click(screen.getByRole("button", { name: "Save all" }));
    await screen.findByText("Save 1 unsaved change before updating?");
    expect(screen.getByRole("alertdialog")).toBeTruthy();
    expect(core.calls("plugin:updater|check")).toHaveLength(0);
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    await waitFor(() => expect(screen.queryByRole("alertdialog")).toBeNull());
    expect(useDirtyStore.getState().dirtyKeys()).toEqual([B]);
    expect(screen.getByRole("button", { name: "Install update" })).toBeTruthy();
  });

  it.each([
    [{ kind: "downloading", pct: 42 } as const, "Downloading… 42%", "42"],
    [{ kind: "waiting_for_writes" } as const, "Waiting for pending operations…", "100"],
    [{ kind: "installing" } as const, "Installing…", "100"],
  ])("the progress dialog for %j says %j", (phase, status, filled) => {
    act(() => useUpdateStore.setState({ phase }));
    expect(screen.getByText("Updating Veltrix…")).toBeTruthy();
    expect(screen.getByRole("status").textContent).toContain(status);
    expect(screen.getByRole("progressbar").getAttribute("aria-valuenow")).toBe(filled);
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
    expect(screen.getByRole("dialog")).toBeTruthy();
  });
});
