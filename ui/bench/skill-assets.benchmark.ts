// The skill editor over large asset folders: the files tree and one file-form check over
// 1,000 and 10,000 paths, and one reconciliation run of 20 open assets over a scripted
// reader. Run by hand (npm run benchmark:skill), never by CTest.
import { describe, it } from "vitest";
import { buildAssetTree, checkFileForm, treeRows } from "../src/views/canvas/skill/asset-paths";
import { createAssetStore } from "../src/views/canvas/skill/asset-state";
import { reconciler } from "../src/views/canvas/skill/reconcile-assets";
import { measure, measureAsync } from "./measure";

function assetPaths(count: number): string[] {
  return Array.from({ length: count }, (_, index) => `folder-${index % 40}/sub-${index % 7}/file-${index}.md`);
}

describe("the files tree and the file form", () => {
  for (const count of [1_000, 10_000]) {
    it(`${count} asset paths`, () => {
      const paths = assetPaths(count);
      measure(`tree of ${count} paths (build and rows)`, 20, () => treeRows(buildAssetTree(paths), new Set()));
      const tree = buildAssetTree(paths);
      measure(`one file-form check over ${count} paths`, 200, () =>
        checkFileForm({ name: "notes.md", folder: "folder-3", newFolder: null, others: tree.paths }),
      );
    });
  }
});

describe("a reconciliation run", () => {
  it("20 open assets", async () => {
    const open = Array.from({ length: 20 }, (_, index) => `refs/file-${index}.md`);
    const listing = [...assetPaths(1_000), ...open];
    let generation = 0;
    const reader = {
      list: async () => listing,
      read: async (rel: string) => `${rel} on disk ${generation}\n`.repeat(50),
    };
    await measureAsync("one reconciliation of 20 open assets", 50, async () => {
      const store = createAssetStore("bench");
      for (const rel of open) store.getState().openBuffer(rel, { text: "old", baseline: "old" });
      generation += 1;
      await reconciler(store, reader)();
      return store.getState().buffers.size;
    });
  });
});
