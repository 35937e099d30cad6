// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import type { QueryClient } from "@tanstack/react-query";
import { CrashScreen } from "../../components/crash-screen";
import { Dialog } from "../../components/ui/dialog";
import { useCloseQuestionStore } from "../../stores/close-question";
import { useDiagnoseDialogStore } from "../../stores/diagnose-dialog";
import { fakeCore, type FakeCore } from "../../testing/fake-core";
import { mountSyncView, syncViewPage } from "../../testing/sync-view";
import { DiagnoseDialog } from "./diagnose-dialog";

let core: FakeCore;
let client: QueryClient;

beforeEach(() => {
  core = fakeCore();
  client = syncViewPage();
  core.answer("triage_inbox", () => "");
  useCloseQuestionStore.setState({ open: false });
});
afterEach(() => {
  cleanup();
  act(() => useDiagnoseDialogStore.setState({ open: false, report: null, form: { typed: null, result: null } }));
});

const openButton = () => screen.getByRole("button", { name: "Open" }) as HTMLButtonElement;
const inboxField = () => screen.getByLabelText("Package inbox") as HTMLInputElement;

function showDialog(report: { message: string; details: string | null } | null = null) {
  mountSyncView(client, <DiagnoseDialog />);
  act(() => useDiagnoseDialogStore.getState().show(report));
}

describe("the diagnose form's result", () => {
  const session = { session_dir: "/state/triage/s1", prompt_file: "/state/triage/s1/prompt.md", launched: false };
  it.each([
    ["opened", () => ({ ...session, launched: true, error: null }), "The diagnosis console opened.", ["Session folder: /state/triage/s1"]],
    [
      "claude_missing",
      () => ({ ...session, error: { kind: "claude_missing" } }),
      "Claude Code (claude) was not found, so the diagnosis console did not open.",
      ["File to paste: /state/triage/s1/prompt.md", "Session folder: /state/triage/s1"],
    ],
    [
      "launch_failed",
      () => ({ ...session, error: { kind: "launch_failed", detail: "no terminal" } }),
      "The diagnosis console could not be opened. Details: no terminal",
      ["File to paste: /state/triage/s1/prompt.md", "Session folder: /state/triage/s1"],
    ],
    [
      "launch_failed without a session folder",
      () => ({ ...session, session_dir: "", error: { kind: "launch_failed", detail: "x" } }),
      "The diagnosis console could not be opened. Details: x",
      ["File to paste: /state/triage/s1/prompt.md"],
    ],
    [
      "session_failed",
      () => ({ session_dir: null, prompt_file: null, launched: false, error: { kind: "session_failed", detail: "read-only" } }),
      "The diagnosis session could not be prepared. Details: read-only",
      [],
    ],
    ["an error value", () => Promise.reject("The inbox folder is empty"), "The diagnosis session could not be prepared. Details: The inbox folder is empty", []],
    [
      "a throw",
      () => Promise.reject(new Error("bridge gone")),
      "The diagnosis session could not be prepared. Details: bridge gone",
      [],
    ],
  ])("%s", async (_name, answer, text, paths) => {
    core.answer("start_triage", answer);
    showDialog();
    await waitFor(() => expect(openButton().disabled).toBe(false));
    fireEvent.click(openButton());
    await screen.findByText(text);
    const shown = [...document.querySelectorAll(".vlx-diagnose-path")].map((node) => node.textContent);
    expect(shown).toEqual(paths);
    expect(screen.getByRole("dialog")).toBeTruthy();
  });
});

describe("the diagnose dialog", () => {
  it("sends the typed inbox and the report, then reads the inbox again", async () => {
    core.answer("triage_inbox", () => "/srv/old");
    core.answer("start_triage", () => ({ session_dir: "/s", prompt_file: "/s/p", launched: true, error: null }));
    showDialog({ message: "Save failed", details: null });
    expect(screen.getByText("The error on screen goes with it.")).toBeTruthy();
    await waitFor(() => expect(inboxField().value).toBe("/srv/old"));
    fireEvent.change(inboxField(), { target: { value: " /srv/in " } });
    fireEvent.click(openButton());
    await screen.findByText("The diagnosis console opened.");
    expect(core.calls("start_triage")[0].args).toEqual({ inbox: " /srv/in ", report: { message: "Save failed", details: null } });
    await waitFor(() => expect(core.calls("triage_inbox")).toHaveLength(2));
  });

  it("comes back on top of a dialog opened over it, keeping what was typed; not over the close question", async () => {
    showDialog();
    await waitFor(() => expect(inboxField().disabled).toBe(false));
    fireEvent.change(inboxField(), { target: { value: "/srv/typed" } });
    const layerOfDiagnose = () => screen.getByLabelText("Package inbox").closest("body > *");
    mountSyncView(client, <Dialog open onOpenChange={() => {}} title="Other" />);
    const other = (await screen.findByText("Other")).closest("body > *")!;
    await waitFor(() => expect(other.compareDocumentPosition(layerOfDiagnose()!) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy());
    expect(layerOfDiagnose()?.getAttribute("aria-hidden")).toBeNull();
    expect(inboxField().value).toBe("/srv/typed");
    cleanup();

    useCloseQuestionStore.setState({ open: true });
    showDialog();
    await waitFor(() => expect(inboxField().disabled).toBe(false));
    const before = useDiagnoseDialogStore.getState().layer;
    mountSyncView(client, <Dialog open onOpenChange={() => {}} title="Close question" />);
    await screen.findByText("Close question");
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(useDiagnoseDialogStore.getState().layer).toBe(before);
  });
});

describe("the crash screen", () => {
  it("sends the crash's message and component stack", async () => {
    core.answer("start_triage", () => ({ session_dir: "/s", prompt_file: "/s/p", launched: true, error: null }));
    mountSyncView(client, <CrashScreen error={new Error("the view broke")} componentStack={"\n    at Throwing"} />);
    const form = screen.getByRole("region", { name: "Diagnose a problem" });
    expect(within(form).getByText(/Veltrix opens Claude Code/)).toBeTruthy();
    await waitFor(() => expect(openButton().disabled).toBe(false));
    fireEvent.click(openButton());
    await screen.findByText("The diagnosis console opened.");
    expect(core.calls("start_triage")[0].args.report).toEqual({ message: "the view broke", details: "\n    at Throwing" });
  });
});
