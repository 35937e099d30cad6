// @vitest-environment jsdom
// The pull-request state at scale: hydrating from the summaries, a publishable derive's
// page work (over an in-page core), and a dashboard's badges after an equal refetch,
// whose renders are counted. Run by hand (npm run benchmark:pr-state), never by CTest.
import { describe, expect, it } from "vitest";
import { act, render } from "@testing-library/react";
import { Profiler } from "react";
import { TooltipProvider } from "../src/components/ui/tooltip";
import { artifactKey } from "../src/artifacts/artifact-key";
import type { ArtifactIdDto, ArtifactSummary } from "../src/bindings";
import { PrBadge } from "../src/components/badges/pr-badge";
import { deriveAndSetPublishable, usePrRuntimeStore, usePublishableStore } from "../src/stores/pr-runtime";
import { fakeCore } from "../src/testing/fake-core";
import { measure, measureAsync } from "./measure";

function summaries(count: number): ArtifactSummary[] {
  return Array.from({ length: count }, (_, index) => ({
    id: { kind: "prompt", slug: `prompt-${index}` },
    kind: "prompt",
    slug: `prompt-${index}`,
    title: `Prompt ${index}`,
    pr_state: index % 4 === 0 ? { pending_pr: 100 + (index % 9), last_pushed_sha: `sha-${index}`, conflict: false } : null,
  })) as unknown as ArtifactSummary[];
}

describe("pull-request state", () => {
  it.each([1_000, 10_000])("over %i summaries", async (count) => {
    const list = summaries(count);
    usePrRuntimeStore.getState().clear();
    measure(`${count}: hydrateFromSummaries, fresh`, 10, () => {
      usePrRuntimeStore.setState({ fileStates: {} });
      usePrRuntimeStore.getState().hydrateFromSummaries(list);
    });
    const refetches = Array.from({ length: 11 }, () => structuredClone(list));
    measure(`${count}: hydrateFromSummaries, equal refetch`, 10, () =>
      usePrRuntimeStore.getState().hydrateFromSummaries(refetches.pop()!),
    );

    const core = fakeCore();
    const ids: ArtifactIdDto[] = list.filter((_, index) => index % 2 === 0).map((summary) => summary.id);
    core.answer("list_publishable_ids", () => ids);
    core.answer("classify_dirty_ops", () => ids.map((id, index) => ({ artifact_id: id, operation: index % 10 === 0 ? "create" : "update", no_op: false })));
    await measureAsync(`${count}: a derive's page work (${ids.length} publishable)`, 10, () => deriveAndSetPublishable());
  });

  it("re-renders no badge of a 10,000-card dashboard after an equal refetch", async () => {
    const list = summaries(10_000);
    usePrRuntimeStore.getState().hydrateFromSummaries(list);
    let renders = 0;
    render(
      <TooltipProvider>
        {list.map((summary) => (
          <Profiler key={artifactKey(summary.id)} id="badge" onRender={() => (renders += 1)}>
            <PrBadge id={summary.id} />
          </Profiler>
        ))}
      </TooltipProvider>,
    );
    const initial = renders;
    const refetch = structuredClone(list);
    const start = performance.now();
    act(() => {
      usePrRuntimeStore.getState().hydrateFromSummaries(refetch);
      usePublishableStore.getState().setMany({ ...usePublishableStore.getState().publishable });
    });
    console.log(`10000 cards: ${initial} renders at mount, ${renders - initial} after an equal refetch (${(performance.now() - start).toFixed(1)} ms)`);
    expect(renders - initial).toBe(0);
  });
});
