import { afterEach, describe, expect, it, vi } from "vitest";
import type { PrPublicationReview, PrSummaryDto, PrUpdateOutcomeDto } from "../../bindings";
import { en } from "../../catalogue/en";
import { translatorFor } from "../../catalogue/translate";
import { createQueryClient } from "../../query/client";
import { queryKeys } from "../../query/keys";
import { routeCloseResult, routeCloseThrow, routeUpdateResult, routeUpdateThrow, type CloseEffects, type UpdateEffects } from "./pr-writes";
import { SUCCESS_TOAST } from "../composer/publication";

const t = translatorFor("en");

function harness() {
  const client = createQueryClient();
  const invalidated: unknown[][] = [];
  vi.spyOn(client, "invalidateQueries").mockImplementation(async (filters) => {
    invalidated.push([...((filters as { queryKey?: unknown[] })?.queryKey ?? ["predicate"])]);
  });
  const stored = vi.spyOn(client, "setQueryData");
  const toasts: [string, string, string | undefined, number | undefined][] = [];
  const record = (kind: string) => (text: string, options?: { description?: string; duration?: number }) => void toasts.push([kind, text, options?.description, options?.duration]);
  const toaster = { success: record("success"), info: record("info"), warning: record("warning"), error: record("error"), message: record("message") };
  const update = {
    toaster,
    t,
    client,
    openAttribution: vi.fn(),
    openIdentity: vi.fn(),
    recheckBlocked: vi.fn(),
    openPullPreview: vi.fn(),
    removePublishable: vi.fn(),
  } satisfies UpdateEffects;
  const close = { toaster, t, client, markClosed: vi.fn(), markPublishable: vi.fn(), rederivePublishable: vi.fn(), navigate: vi.fn() } satisfies CloseEffects;
  return { invalidated, stored, toasts, update, close };
}

afterEach(() => vi.restoreAllMocks());

const review = (extra: Partial<PrPublicationReview> = {}): PrPublicationReview => ({ status: "applied", operation: "close", branch: "b", pr_number: 7, url: null, files: [], ...extra });
const sent = { number: 7, keys: ["prompt:a", "prompt:b"], customMessage: null, defaultMessage: "Update 2 files" };
const fill = (key: keyof typeof en, number: number) => en[key].replace("{number}", String(number));
type H = ReturnType<typeof harness>;

describe("the routing of an update's answer", () => {
  it.each<[string, PrUpdateOutcomeDto, string, (h: H) => void]>([
    ["a review is stored and told", { kind: "publication_review", review: review({ status: "partial", operation: "update" }) }, "writing", (h) => {
      expect(h.stored).toHaveBeenCalledWith(queryKeys.publicationReview(), expect.objectContaining({ status: "partial" }));
      expect(h.toasts).toEqual([["message", en["pr.publication.partial"], undefined, Infinity]]);
    }],
    ["attribution required opens the dialog", { kind: "attribution_required", paths: ["p"] }, "writing", (h) => expect(h.update.openAttribution).toHaveBeenCalledOnce()],
    ["an attribution refresh opens the dialog", { kind: "attribution_refresh_required" }, "writing", (h) => expect(h.update.openAttribution).toHaveBeenCalledOnce()],
    ["paths tracked elsewhere are listed", { kind: "attributed_elsewhere", files: [{ relative_path: "p.md", pr_number: 3 }] }, "writing", (h) =>
      expect(h.toasts).toEqual([["error", en["pr.attribution.elsewhere"], "p.md → #3", Infinity]])],
    ["blocked files are listed and checked again", { kind: "push_blocked", files: ["a.md", "b.md"] }, "writing", (h) => {
      expect(h.toasts).toEqual([["error", en["pr.publication.push_blocked"], "a.md; b.md", Infinity]]);
      expect(h.update.recheckBlocked).toHaveBeenCalledOnce();
    }],
    ["a missing identity opens its dialog", { kind: "identity_required", context: { directory: "/d", generation: 1 } as never }, "writing", (h) =>
      expect(h.update.openIdentity).toHaveBeenCalledWith({ directory: "/d", generation: 1 })],
    ["behind main tells and opens the pull preview", { kind: "behind_main", files: ["x"] }, "idle", (h) => {
      expect(h.toasts).toEqual([["error", en["pr.pullMainBehindTitle"], en["pr.catchingUpUpdateNote"], Infinity]]);
      expect(h.update.openPullPreview).toHaveBeenCalledOnce();
    }],
    ["merged meanwhile tells, reads again and opens the pull preview", { kind: "completed", pr_number: 7, merged: true }, "idle", (h) => {
      expect(h.toasts).toEqual([["error", fill("pr.pushNotAppliedMerged", 7), undefined, Infinity]]);
      expect(h.invalidated).toEqual([queryKeys.pr(), queryKeys.artifacts()]);
      expect(h.update.openPullPreview).toHaveBeenCalledOnce();
    }],
    ["closed meanwhile tells and reads again", { kind: "completed", pr_number: 7, merged: false }, "idle", (h) => {
      expect(h.toasts).toEqual([["error", fill("pr.pushNotAppliedClosed", 7), undefined, Infinity]]);
      expect(h.invalidated).toEqual([queryKeys.pr(), queryKeys.artifacts()]);
      expect(h.update.openPullPreview).not.toHaveBeenCalled();
    }],
    ["another write running is told", { kind: "already_running" }, "idle", (h) => expect(h.toasts).toEqual([["message", en["pr.writeAlreadyRunning"], undefined, undefined]])],
    ["updated tells with the default message, unmarks the files and reads again", { kind: "updated", pr: { number: 7 } as PrSummaryDto }, "pushed", (h) => {
      expect(h.toasts).toEqual([["success", fill("pr.prUpdatedToast", 7), "Commit: Update 2 files", Infinity]]);
      expect(h.update.removePublishable.mock.calls).toEqual([["prompt:a"], ["prompt:b"]]);
      expect(h.invalidated).toEqual([queryKeys.pr(), queryKeys.artifacts()]);
    }],
  ])("%s", (_, outcome, next, check) => {
    const h = harness();
    expect(routeUpdateResult({ status: "ok", data: outcome }, sent, h.update)).toBe(next);
    check(h);
  });

  it("an update with a custom message names it in the toast", () => {
    const h = harness();
    routeUpdateResult({ status: "ok", data: { kind: "updated", pr: { number: 7 } as PrSummaryDto } }, { ...sent, customMessage: "Fix typo" }, h.update);
    expect(h.toasts[0][2]).toBe("Commit: Fix typo");
  });

  it("an error answer tells its kind, reads the review again and returns to idle; a throw returns to the form", () => {
    const h = harness();
    expect(routeUpdateResult({ status: "error", error: "rate_limit" }, sent, h.update)).toBe("idle");
    expect(routeUpdateThrow(h.update)).toBe("writing");
    expect(h.toasts.map(([kind, text]) => [kind, text])).toEqual([
      ["error", en["pr.publication.failure.rate_limit"]],
      ["error", en["pr.publication.failed"]],
    ]);
    expect(h.invalidated).toEqual([queryKeys.publicationReview(), queryKeys.publicationReview()]);
    expect(h.update.removePublishable).not.toHaveBeenCalled();
  });
});

describe("the routing of a close's answer", () => {
  const keys = ["prompt:a"];

  it("an applied close of this number marks the files closed and publishable, tells, reads again and leaves for the list", () => {
    const h = harness();
    expect(routeCloseResult({ status: "ok", data: review() }, 7, keys, h.close)).toBe(true);
    expect(h.close.markClosed).toHaveBeenCalledWith(7, keys);
    expect(h.close.markPublishable.mock.calls).toEqual([["prompt:a"]]);
    expect(h.close.rederivePublishable).toHaveBeenCalledOnce();
    expect(h.toasts).toEqual([["success", fill("pr.prClosedToast", 7), undefined, SUCCESS_TOAST.duration]]);
    expect(h.invalidated).toEqual([queryKeys.pr(), queryKeys.artifacts()]);
    expect(h.close.navigate).toHaveBeenCalledWith("/pr");
  });

  it.each([
    ["an applied update", review({ operation: "update" })],
    ["a close of another number", review({ pr_number: 8 })],
    ["an uncertain close", review({ status: "uncertain" })],
  ])("%s is stored and told, and nothing is marked", (_, answer) => {
    const h = harness();
    expect(routeCloseResult({ status: "ok", data: answer }, 7, keys, h.close)).toBe(false);
    expect(h.stored).toHaveBeenCalledWith(queryKeys.publicationReview(), answer);
    expect(h.toasts).toEqual([["message", en[`pr.publication.${answer.status}` as keyof typeof en], undefined, Infinity]]);
    expect(h.close.markClosed).not.toHaveBeenCalled();
    expect(h.close.navigate).not.toHaveBeenCalled();
  });

  it("a failure or a throw tells and reads the review again", () => {
    const h = harness();
    expect(routeCloseResult({ status: "error", error: "network" }, 7, keys, h.close)).toBe(false);
    routeCloseThrow(h.close);
    expect(h.toasts.map(([, text]) => text)).toEqual([en["pr.publication.failure.network"], en["pr.publication.failed"]]);
    expect(h.invalidated).toEqual([queryKeys.publicationReview(), queryKeys.publicationReview()]);
    expect(h.close.markClosed).not.toHaveBeenCalled();
  });
});
