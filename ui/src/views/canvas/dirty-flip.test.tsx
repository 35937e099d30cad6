// @vitest-environment jsdom
import { Profiler } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import type { QueryClient } from "@tanstack/react-query";
import { artifactKey } from "../../artifacts/artifact-key";
import type { ArtifactIdDto } from "../../bindings";
import { useDirtyStore } from "../../stores/dirty";
import { renderRoutes } from "../../testing/canvas-route";
import type { FakeCore } from "../../testing/fake-core";
import { agent, content, memory, textEditorsCanvas } from "../../testing/text-editors";
import { RevertAllPill } from "../revert/revert-all-pill";
import { CanvasRoute } from "./canvas-route";

const NOT_DIVERGENT = { divergent_from_main: false, operation: null, blocked_invalid: false, in_pr: null };

let core: FakeCore;
let client: QueryClient;
let files: Map<string, string>;

beforeEach(() => {
  ({ core, client, files } = textEditorsCanvas());
  core.answer("memory_meta", () => ({ entries: [], exists: false, parse_error: null, hash: null }));
  for (const name of ["categories_registry_status", "memory_meta_status", "workflow_denylist_status"]) core.answer(name, () => NOT_DIVERGENT);
  core.answer("workflow_types_pr_status", () => []);
  core.answer("origins_pr_status", () => []);
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("a keystroke into a clean editor", () => {
  // Each kind's file, and the body its text editor shows.
  const cases: [string, ArtifactIdDto, string, string][] = [
    ["agent", agent, "---\nname: Reviewer\ndescription: Reviews code\n---\n", "Body\n"],
    ["content", content, "---\nslug: style\ntitle: Style\ndescription: House style\n---\n", "Be brief.\n"],
    ["memory", memory, "", "# Memory\n\nBe quick.\n"],
  ];

  it.each(cases)("the %s is dirty at once, the frame's revert pill draws once for the flip, and Save writes what was typed", async (_kind, id, front, body) => {
    const key = artifactKey(id);
    files.set(key, front + body);
    // Drawings of the pill, which shows only whether anything is unsaved.
    let draws = 0;
    const frame = (
      <Profiler id="revert pill" onRender={(_id, phase) => void (phase === "update" && (draws += 1))}>
        <RevertAllPill />
      </Profiler>
    );
    renderRoutes(client, { "/": () => <p>home</p>, "/editor/$artifactKey": CanvasRoute }, `/editor/${encodeURIComponent(key)}`, frame);
    const area = await screen.findByLabelText<HTMLTextAreaElement>("code editor");
    await waitFor(() => expect(client.isFetching()).toBe(0));
    expect(useDirtyStore.getState().isDirty(key)).toBe(false);
    expect(screen.queryByRole("button", { name: "Revert all changes" })).toBeNull();
    const before = draws;

    let typed = body;
    for (const char of "xyz") {
      typed += char;
      fireEvent.change(area, { target: { value: typed } });
      expect(useDirtyStore.getState().isDirty(key)).toBe(true);
    }
    await screen.findByRole("button", { name: "Revert all changes" });
    expect(draws - before).toBe(1);

    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(core.calls("save")).toHaveLength(1));
    expect(core.calls("save")[0].args.text).toBe(front + typed);
    await waitFor(() => expect(useDirtyStore.getState().isDirty(key)).toBe(false));
    await waitFor(() => expect(screen.queryByRole("button", { name: "Revert all changes" })).toBeNull());
    expect(draws - before).toBe(2);
  });
});
