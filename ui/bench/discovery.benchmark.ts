// @vitest-environment jsdom
// The detection dialog over many found clones, and the Blocked contexts dialog beside
// the side files' publish state over many named contexts: time from mount to the first
// rows (then Select all) and heap growth. Run by hand (npm run benchmark:discovery).
import { createElement } from "react";
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import { describe, it } from "vitest";
import { useLanguageStore } from "../src/catalogue/language-store";
import { TooltipProvider } from "../src/components/ui/tooltip";
import { createQueryClient } from "../src/query/client";
import { useSideFilePrStatus } from "../src/query/side-files";
import { useDataFolderStatusStore } from "../src/stores/data-folder-status";
import { fakeCore } from "../src/testing/fake-core";
import { DetectTargetsDialog } from "../src/views/discovery/detect-targets-dialog";
import { useWorkflowDenylistDialogStore, WorkflowDenylistDialog } from "../src/views/side-files/denylist";

const RUNS = 5;

async function timed(label: string, work: () => Promise<void>): Promise<void> {
  await work();
  const before = process.memoryUsage().heapUsed;
  const times: number[] = [];
  for (let run = 0; run < RUNS; run += 1) {
    const start = performance.now();
    await work();
    times.push(performance.now() - start);
  }
  times.sort((a, b) => a - b);
  const growth = (process.memoryUsage().heapUsed - before) / RUNS / 1024;
  console.log(`${label}: median ${times[Math.floor(RUNS / 2)].toFixed(1)} ms, max ${times[RUNS - 1].toFixed(1)} ms, heap growth ${growth.toFixed(0)} KiB per run`);
}

function page(children: ReturnType<typeof createElement>) {
  const client = createQueryClient();
  client.setDefaultOptions({ queries: { retry: false } });
  render(createElement(QueryClientProvider, { client }, createElement(TooltipProvider, null, children)));
}

function PendingCount() {
  return createElement("output", { "data-count": useSideFilePrStatus().count });
}

describe("discovery views at scale", () => {
  useLanguageStore.setState({ language: "en" });
  useDataFolderStatusStore.setState({ ready: true, valid: true, path: "/d", lastError: null, recovery: null });

  it.each([1_000, 10_000])("detection dialog over %i candidates", async (count) => {
    const core = fakeCore();
    const candidates = Array.from({ length: count }, (_, i) => ({ context_slug: "tools", path: `/home/me/src/clone-${i}`, matched_url: "https://h/tools.git" }));
    core.answer("scan_for_target_candidates", () => ({ candidates, timed_out: false, folders_scanned: count * 3 }));
    await timed(`${count} candidates: mount, first rows, Select all`, async () => {
      page(createElement(DetectTargetsDialog, { context: "tools", label: "Tools", targets: [], onClose: () => {} }));
      await screen.findByText(`${count * 3} folders scanned`);
      fireEvent.click(screen.getByRole("button", { name: "Select all" }));
      await screen.findByRole("button", { name: "Deselect all" });
      cleanup();
    });
  });

  it.each([1_000, 10_000])("blocked contexts dialog and publish state over %i named contexts", async (count) => {
    const core = fakeCore();
    const slugs = Array.from({ length: count }, (_, i) => `ctx-${i}`);
    const status = { divergent_from_main: true, operation: null, blocked_invalid: false, in_pr: null };
    core.answer("list_named_contexts", () => slugs);
    core.answer("workflow_denylist", () => ({ blocked: slugs.slice(0, count / 10), exists: true, parse_error: null, hash: "h" }));
    for (const name of ["categories_registry_status", "memory_meta_status", "workflow_denylist_status"]) core.answer(name, () => status);
    core.answer("workflow_types_pr_status", () => slugs.map((context) => ({ context, relative_path: `contexts/${context}/workflow-type.json`, ...status })));
    core.answer("origins_pr_status", () => slugs.map((context) => ({ context, relative_path: `contexts/${context}/origins.yaml`, ...status })));
    const expected = String(3 + 2 * count);
    await timed(`${count} contexts: mount, lists and count`, async () => {
      useWorkflowDenylistDialogStore.setState({ open: true });
      page(createElement("div", null, createElement(WorkflowDenylistDialog), createElement(PendingCount)));
      await screen.findByRole("button", { name: `Block ctx-${count / 10}` });
      await waitFor(() => {
        if (document.querySelector("output")?.getAttribute("data-count") !== expected) throw new Error("not yet");
      });
      cleanup();
    });
  });
});
