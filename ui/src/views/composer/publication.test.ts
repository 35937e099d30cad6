import { afterEach, describe, expect, it, vi } from "vitest";
import { artifactKey } from "../../artifacts/artifact-key";
import type { PrBucketSpec, PrCreateOutcomeDto, PrPublicationReview, PrSummaryDto } from "../../bindings";
import { en } from "../../catalogue/en";
import { translatorFor } from "../../catalogue/translate";
import { createQueryClient } from "../../query/client";
import { queryKeys } from "../../query/keys";
import { failureTextKey, reviewTextKey, routeCreateResult, routeCreateThrow, SUCCESS_TOAST, type PublicationEffects } from "./publication";

const t = translatorFor("en");
const prompt = (slug: string) => ({ kind: "prompt" as const, slug });
const bucket = (...slugs: string[]): PrBucketSpec => ({
  title: "t",
  description: "",
  file_changes: slugs.map((slug) => ({ artifact_id: prompt(slug), operation: "update" as const })),
});
const summary = (number: number) => ({ number }) as PrSummaryDto;

function harness(path = "/pr/new") {
  const client = createQueryClient();
  const invalidated: unknown[][] = [];
  vi.spyOn(client, "invalidateQueries").mockImplementation(async (filters) => {
    invalidated.push([...((filters as { queryKey?: unknown[] })?.queryKey ?? ["predicate"])]);
  });
  const toasts: [string, string, string | undefined, number | undefined][] = [];
  const record = (kind: string) => (text: string, options?: { description?: string; duration?: number }) => void toasts.push([kind, text, options?.description, options?.duration]);
  const effects = {
    toaster: { success: record("success"), info: record("info"), warning: record("warning"), error: record("error"), message: record("message") },
    t,
    client,
    openAttribution: vi.fn(),
    openIdentity: vi.fn(),
    openPullPreview: vi.fn(),
    recheckBlocked: vi.fn(),
    markPending: vi.fn(),
    removePublishable: vi.fn(),
    currentPath: () => path,
    navigate: vi.fn(),
    later: (run: () => void, ms: number) => void setTimeout(run, ms),
  } satisfies PublicationEffects;
  return { client, invalidated, toasts, effects };
}

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const ok = (data: PrCreateOutcomeDto) => ({ status: "ok" as const, data });

describe("the routing of a create's answer", () => {
  it("created with two cards: one success that times out, a sticky warning per failed hold, per-card store calls, and my PRs read again after 1,100 ms", () => {
    vi.useFakeTimers();
    const { toasts, effects, invalidated } = harness();
    routeCreateResult(ok({ kind: "created", prs: [summary(11), summary(12)], hold_failed: [12] }), [bucket("a", "b"), bucket("c")], effects);
    expect(toasts).toEqual([
      ["success", "Created 2 PRs.", undefined, SUCCESS_TOAST.duration],
      ["warning", en["pr.holdLabelFailed"].replace("{pr}", "12"), undefined, Infinity],
    ]);
    expect(effects.markPending.mock.calls).toEqual([
      [[artifactKey(prompt("a")), artifactKey(prompt("b"))], 11],
      [[artifactKey(prompt("c"))], 12],
    ]);
    expect(effects.removePublishable.mock.calls.map(([key]) => key)).toEqual(["a", "b", "c"].map((slug) => artifactKey(prompt(slug))));
    expect(invalidated).toEqual([
      queryKeys.artifacts(),
      queryKeys.renames(),
      queryKeys.workflowTypeStatus(),
      queryKeys.workflowDenylistStatus(),
      queryKeys.originsStatus(),
      queryKeys.publicationReview(),
    ]);
    vi.advanceTimersByTime(1_099);
    expect(invalidated).not.toContainEqual(queryKeys.myPrs());
    vi.advanceTimersByTime(1);
    expect(invalidated).toContainEqual(queryKeys.myPrs());
    expect(effects.navigate).toHaveBeenCalledWith("/pr");
  });

  it("created elsewhere than the composer's route stays where it is", () => {
    const { effects } = harness("/dashboard/prompt");
    routeCreateResult(ok({ kind: "created", prs: [summary(1)] }), [bucket("a")], effects);
    expect(effects.navigate).not.toHaveBeenCalled();
  });

  it.each<[string, PrCreateOutcomeDto, (h: ReturnType<typeof harness>) => void]>([
    ["attribution required opens the dialog", { kind: "attribution_required", paths: ["p"] }, (h) => expect(h.effects.openAttribution).toHaveBeenCalledOnce()],
    ["a required refresh opens the dialog", { kind: "attribution_refresh_required" }, (h) => expect(h.effects.openAttribution).toHaveBeenCalledOnce()],
    [
      "attributed elsewhere lists each path with its PR",
      {
        kind: "attributed_elsewhere",
        files: [
          { relative_path: "prompts/a.md", pr_number: 3 },
          { relative_path: "prompts/b.md", pr_number: 4 },
        ],
      },
      (h) => expect(h.toasts).toEqual([["error", en["pr.attribution.elsewhere"], "prompts/a.md → #3; prompts/b.md → #4", Infinity]]),
    ],
    [
      "push blocked joins the paths and checks the blocking files again",
      { kind: "push_blocked", files: ["a.md", "b.md"] },
      (h) => {
        expect(h.toasts).toEqual([["error", en["pr.publication.push_blocked"], "a.md; b.md", Infinity]]);
        expect(h.effects.recheckBlocked).toHaveBeenCalledOnce();
      },
    ],
    [
      "an identity opens its dialog with the context",
      { kind: "identity_required", context: { directory: "/d", generation: 2 } as never },
      (h) => expect(h.effects.openIdentity).toHaveBeenCalledWith({ directory: "/d", generation: 2 }),
    ],
    [
      "behind main tells and opens the pull preview",
      { kind: "behind_main", files: ["a"] },
      (h) => {
        expect(h.toasts).toEqual([["error", en["pr.pullMainBehindTitle"], en["pr.pullMainBehindBody"], Infinity]]);
        expect(h.effects.openPullPreview).toHaveBeenCalledOnce();
      },
    ],
    ["already running is a neutral note", { kind: "already_running" }, (h) => expect(h.toasts).toEqual([["message", en["pr.writeAlreadyRunning"], undefined, undefined]])],
    [
      "a publication review is stored and told",
      { kind: "publication_review", review: { status: "partial", operation: "create", branch: "b", pr_number: null, url: null, files: [] } },
      (h) => {
        expect(h.client.getQueryData(queryKeys.publicationReview())).toMatchObject({ status: "partial" });
        expect(h.toasts).toEqual([["message", en["pr.publication.partial"], undefined, Infinity]]);
      },
    ],
  ])("%s", (_name, outcome, check) => {
    const h = harness();
    routeCreateResult(ok(outcome), [bucket("a")], h.effects);
    check(h);
    expect(h.effects.navigate).not.toHaveBeenCalled();
    expect(h.effects.markPending).not.toHaveBeenCalled();
  });

  it.each<[string | undefined, string]>([
    ...["rejected", "forbidden", "not_found", "rate_limit", "network", "server_error", "certificate", "invalid_response", "repository_changed", "unavailable", "access_required", "identity_unreadable", "busy", "repository_unavailable", "validation", "storage", "git"].map(
      (kind): [string, string] => [kind, `pr.publication.failure.${kind}`],
    ),
    ["an unknown kind", "pr.publication.failed"],
    [undefined, "pr.publication.failed"],
  ])("the failure %s reads %s and reads the review again", (kind, key) => {
    expect(failureTextKey(kind)).toBe(key);
    const h = harness();
    routeCreateResult({ status: "error", error: kind as never }, [bucket("a")], h.effects);
    expect(h.toasts).toEqual([["error", en[key as keyof typeof en], undefined, Infinity]]);
    expect(h.invalidated).toEqual([queryKeys.publicationReview()]);
  });

  it("a thrown call shows the general failure and reads the review again", () => {
    const h = harness();
    routeCreateThrow(h.effects);
    expect(h.toasts).toEqual([["error", en["pr.publication.failed"], undefined, Infinity]]);
    expect(h.invalidated).toEqual([queryKeys.publicationReview()]);
  });
});

describe("the review's text", () => {
  const review = (status: PrPublicationReview["status"], operation: PrPublicationReview["operation"] = "create") =>
    ({ status, operation, branch: null, pr_number: null, url: null, files: [] }) satisfies PrPublicationReview;
  it.each([
    ["no effects of a close", review("no_effects", "close"), false, "pr.publication.no_effects_close"],
    ["no effects of a create", review("no_effects"), false, "pr.publication.no_effects"],
    ["applied", review("applied"), false, "pr.publication.applied"],
    ["uncertain", review("uncertain"), false, "pr.publication.uncertain"],
    ["storage failed", review("storage_failed"), false, "pr.publication.storage_failed"],
    ["no data yet", undefined, false, "pr.publication.uncertain"],
    ["a failed read", review("applied"), true, "pr.publication.failed"],
  ])("%s", (_name, value, failed, key) => {
    expect(reviewTextKey(value, failed)).toBe(key);
  });
});
