// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useQuery, type QueryClient } from "@tanstack/react-query";
import { toast } from "sonner";
import { artifactKey } from "../../artifacts/artifact-key";
import type { ArtifactIdDto, PrSummaryDto } from "../../bindings";
import { useLanguageStore } from "../../catalogue/language-store";
import { artifactsQuery } from "../../query/artifacts";
import { createQueryClient } from "../../query/client";
import { useComposerScopeStore } from "../../stores/composer-scope";
import { useDirtyStore } from "../../stores/dirty";
import { useNavigationGuardStore } from "../../stores/navigation-guard";
import { usePrRuntimeStore, usePublishableStore, type EditLock } from "../../stores/pr-runtime";
import { usePrEditLock } from "../../stores/pr-save-steps";
import { renderCanvasRoute } from "../../testing/canvas-route";
import { deferred, fakeCore, type FakeCore } from "../../testing/fake-core";
import { summary } from "../../testing/summaries";
import { EditLockBanner, PrBanners } from "./pr-banners";
import { chooseStrips, countdownText, type StripInputs } from "./pr-strips";

const prompt: ArtifactIdDto = { kind: "prompt", slug: "review-checklist" };
const key = artifactKey(prompt);
const memory: ArtifactIdDto = { kind: "memory", context: { kind: "named", slug: "old" }, subpath: "" };

const UNLOCKED: EditLock = { locked: false, reason: null, unlocksAt: null };
const REVIEW: EditLock = { locked: true, reason: "review", unlocksAt: 1 };
const MERGED: EditLock = { locked: true, reason: "merged_pending_pull", unlocksAt: null };

// The member order differs from the key's, as an answer's may.
const pr = (number: number, state: PrSummaryDto["state"], pendingUpdate = false, createdAt = "2026-01-01T00:00:00Z") =>
  ({
    number,
    state,
    created_at: createdAt,
    files: [{ artifact_id: { slug: "review-checklist", kind: "prompt" }, path: "prompts/review-checklist.md", has_pending_update: pendingUpdate }],
  }) as unknown as PrSummaryDto;

const inPr = (number: number, conflict = false) => ({ pendingPr: number, lastPushedSha: null, conflict });

describe("the choice of strips", () => {
  const base: StripInputs = { key, fileState: undefined, closedPr: undefined, myPrs: [], publishable: false, dirty: false, lock: UNLOCKED };
  const none = { conflict: false, closed: null, pending: null, ahead: false };
  it.each<[string, Partial<StripInputs>, Partial<ReturnType<typeof chooseStrips>>]>([
    ["a dirty file in an open pull request", { fileState: inPr(12), myPrs: [pr(12, "open")], dirty: true }, { pending: 12 }],
    ["a clean file whose entry has a pending update", { fileState: inPr(12), myPrs: [pr(12, "open", true)] }, { pending: 12 }],
    ["a clean file with nothing pending", { fileState: inPr(12), myPrs: [pr(12, "open")] }, {}],
    ["the same file while its review starts", { fileState: inPr(12), myPrs: [pr(12, "open", true)], dirty: true, lock: REVIEW }, {}],
    ["a merge that waits for the pull", { fileState: inPr(12), myPrs: [pr(12, "merged_pending_pull", true)], dirty: true, lock: MERGED }, {}],
    ["a merged state the lock has not seen", { fileState: inPr(12), myPrs: [pr(12, "merged_pending_pull", true)], dirty: true }, {}],
    ["a conflict", { fileState: inPr(12, true), myPrs: [pr(12, "open", true)], dirty: true, publishable: true }, { conflict: true }],
    ["a conflict outside any pull request", { fileState: { pendingPr: null, lastPushedSha: null, conflict: true }, publishable: true }, { conflict: true }],
    ["a publishable file with a closed pull request", { closedPr: 7, publishable: true }, { closed: 7 }],
    ["a closed pull request of a file no longer ahead", { closedPr: 7 }, {}],
    ["a publishable file in no pull request", { publishable: true }, { ahead: true }],
    ["a publishable file in a pull request", { fileState: inPr(12), myPrs: [pr(12, "open")], publishable: true }, {}],
  ])("%s", (_name, inputs, shown) => {
    expect(chooseStrips({ ...base, ...inputs })).toEqual({ ...none, ...shown });
  });

  it("finds the file's entry by its id's members, not by the wire text", () => {
    const other = { ...pr(12, "open", true), files: [{ ...pr(12, "open", true).files[0], artifact_id: { kind: "prompt", slug: "other" } }] } as PrSummaryDto;
    expect(chooseStrips({ ...base, fileState: inPr(12), myPrs: [other] }).pending).toBeNull();
  });
});

describe("the countdown text", () => {
  it.each([
    [61_001, "1m 2s"],
    [60_000, "1m 0s"],
    [59_001, "1m 0s"],
    [59_000, "59s"],
    [5_000, "5s"],
    [1, "1s"],
    [0, "0s"],
    [-3_000, "0s"],
  ])("%i ms reads %s", (ms, text) => expect(countdownText(ms)).toBe(text));
});

let core: FakeCore;
let client: QueryClient;

beforeEach(() => {
  core = fakeCore();
  client = createQueryClient();
  vi.spyOn(window, "scrollTo").mockImplementation(() => {});
  useLanguageStore.setState({ language: "en" });
  useDirtyStore.setState({ dirty: new Set() });
  usePublishableStore.setState({ publishable: {} });
  usePrRuntimeStore.getState().clear();
  useComposerScopeStore.getState().clear();
  useNavigationGuardStore.setState({ pending: null });
  core.answer("list", () => [summary(prompt)]);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

// The strips as the canvas mounts them, with the lock from its view hook.
function Strips({ id = prompt }: { id?: ArtifactIdDto }) {
  const named = summary(id);
  useQuery(artifactsQuery());
  const lock = usePrEditLock(artifactKey(id));
  return (
    <>
      <PrBanners summary={named} lock={lock} />
      <EditLockBanner summary={named} lock={lock} />
    </>
  );
}

const openStrips = (id: ArtifactIdDto = prompt) => renderCanvasRoute(client, artifactKey(id), () => <Strips id={id} />);
const button = (name: string) => screen.findByRole("button", { name });

describe("the lock strip", () => {
  const reviewLock = (remainingMs: number) => {
    const created = new Date(Date.now() - 300_000 + remainingMs).toISOString();
    usePrRuntimeStore.setState({ fileStates: { [key]: inPr(4) }, myPrs: [pr(4, "open", true, created)] });
  };

  it("counts down from the clock each second, goes after the lock ends, and leaves no timer", () => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date("2026-05-01T10:00:00Z"));
    reviewLock(5_000);
    const Lock = () => <EditLockBanner summary={summary(prompt)} lock={usePrEditLock(key)} />;
    const view = render(<Lock />);
    const strip = () => screen.queryByText(/starts its review/)?.textContent ?? null;
    expect(strip()).toBe("prompt: review-checklist is locked while PR #4 starts its review. It unlocks in 5s.");
    act(() => vi.advanceTimersByTime(1_000));
    expect(strip()).toContain("It unlocks in 4s.");
    // A late tick still reads the clock.
    act(() => vi.setSystemTime(Date.now() + 2_000));
    act(() => vi.advanceTimersByTime(1_000));
    expect(strip()).toContain("It unlocks in 1s.");
    act(() => vi.advanceTimersByTime(1_000));
    expect(strip()).toContain("It unlocks in 0s.");
    // The lock's own timer, due 50 ms past the end, removes the strip.
    act(() => vi.advanceTimersByTime(2_100));
    expect(strip()).toBeNull();
    view.unmount();
    expect(vi.getTimerCount()).toBe(0);
  });

  // Named as the composer names it: a memory by its path, "AGENTS.md" at the root.
  it.each<[ArtifactIdDto, string]>([
    [prompt, "prompt: review-checklist"],
    [memory, "memory: AGENTS.md"],
    [{ ...memory, subpath: "team/api" }, "memory: team/api"],
  ])("names %j as %s", (id, label) => {
    usePrRuntimeStore.setState({ fileStates: { [artifactKey(id)]: inPr(4) } });
    const Lock = () => <EditLockBanner summary={summary(id)} lock={MERGED} />;
    render(<Lock />);
    expect(screen.getByRole("alert").querySelector("code")?.textContent).toBe(label);
  });

  it("a merged pull request locks with the pull button", async () => {
    usePrRuntimeStore.setState({ fileStates: { [key]: inPr(4) }, myPrs: [pr(4, "merged_pending_pull", true)] });
    openStrips();
    await screen.findByText("is locked because PR #4 merged into main. Pull to sync before editing.");
    expect(screen.queryByText(/has pending changes/)).toBeNull();
    fireEvent.click(await button("Pull main now"));
    expect(usePrRuntimeStore.getState().pullPreviewOpen).toBe(true);
  });
});

describe("the closed pull request strip", () => {
  const closed = (id: ArtifactIdDto = prompt) => {
    usePrRuntimeStore.getState().markPrClosed(9, [artifactKey(id)]);
    usePublishableStore.getState().markPublishable(artifactKey(id));
  };

  it("Keep forgets the closed pull request and the ahead-of-main strip takes its place", async () => {
    closed();
    openStrips();
    await screen.findByText("was closed without merging. Your local changes are intact.");
    expect(screen.queryByText(/is ahead of main/)).toBeNull();
    fireEvent.click(await button("Keep"));
    await screen.findByText("is ahead of main and not in any PR yet.");
    expect(usePrRuntimeStore.getState().closedPrByArtifact).toEqual({});
  });

  it("a memory main still names CLAUDE.md offers no revert", async () => {
    core.answer("pr_legacy_memories_on_main", () => [memory]);
    closed(memory);
    openStrips(memory);
    await screen.findByText(/in main it is still named CLAUDE.md/);
    expect(screen.queryByRole("button", { name: "Revert to main" })).toBeNull();
    expect(await button("Keep")).toBeTruthy();
  });

  it("a confirmed revert toasts until dismissed, forgets the pull request and refreshes the file", async () => {
    const answer = deferred<null>();
    core.answer("revert_to_main", () => answer.promise);
    const success = vi.spyOn(toast, "success");
    const invalidated = vi.spyOn(client, "invalidateQueries");
    closed();
    openStrips();
    fireEvent.click(await button("Revert to main"));
    await screen.findByText("Revert local changes from PR #9 to main? · This cannot be undone.");
    fireEvent.click(await button("Cancel"));
    fireEvent.click(await button("Revert to main"));
    fireEvent.click(await button("I'm sure, revert it"));
    const running = await button("Reverting…");
    expect((running as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole("button", { name: "Cancel" }) as HTMLButtonElement).disabled).toBe(true);
    answer.resolve(null);
    await screen.findByText("Reverted prompt: review-checklist to main");
    expect(success).toHaveBeenCalledWith("Reverted prompt: review-checklist to main", expect.objectContaining({ duration: Infinity }));
    expect(core.calls("revert_to_main").map((call) => call.args)).toEqual([{ artifactId: prompt }]);
    expect(usePrRuntimeStore.getState().closedPrByArtifact).toEqual({});
    expect(usePublishableStore.getState().publishable).toEqual({});
    expect(invalidated).toHaveBeenCalledWith({ queryKey: ["artifact", key] });
    expect(invalidated).toHaveBeenCalledWith({ queryKey: ["artifacts"] });
    expect(screen.queryByText(/was closed without merging/)).toBeNull();
  });

  it("a failed revert only toasts, and the strip comes back", async () => {
    core.answer("revert_to_main", () => {
      throw "Repository resource not found or not visible";
    });
    const failure = vi.spyOn(toast, "error");
    const invalidated = vi.spyOn(client, "invalidateQueries");
    closed();
    openStrips();
    fireEvent.click(await button("Revert to main"));
    fireEvent.click(await button("I'm sure, revert it"));
    await screen.findByText("Revert to main failed");
    expect(failure).toHaveBeenCalledWith("Revert to main failed", { description: "Check the current state and try again.", duration: Infinity });
    expect(screen.queryByText(/Repository resource/)).toBeNull();
    await button("Revert to main");
    expect(usePrRuntimeStore.getState().closedPrByArtifact).toEqual({ [key]: 9 });
    expect(Object.keys(usePublishableStore.getState().publishable)).toEqual([key]);
    expect(invalidated).not.toHaveBeenCalled();
  });
});

describe("Review & push", () => {
  let navigate: ReturnType<typeof vi.fn<(target: string) => void>>;
  beforeEach(() => {
    navigate = vi.fn<(target: string) => void>();
    useNavigationGuardStore.getState().setHandlers({ navigate, saveCurrent: async () => true, discardCurrent: () => {}, openKey: () => null });
    usePrRuntimeStore.setState({ fileStates: { [key]: inPr(12) }, myPrs: [pr(12, "open", true)] });
  });

  it.each<[string, () => PrSummaryDto[], string]>([
    ["an open pull request opens its page", () => [pr(12, "open")], "/pr/12"],
    ["a pull request that is gone opens the composer", () => [], "/pr/new"],
  ])("%s", async (_name, answer, target) => {
    core.answer("pr_refresh_now", answer);
    openStrips();
    fireEvent.click(await button("Review & push"));
    await vi.waitFor(() => expect(navigate).toHaveBeenCalledWith(target));
  });

  it("a pull request that is gone is publishable, refetched and scoped first, and the guard asks about the noted edits", async () => {
    const answer = deferred<PrSummaryDto[]>();
    core.answer("pr_refresh_now", () => answer.promise);
    useDirtyStore.getState().markDirty(key);
    openStrips();
    fireEvent.click(await button("Review & push"));
    const running = await button("Checking…");
    expect((running as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(running);
    // The canvas saved meanwhile; the guard still asks about what was unsaved.
    act(() => useDirtyStore.getState().markClean(key));
    const list = deferred<unknown>();
    core.answer("list", () => list.promise);
    answer.resolve([]);
    await vi.waitFor(() => expect(core.calls("list").length).toBeGreaterThan(1));
    expect(useComposerScopeStore.getState().scopeKey).toBeNull();
    list.resolve([summary(prompt)]);
    await vi.waitFor(() => expect(useNavigationGuardStore.getState().pending).toBe("/pr/new"));
    expect(core.calls("pr_refresh_now")).toHaveLength(1);
    expect(Object.keys(usePublishableStore.getState().publishable)).toEqual([key]);
    expect(useComposerScopeStore.getState().scopeKey).toBe(key);
    expect(navigate).not.toHaveBeenCalled();
  });

  it("a merge waiting for the pull opens the pull preview", async () => {
    core.answer("pr_refresh_now", () => [pr(12, "merged_pending_pull")]);
    openStrips();
    fireEvent.click(await button("Review & push"));
    await vi.waitFor(() => expect(usePrRuntimeStore.getState().pullPreviewOpen).toBe(true));
    expect(navigate).not.toHaveBeenCalled();
  });

  it("a failed check toasts until dismissed", async () => {
    core.answer("pr_refresh_now", () => {
      throw "auth: expired";
    });
    const failure = vi.spyOn(toast, "error");
    openStrips();
    fireEvent.click(await button("Review & push"));
    await screen.findByText("Couldn't check PR status");
    expect(failure).toHaveBeenCalledWith("Couldn't check PR status", { description: "Check the current state and try again.", duration: Infinity });
    expect(await button("Review & push")).toBeTruthy();
    expect(navigate).not.toHaveBeenCalled();
  });

  it("an answer after the canvas left the file does nothing", async () => {
    const answer = deferred<PrSummaryDto[]>();
    core.answer("pr_refresh_now", () => answer.promise);
    const router = openStrips();
    fireEvent.click(await button("Review & push"));
    await router.navigate({ to: "/" });
    await screen.findByText("home");
    answer.resolve([]);
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(usePublishableStore.getState().publishable).toEqual({});
    expect(useComposerScopeStore.getState().scopeKey).toBeNull();
    expect(navigate).not.toHaveBeenCalled();
    expect(useNavigationGuardStore.getState().pending).toBeNull();
  });
});

describe("the other strips", () => {
  it("the upstream strip opens the resolver, and nothing else shows beside it", async () => {
    usePrRuntimeStore.setState({ fileStates: { [key]: inPr(12, true) }, myPrs: [pr(12, "open", true)] });
    usePublishableStore.getState().markPublishable(key);
    openStrips();
    fireEvent.click(await button("Resolve"));
    expect(usePrRuntimeStore.getState().resolverArtifactKey).toBe(key);
    expect(screen.getByText(/changed upstream in/).textContent).toBe("prompt: review-checklist changed upstream in main and you have local edits.");
    expect(screen.queryByText(/has pending changes|is ahead of main/)).toBeNull();
  });

  it("Create PR scopes the composer to the file and asks for the new pull request", async () => {
    const navigate = vi.fn();
    useNavigationGuardStore.getState().setHandlers({ navigate, saveCurrent: async () => true, discardCurrent: () => {}, openKey: () => null });
    usePublishableStore.getState().markPublishable(key);
    openStrips();
    fireEvent.click(await button("Create PR"));
    expect(useComposerScopeStore.getState().scopeKey).toBe(key);
    expect(navigate).toHaveBeenCalledWith("/pr/new");
  });
});
