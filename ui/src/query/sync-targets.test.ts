import { beforeEach, describe, expect, it, vi } from "vitest";
import { QueryClient } from "@tanstack/react-query";
import type { TargetCandidateDto } from "../bindings";
import { useNewTargetsStore } from "../stores/sync-targets";
import { dropContextFromCandidates, reconcileAfterTargetAdd } from "./sync-targets";

let client: QueryClient;
const candidates = (): string[] => (client.getQueryData<TargetCandidateDto[]>(["unconfigured-targets"]) ?? []).map((row) => row.path);
const invalidated = () => vi.mocked(client.invalidateQueries).mock.calls.map(([filters]) => JSON.stringify(filters?.queryKey));

beforeEach(() => {
  client = new QueryClient();
  vi.spyOn(client, "invalidateQueries");
  useNewTargetsStore.getState().close();
  client.setQueryData<TargetCandidateDto[]>(["unconfigured-targets"], [
    { context_slug: "tools", path: "/w/a", matched_url: "u" },
    { context_slug: "docs", path: "/w/b", matched_url: "u" },
    { context_slug: "tools", path: "/w/c", matched_url: "u" },
  ]);
});

describe("reconcileAfterTargetAdd", () => {
  it("settles paths and reads the lists again only when something was added", async () => {
    await reconcileAfterTargetAdd(client, { context: "tools", addedPaths: [], settledPaths: ["/w/a"] });
    expect([candidates(), invalidated(), [...useNewTargetsStore.getState().settled]]).toEqual([["/w/b", "/w/c"], [], ["/w/a"]]);
    await reconcileAfterTargetAdd(client, { context: "tools", addedPaths: ["/w/c"], settledPaths: ["/w/c", "/real/c"] });
    expect(candidates()).toEqual(["/w/b"]);
    expect(invalidated()).toEqual(['["sync-targets","tools"]', '["artifacts"]']);
    await reconcileAfterTargetAdd(client, { addedPaths: ["/w/b"], settledPaths: ["/w/b"] });
    expect(invalidated().slice(2)).toEqual(['["sync-targets"]', '["artifacts"]']);
  });

  it("does nothing for a caller that is no longer current", async () => {
    await reconcileAfterTargetAdd(client, { context: "tools", addedPaths: ["/w/a"], settledPaths: ["/w/a"] }, () => false);
    expect([candidates(), invalidated()]).toEqual([["/w/a", "/w/b", "/w/c"], []]);
  });

  it("cancels a running candidate fetch, so its older answer cannot bring a settled path back", async () => {
    let finish: (rows: TargetCandidateDto[]) => void = () => {};
    const fetching = client.fetchQuery({ queryKey: ["unconfigured-targets"], queryFn: () => new Promise<TargetCandidateDto[]>((resolve) => (finish = resolve)) });
    await reconcileAfterTargetAdd(client, { addedPaths: [], settledPaths: ["/w/a"] });
    finish([{ context_slug: "tools", path: "/w/a", matched_url: "u" }]);
    await fetching.catch(() => {});
    expect(candidates()).not.toContain("/w/a");
  });

  it("drops a deleted context's candidates", async () => {
    await dropContextFromCandidates(client, "tools");
    expect(candidates()).toEqual(["/w/b"]);
  });
});
