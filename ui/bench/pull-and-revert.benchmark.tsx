// @vitest-environment jsdom
// The pull of main and the reverts at scale: the revert-all rows, the path index and the
// unsaved-edit gate over as many paths, and a first render of the pull preview and of the
// revert-all dialog with their drawn rows counted. Run by hand (npx vitest run --config
// vitest.benchmark.config.ts bench/pull-and-revert.benchmark.tsx), never by CTest.
import { describe, expect, it, vi } from "vitest";
import { act, cleanup } from "@testing-library/react";
import { QueryClient } from "@tanstack/react-query";
import type { ReactNode } from "react";
import { artifactKey, artifactRelativePath } from "../src/artifacts/artifact-key";
import type { ArtifactIdDto, ArtifactSummary } from "../src/bindings";
import { useDataFolderStatusStore } from "../src/stores/data-folder-status";
import { useDirtyStore } from "../src/stores/dirty";
import { usePrRuntimeStore, usePublishableStore } from "../src/stores/pr-runtime";
import { useRepositorySessionStore } from "../src/stores/repository-session";
import { useWizardRequestStore } from "../src/stores/wizard-requests";
import { renderInRouter } from "../src/testing/render-in-router";
import { fakeCore } from "../src/testing/fake-core";
import { sizeWindowedLists } from "../src/testing/windowed-sizes";
import { pathIndexOf, pathsTouchArtifact } from "../src/views/pull/path-index";
import { PullPreviewModal } from "../src/views/pull/pull-preview-modal";
import { RevertAllDialog } from "../src/views/revert/revert-all-dialog";
import { revertAllRows } from "../src/views/revert/revert-all-model";
import { measure } from "./measure";

vi.mock("sonner", () => ({ toast: Object.assign(vi.fn(), { success: vi.fn(), error: vi.fn() }) }));

function ids(count: number): ArtifactIdDto[] {
  return Array.from({ length: count }, (_, index): ArtifactIdDto =>
    index % 3 === 0 ? { kind: "skill", context: { kind: "global" }, slug: `skill-${index}` } : { kind: "prompt", slug: `prompt-${index}` },
  );
}

const summaries = (list: ArtifactIdDto[]) => list.map((id) => ({ id, kind: id.kind, slug: "slug" in id ? id.slug : "", title: "" }) as ArtifactSummary);

function renderAt(element: ReactNode, client: QueryClient) {
  renderInRouter(element, client);
}

async function settle(): Promise<void> {
  for (let round = 0; round < 20; round += 1) await act(async () => await new Promise((resolve) => setTimeout(resolve, 0)));
}

// jsdom has no scrolling; the router restores the scroll position on every load.
window.scrollTo = () => {};

describe("pull and revert", () => {
  it.each([1_000, 10_000])("over %i artifacts", async (count) => {
    const list = ids(count);
    const keys = list.map(artifactKey);
    const paths = list.map((id, index) => (id.kind === "skill" && index % 2 === 0 ? `${artifactRelativePath(id).slice(0, -8)}assets/a.txt` : artifactRelativePath(id)));
    const renames = list.slice(0, count / 10).map((id, index) => ({ oldId: { kind: "prompt", slug: `old-${index}` } as ArtifactIdDto, newId: id }));
    const dirty = new Set(keys);
    measure(`${count}: revert-all rows (${count / 10} renames)`, 10, () =>
      revertAllRows({ dirty, publishable: {}, fileStates: {}, renames, pathOnly: [], legacy: new Set() }),
    );
    const rows = summaries(list);
    measure(`${count}: path index built and asked for ${count} paths`, 10, () => {
      const index = pathIndexOf([...rows]);
      return paths.map((path) => index.keyFor(path));
    });
    measure(`${count}: the gate over ${count} paths`, 10, () => pathsTouchArtifact(paths, list[list.length - 1]));

    const unsize = sizeWindowedLists(600, 30);
    const core = fakeCore();
    core.answer("list", () => rows);
    core.answer("pr_pull_preview", () => ({
      origin_main_sha: "abc",
      conflicts: paths.slice(0, count / 2).map((relative_path) => ({ relative_path, hard_invalid: false })),
      updated_from_main: paths.slice(count / 2).map((relative_path) => ({ relative_path, hard_invalid: false })),
      your_changes_kept: [],
      commits: Array.from({ length: count }, (_, index) => ({ sha: `sha${index}abcdef`, summary: `Commit ${index}`, author: "Bo" })),
      merged_prs: [],
      rewritten_remote: null,
    }));
    core.answer("pr_list_renames", () => renames.map((pair) => ({ old_id: pair.oldId, new_id: pair.newId })));
    core.answer("pr_legacy_memories_on_main", () => []);
    core.answer("pr_origin_main_resolves", () => true);
    // The side-file statuses go unanswered: no side file differs.
    useDataFolderStatusStore.setState({ ready: true, valid: true, path: "/data", lastError: null, recovery: null });
    useRepositorySessionStore.setState({ authProbeComplete: true, patValid: true });

    const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
    usePrRuntimeStore.getState().openPullPreview();
    let start = performance.now();
    renderAt(<PullPreviewModal />, client);
    await settle();
    const previewRows = document.querySelectorAll(".vlx-pull-row").length;
    console.log(`${count}: pull preview first render ${(performance.now() - start).toFixed(1)} ms, ${previewRows} rows mounted`);
    expect(previewRows).toBeLessThan(100);
    cleanup();
    usePrRuntimeStore.getState().closePullPreview();

    useDirtyStore.setState({ dirty });
    usePublishableStore.getState().clear();
    useWizardRequestStore.getState().openRevertAll();
    start = performance.now();
    renderAt(<RevertAllDialog />, new QueryClient({ defaultOptions: { queries: { retry: false } } }));
    await settle();
    const revertRows = document.querySelectorAll(".vlx-revert-row").length;
    console.log(`${count}: revert-all first render ${(performance.now() - start).toFixed(1)} ms, ${revertRows} rows mounted`);
    expect(revertRows).toBeGreaterThan(0);
    expect(revertRows).toBeLessThan(100);
    cleanup();
    useWizardRequestStore.getState().close();
    unsize();
  });
});
