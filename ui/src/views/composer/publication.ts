// The routing of a create's answer and the texts of publication reviews and failures,
// shared with the other pull-request views. Effects come in through `PublicationEffects`,
// so every path can be driven without a page.
import type { QueryClient } from "@tanstack/react-query";
import { artifactKey, type ArtifactKey } from "../../artifacts/artifact-key";
import type { GitIdentityContext, PrBucketSpec, PrCreateOutcomeDto, PrPublicationFailure, PrPublicationReview, PrUpdateOutcomeDto } from "../../bindings";
import type { Result } from "../../ipc/runtime";
import type { TextKey } from "../../catalogue/en";
import type { Translator } from "../../catalogue/translate";
import { queryKeys } from "../../query/keys";
import { rememberServerReview } from "../../query/pr";

const FAILURE_KINDS: ReadonlySet<string> = new Set<PrPublicationFailure>([
  "rejected",
  "forbidden",
  "not_found",
  "rate_limit",
  "network",
  "connection_reset",
  "connection_refused",
  "host_not_found",
  "timed_out",
  "server_error",
  "certificate",
  "invalid_response",
  "repository_changed",
  "unavailable",
  "access_required",
  "identity_unreadable",
  "busy",
  "repository_unavailable",
  "validation",
  "storage",
  "git",
]);

// A bare failure kind, never server text; an unknown or missing kind gets the general one.
export function failureTextKey(kind: unknown): TextKey {
  return typeof kind === "string" && FAILURE_KINDS.has(kind) ? (`pr.publication.failure.${kind}` as TextKey) : "pr.publication.failed";
}

export function reviewTextKey(review: PrPublicationReview | undefined, failed: boolean): TextKey {
  if (failed) return "pr.publication.failed";
  if (!review) return "pr.publication.uncertain";
  if (review.status === "no_effects" && review.operation === "close") return "pr.publication.no_effects_close";
  return `pr.publication.${review.status}` as TextKey;
}

export interface Toaster {
  success(text: string, options?: ToastOptions): void;
  info(text: string, options?: ToastOptions): void;
  warning(text: string, options?: ToastOptions): void;
  error(text: string, options?: ToastOptions): void;
  message(text: string, options?: ToastOptions): void;
}

export interface ToastOptions {
  description?: string;
  duration?: number;
  id?: string;
}

export const STICKY = { duration: Infinity } as const;
// A success is read and gone: it never waits for a dismissal.
export const SUCCESS_TOAST = { duration: 6_000 } as const;
export const MY_PRS_DELAY_MS = 1_100;

// The review becomes the query's data; every other pull-request query and the artifacts
// are read again.
export function storeReview(client: QueryClient, review: PrPublicationReview): void {
  rememberServerReview(review);
  client.setQueryData(queryKeys.publicationReview(), review);
  void client.invalidateQueries({
    predicate: (query) => query.queryKey[0] === "pr" && query.queryKey[1] !== "publication-review",
  });
  void client.invalidateQueries({ queryKey: queryKeys.artifacts() });
}

export function showFailure(toaster: Toaster, t: Translator, kind: unknown): void {
  toaster.error(t(failureTextKey(kind)), STICKY);
}

export function showElsewhere(toaster: Toaster, t: Translator, files: readonly { relative_path: string; pr_number: number }[]): void {
  toaster.error(t("pr.attribution.elsewhere"), { ...STICKY, description: files.map((file) => `${file.relative_path} → #${file.pr_number}`).join("; ") });
}

export function showPushBlocked(toaster: Toaster, t: Translator, paths: readonly string[]): void {
  toaster.error(t("pr.publication.push_blocked"), { ...STICKY, description: paths.join("; ") });
}

export interface PublicationEffects {
  toaster: Toaster;
  t: Translator;
  client: QueryClient;
  openAttribution(): void;
  openIdentity(context: GitIdentityContext): void;
  openPullPreview(): void;
  recheckBlocked(): void;
  markPending(keys: readonly ArtifactKey[], number: number): void;
  removePublishable(key: ArtifactKey): void;
  currentPath(): string;
  navigate(path: string): void;
  later(run: () => void, ms: number): void;
}

// The outcomes a create and an update share: a review, the attribution prompts, paths
// tracked elsewhere, blocked files and a missing identity. False for any other kind.
export type SharedEffects = Pick<PublicationEffects, "toaster" | "t" | "client" | "openAttribution" | "openIdentity" | "recheckBlocked">;

export function routeSharedOutcome(outcome: PrCreateOutcomeDto | PrUpdateOutcomeDto, effects: SharedEffects): boolean {
  const { toaster, t, client } = effects;
  switch (outcome.kind) {
    case "publication_review":
      storeReview(client, outcome.review);
      toaster.message(t(reviewTextKey(outcome.review, false)), STICKY);
      return true;
    case "attribution_required":
    case "attribution_refresh_required":
      effects.openAttribution();
      return true;
    case "attributed_elsewhere":
      showElsewhere(toaster, t, outcome.files);
      return true;
    case "push_blocked":
      showPushBlocked(toaster, t, outcome.files);
      effects.recheckBlocked();
      return true;
    case "identity_required":
      effects.openIdentity(outcome.context);
      return true;
    default:
      return false;
  }
}

// An error answer: the failure of its kind, and the review is read again.
export function routeFailureAnswer(effects: Pick<PublicationEffects, "toaster" | "t" | "client">, kind: unknown): void {
  showFailure(effects.toaster, effects.t, kind);
  void effects.client.invalidateQueries({ queryKey: queryKeys.publicationReview() });
}

// Routes the answer of one `pr_create` for the buckets it was sent with.
export function routeCreateResult(result: Result<PrCreateOutcomeDto, PrPublicationFailure>, buckets: readonly PrBucketSpec[], effects: PublicationEffects): void {
  const { toaster, t, client } = effects;
  if (result.status === "error") {
    routeFailureAnswer(effects, result.error);
    return;
  }
  const outcome = result.data;
  if (routeSharedOutcome(outcome, effects)) return;
  switch (outcome.kind) {
    case "behind_main":
      toaster.error(t("pr.pullMainBehindTitle"), { ...STICKY, description: t("pr.pullMainBehindBody") });
      effects.openPullPreview();
      return;
    case "already_running":
      toaster.message(t("pr.writeAlreadyRunning"));
      return;
    case "created": {
      toaster.success(t("pr.createdNPrs", { prs: t.plural("count.prs", outcome.prs.length) }), SUCCESS_TOAST);
      for (const number of outcome.hold_failed ?? []) toaster.warning(t("pr.holdLabelFailed", { pr: number }), STICKY);
      buckets.forEach((bucket, index) => {
        const pr = outcome.prs[index];
        if (!pr) return;
        const keys = bucket.file_changes.map((change) => artifactKey(change.artifact_id));
        for (const key of keys) effects.removePublishable(key);
        effects.markPending(keys, pr.number);
      });
      // The review too: a create that ran at all found no interrupted publication left.
      for (const key of [
        queryKeys.artifacts(),
        queryKeys.renames(),
        queryKeys.workflowTypeStatus(),
        queryKeys.workflowDenylistStatus(),
        queryKeys.originsStatus(),
        queryKeys.publicationReview(),
      ]) {
        void client.invalidateQueries({ queryKey: key });
      }
      effects.later(() => void client.invalidateQueries({ queryKey: queryKeys.myPrs() }), MY_PRS_DELAY_MS);
      if (effects.currentPath() === "/pr/new") effects.navigate("/pr");
      return;
    }
  }
}

// A thrown call: the general failure, and the review is read again.
export function routeCreateThrow(effects: Pick<PublicationEffects, "toaster" | "t" | "client">): void {
  routeFailureAnswer(effects, undefined);
}
