// @vitest-environment jsdom
// The pull-request detail at scale, every third file pending: the rows of one pull
// request, its pending index and the update it sends, and the page's first render with
// its file rows mounted (over an in-page core). Run by hand (npm run benchmark:pr-detail),
// never by CTest.
import { describe, expect, it } from "vitest";
import { act, cleanup, screen } from "@testing-library/react";
import type { PrSummaryDto } from "../src/bindings";
import { useLanguageStore } from "../src/catalogue/language-store";
import { createQueryClient } from "../src/query/client";
import { useForcedResolutionStore } from "../src/stores/forced-resolution";
import { usePrRuntimeStore } from "../src/stores/pr-runtime";
import { resetRepositorySession } from "../src/stores/repository-session";
import { renderRoutes } from "../src/testing/canvas-route";
import { fakeCore } from "../src/testing/fake-core";
import { sizeWindowedLists } from "../src/testing/windowed-sizes";
import { detailRows, pendingIndex, updateSpec } from "../src/views/pr-detail/pr-detail-model";
import { PrDetailPage } from "../src/views/pr-detail/pr-detail-page";
import { measure, measureAsync } from "./measure";

function pull(count: number): PrSummaryDto {
  const contexts = Array.from({ length: 20 }, (_, index) => ({ context: `c${index}`, last_pushed_sha: "s", has_pending_update: index % 2 === 0 }));
  return {
    number: 7,
    title: "A large pull request",
    body: "Why: **scale**",
    state: "conflict",
    branch: "veltrix/u1/large",
    created_at: new Date(Date.now() - 3_600_000).toISOString(),
    html_url: "https://github.com/acme/veldata/pull/7",
    files: Array.from({ length: count }, (_, index) => ({
      // Skills of four files each: several pending files of one artifact.
      artifact_id: { kind: "skill" as const, context: { kind: "named" as const, slug: "docs" }, slug: `s-${Math.floor(index / 4)}` },
      relative_path: `contexts/docs/skills/s-${Math.floor(index / 4)}/file-${index}.md`,
      last_pushed_sha: "s",
      has_pending_update: index % 3 === 0,
    })),
    registry: { last_pushed_sha: "s", has_pending_update: true },
    workflow_types: contexts,
    origins: contexts,
  };
}

describe("the detail page", () => {
  it.each([1_000, 10_000])("over %i files", async (count) => {
    const pr = pull(count);
    measure(`${count}: detail rows`, 20, () => detailRows(pr));
    const rows = detailRows(pr);
    measure(`${count}: pending index`, 20, () => pendingIndex(rows));
    const index = pendingIndex(rows);
    measure(`${count}: the update sent`, 20, () => updateSpec(pr.number, index, " Fix typo "));
    // Every skill has a pending file among its four: one change each.
    expect(updateSpec(pr.number, index, null).file_changes.length).toBe(count / 4);

    const core = fakeCore();
    core.answer("pr_list_mine", () => [pr]);
    core.answer("load_upstream_file_by_path", () => ({ text: "old", is_binary: false, size_bytes: 3 }));
    core.answer("read_working_file_by_path", () => ({ text: "new", exists: true, is_binary: false, size_bytes: 3 }));
    useLanguageStore.setState({ language: "en" });
    useForcedResolutionStore.setState({ isInitialValidationComplete: true, blockedFiles: [] });
    usePrRuntimeStore.getState().clear();
    resetRepositorySession();
    const restore = sizeWindowedLists(600, 36);
    window.scrollTo = () => {};
    await measureAsync(`${count}: first render of the detail, rows mounted`, 5, async () => {
      renderRoutes(createQueryClient(), { "/pr/$prNumber": PrDetailPage }, "/pr/7");
      await screen.findAllByRole("button", { expanded: false }, { timeout: 60_000 });
      // Only the rows in and near the viewport are drawn.
      expect(document.querySelectorAll(".vlx-file-row").length).toBeLessThan(40);
      act(() => cleanup());
    });
    restore();
  }, 300_000);
});
