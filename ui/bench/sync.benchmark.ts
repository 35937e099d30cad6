// @vitest-environment jsdom
// The sync mirror refresh over 3 targets, one state change under a dashboard's badges
// (renders counted) and a 200-line Activity render: time and heap growth. Run by hand
// (npm run benchmark:sync), never by CTest.
import { createElement, Profiler } from "react";
import { act } from "react";
import { createRoot } from "react-dom/client";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { describe, it } from "vitest";
import { artifactKey } from "../src/artifacts/artifact-key";
import type { ArtifactIdDto, SyncLogEntryDto } from "../src/bindings";
import { useLanguageStore } from "../src/catalogue/language-store";
import { SyncBadge } from "../src/components/badges/sync-badge";
import { TooltipProvider } from "../src/components/ui/tooltip";
import { refreshSyncStateMirror } from "../src/events/sync-events";
import { useSyncActivitySectionStore } from "../src/stores/preference-stores";
import { useSyncLogStore } from "../src/stores/sync-activity";
import { useSyncStateStore } from "../src/stores/sync-state";
import { fakeCore } from "../src/testing/fake-core";
import { syncTarget } from "../src/testing/sync-fixtures";
import { SyncActivitySection } from "../src/views/sync/activity";
import { measureAsync } from "./measure";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
const TARGETS = ["t-alpha", "t-beta", "t-gamma"];
const skill = (index: number): ArtifactIdDto => ({ kind: "skill", context: { kind: "named", slug: "tools" }, slug: `skill-${index}` });

function heapKiB(): number {
  return process.memoryUsage().heapUsed / 1024;
}

describe("sync views at scale", () => {
  it.each([1_000, 10_000])("mirror refresh over 3 targets x %i artifacts", async (count) => {
    const core = fakeCore();
    let flip = false;
    const rows = (state: string) => TARGETS.flatMap((target_id) => Array.from({ length: count }, (_, i) => ({ target_id, artifact_id: skill(i), state })));
    const synced = rows("synced");
    const pending = rows("pending");
    core.answer("sync_status", () => (flip ? pending : synced));
    core.answer("sync_conflict_index", () => []);
    useSyncStateStore.setState({ states: {} });
    await measureAsync(`${count}: refresh, nothing changed`, 10, () => refreshSyncStateMirror(() => true));
    await measureAsync(`${count}: refresh, every state changed`, 10, () => {
      flip = !flip;
      return refreshSyncStateMirror(() => true);
    });
  });

  it.each([1_000, 10_000])("one state change under %i badges", async (count) => {
    useLanguageStore.setState({ language: "en" });
    useSyncStateStore.setState({ states: {} });
    const client = new QueryClient();
    client.setQueryData(["sync-targets", "tools"], TARGETS.map((id) => syncTarget(id, `/w/${id}`)));
    let renders = 0;
    const keys = Array.from({ length: count }, (_, i) => artifactKey(skill(i)));
    const badges = keys.map((key) =>
      createElement(Profiler, { key, id: key, onRender: () => void (renders += 1) }, createElement(SyncBadge, { artifact: key, context: "tools" })),
    );
    const host = document.createElement("div");
    const root = createRoot(host);
    const mountStart = performance.now();
    await act(async () => root.render(createElement(QueryClientProvider, { client }, createElement(TooltipProvider, null, badges))));
    const mountMs = performance.now() - mountStart;
    renders = 0;
    const before = heapKiB();
    const start = performance.now();
    await act(async () => useSyncStateStore.getState().setArtifactState("t-alpha", keys[count >> 1], "failed"));
    const changeMs = performance.now() - start;
    console.log(`${count} badges: mount ${mountMs.toFixed(0)} ms; one change ${changeMs.toFixed(2)} ms, ${renders} badge renders, heap growth ${(heapKiB() - before).toFixed(0)} KiB`);
    await act(async () => root.unmount());
  });

  it("a 200-line Activity render", async () => {
    useLanguageStore.setState({ language: "en" });
    useSyncActivitySectionStore.setState({ value: false });
    const entries: SyncLogEntryDto[] = Array.from({ length: 200 }, (_, i) => ({
      at: new Date(Date.UTC(2026, 0, 1, 0, 0, i)).toISOString(),
      context: "tools",
      event: i % 2 ? { kind: "pushed", target_id: TARGETS[i % 3], artifact_id: skill(i) } : { kind: "push_failed", target_id: TARGETS[i % 3], artifact_id: skill(i), error: "busy", transient: true },
    }));
    useSyncLogStore.getState().setEntries(entries);
    const client = new QueryClient();
    await measureAsync("200-line Activity", 10, async () => {
      const host = document.createElement("div");
      const root = createRoot(host);
      await act(async () => root.render(createElement(QueryClientProvider, { client }, createElement(SyncActivitySection, { context: "tools" }))));
      await act(async () => root.unmount());
    });
  });
});
