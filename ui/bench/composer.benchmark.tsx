// @vitest-environment jsdom
// The pull-request composer at scale, a tenth of the candidates renamed: candidates to
// rows and default texts, Select all, the pill's count, and the composer's first render
// with its rows mounted (over an in-page core). Run by hand (npm run benchmark:composer),
// never by CTest.
import { describe, expect, it } from "vitest";
import { act, cleanup, screen } from "@testing-library/react";
import { artifactKey } from "../src/artifacts/artifact-key";
import type { ArtifactIdDto } from "../src/bindings";
import { useLanguageStore } from "../src/catalogue/language-store";
import { toggleAll } from "../src/components/ui/range-selection";
import { createQueryClient } from "../src/query/client";
import { useForcedResolutionStore } from "../src/stores/forced-resolution";
import { usePrRuntimeStore, usePublishableStore, type PrFileState } from "../src/stores/pr-runtime";
import { renderRoutes } from "../src/testing/canvas-route";
import { fakeCore } from "../src/testing/fake-core";
import { sizeWindowedLists } from "../src/testing/windowed-sizes";
import { composerCandidates, composerItems, composerRows, defaultTexts, type Classification } from "../src/views/composer/composer-model";
import { PrComposerPage } from "../src/views/composer/composer-page";
import { unpublishedCount } from "../src/views/composer/create-pr-pill";
import { measure, measureAsync } from "./measure";

function scene(count: number) {
  const ids: ArtifactIdDto[] = [];
  const renames: { oldId: ArtifactIdDto; newId: ArtifactIdDto }[] = [];
  const classes = new Map<string, Classification>();
  for (let index = 0; ids.length < count; index += 1) {
    const id: ArtifactIdDto = index % 2 === 0 ? { kind: "prompt", slug: `p-${index}` } : { kind: "skill", context: { kind: "named", slug: `c${index % 7}` }, slug: `s-${index}` };
    if (index % 20 === 0 && ids.length + 2 <= count) {
      const old: ArtifactIdDto = { kind: "prompt", slug: `old-${index}` };
      const renamed: ArtifactIdDto = { kind: "prompt", slug: `new-${index}` };
      ids.push(old, renamed);
      renames.push({ oldId: old, newId: renamed });
      classes.set(artifactKey(old), { operation: "delete", noOp: false });
      classes.set(artifactKey(renamed), { operation: "create", noOp: false });
    } else {
      ids.push(id);
      classes.set(artifactKey(id), { operation: "update", noOp: false });
    }
  }
  return { ids, keys: ids.map(artifactKey), renames, classes };
}

describe("the composer", () => {
  it.each([1_000, 10_000])("over %i candidates", async (count) => {
    const { ids, keys, renames, classes } = scene(count);
    const dirty = new Set(keys.filter((_, index) => index % 3 === 0));
    const publishable = Object.fromEntries(keys.map((key) => [key, { operation: "update" as const, renamed: false }]));
    const fileStates: Record<string, PrFileState> = {};
    measure(`${count}: candidates to rows, items and default texts`, 10, () => {
      const { fresh } = composerCandidates(dirty, Object.keys(publishable), (key) => fileStates[key]?.pendingPr ?? null);
      const { rows } = composerRows(fresh, classes, renames);
      const items = composerItems([], rows);
      return [items.length, defaultTexts(rows, [])];
    });
    const { fresh } = composerCandidates(dirty, Object.keys(publishable), () => null);
    const order = composerItems([], composerRows(fresh, classes, renames).rows).map((item) => item.itemId);
    expect(order.length).toBe(count - renames.length);
    measure(`${count}: Select all`, 10, () => toggleAll({ selected: new Set(), anchor: null }, order));
    measure(`${count}: the pill's count`, 10, () => unpublishedCount(dirty, publishable, fileStates, 0));

    const core = fakeCore();
    core.answer("pr_list_renames", () => renames.map((pair) => ({ old_id: pair.oldId, new_id: pair.newId })));
    core.answer("classify_dirty_ops", () => ids.map((id) => ({ artifact_id: id, operation: classes.get(artifactKey(id))!.operation, no_op: false })));
    for (const name of ["categories_registry_status", "memory_meta_status", "workflow_denylist_status"]) {
      core.answer(name, () => ({ divergent_from_main: false, operation: null, blocked_invalid: false, in_pr: null }));
    }
    core.answer("workflow_types_pr_status", () => []);
    core.answer("origins_pr_status", () => []);
    core.answer("pr_behind_main", () => ({ file_count: 0, commit_count: 0 }));
    useLanguageStore.setState({ language: "en" });
    useForcedResolutionStore.setState({ isInitialValidationComplete: true, blockedFiles: [] });
    usePrRuntimeStore.getState().clear();
    usePublishableStore.setState({ publishable });
    const restore = sizeWindowedLists(600, 36);
    window.scrollTo = () => {};
    await measureAsync(`${count}: first render of the composer, rows mounted`, 5, async () => {
      renderRoutes(createQueryClient(), { "/pr/new": PrComposerPage }, "/pr/new");
      await screen.findAllByRole("checkbox", undefined, { timeout: 60_000 });
      act(() => cleanup());
    });
    restore();
  }, 300_000);
});
