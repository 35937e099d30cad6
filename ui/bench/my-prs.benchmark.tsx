// @vitest-environment jsdom
// My pull requests at scale: the list's order and the page's first render with its cards
// mounted, and the activity's 200 lines. Run by hand (npm run benchmark:my-prs), never by
// CTest.
import { describe, expect, it, vi } from "vitest";
import { act, cleanup } from "@testing-library/react";
import type { PrLogEntryDto, PrStateDto, PrSummaryDto } from "../src/bindings";
import { useLanguageStore } from "../src/catalogue/language-store";
import { translatorFor } from "../src/catalogue/translate";
import { createQueryClient } from "../src/query/client";
import { queryKeys } from "../src/query/keys";
import { renderRoutes } from "../src/testing/canvas-route";
import { fakeCore } from "../src/testing/fake-core";
import { sizeWindowedLists } from "../src/testing/windowed-sizes";
import { activityLines } from "../src/views/my-prs/activity-lines";
import { MyPrsPage } from "../src/views/my-prs/my-prs-page";
import { orderPrs } from "../src/views/my-prs/pr-list";
import { measure, measureAsync } from "./measure";

const STATES: PrStateDto[] = ["open", "conflict", "ready_to_merge", "merged_pending_pull"];

function pulls(count: number): PrSummaryDto[] {
  return Array.from({ length: count }, (_, index) => ({
    number: index + 1,
    title: `Update prompt: prompt-${index}`,
    body: index % 3 === 0 ? "" : `Why ${index}`,
    state: STATES[index % 4],
    branch: `veltrix/ann/b-${index}`,
    created_at: new Date(Date.UTC(2026, 0, 1) + index * 37_000).toISOString(),
    html_url: "",
    files: [{ artifact_id: { kind: "prompt", slug: `prompt-${index}` }, relative_path: `prompts/prompt-${index}.md`, last_pushed_sha: "s", has_pending_update: false }],
  }));
}

describe("my pull requests", () => {
  it.each([1_000, 10_000])("over %i pull requests", async (count) => {
    const list = pulls(count);
    measure(`${count}: order`, 20, () => orderPrs(list));

    useLanguageStore.setState({ language: "en" });
    vi.spyOn(window, "scrollTo").mockImplementation(() => {});
    const core = fakeCore();
    core.answer("pr_attribution_choices", () => ({ reconciled: true, choices: [] }));
    const restore = sizeWindowedLists(900, 104);
    let mounted = 0;
    await measureAsync(`${count}: first render of the list (cards mounted)`, 10, async () => {
      const client = createQueryClient();
      client.setQueryData(queryKeys.myPrs(), list);
      client.setQueryData(queryKeys.attributionChoices(), { reconciled: true, choices: [] });
      await act(async () => {
        await renderRoutes(client, { "/pr": MyPrsPage }, "/pr").load();
      });
      mounted = document.querySelectorAll(".vlx-pr-card").length;
      cleanup();
      return mounted;
    });
    console.log(`${count}: ${mounted} cards mounted`);
    expect(mounted).toBeGreaterThan(0);
    expect(mounted).toBeLessThan(30);
    restore();
    vi.restoreAllMocks();
  });

  it("draws the activity's 200 lines", () => {
    const entries: PrLogEntryDto[] = Array.from({ length: 200 }, (_, index) => ({
      at: new Date(Date.UTC(2026, 0, 1) + index * 1000).toISOString(),
      event: index % 2 === 0 ? { kind: "pr_updated", pr_number: index, commit_count: 2 } : { kind: "pr_conflict_detected", artifact_id: { kind: "prompt", slug: `p-${index}` } },
      context_summary: "",
    }));
    const t = translatorFor("en");
    measure("200 activity lines", 50, () => activityLines(entries, t, "en"));
  });
});
