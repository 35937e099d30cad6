// The routing of an update's and a close's answer on the detail page. Effects come in
// through the effect records, so every path can be driven without a page.
import type { ArtifactKey } from "../../artifacts/artifact-key";
import type { PrPublicationFailure, PrPublicationReview, PrUpdateOutcomeDto } from "../../bindings";
import type { Result } from "../../ipc/runtime";
import { queryKeys } from "../../query/keys";
import { reviewTextKey, routeCreateThrow, routeFailureAnswer, routeSharedOutcome, STICKY, storeReview, SUCCESS_TOAST, type SharedEffects } from "../composer/publication";
import { closeConfirmed } from "./pr-detail-model";

export type PushState = "idle" | "writing" | "pushing" | "pushed";

export interface UpdateEffects extends SharedEffects {
  openPullPreview(): void;
  removePublishable(key: ArtifactKey): void;
}

// What the section sent: the toast names the custom text, else the default message.
export interface SentUpdate {
  number: number;
  keys: readonly ArtifactKey[];
  customMessage: string | null;
  defaultMessage: string;
}

function invalidatePrsAndArtifacts(effects: Pick<SharedEffects, "client">): void {
  void effects.client.invalidateQueries({ queryKey: queryKeys.pr() });
  void effects.client.invalidateQueries({ queryKey: queryKeys.artifacts() });
}

// Routes one `pr_update` answer and gives the section's next state.
export function routeUpdateResult(result: Result<PrUpdateOutcomeDto, PrPublicationFailure>, sent: SentUpdate, effects: UpdateEffects): PushState {
  const { toaster, t } = effects;
  if (result.status === "error") {
    routeFailureAnswer(effects, result.error);
    return "idle";
  }
  const outcome = result.data;
  if (routeSharedOutcome(outcome, effects)) return "writing";
  switch (outcome.kind) {
    case "behind_main":
      toaster.error(t("pr.pullMainBehindTitle"), { ...STICKY, description: t("pr.catchingUpUpdateNote") });
      effects.openPullPreview();
      return "idle";
    case "completed":
      toaster.error(t(outcome.merged ? "pr.pushNotAppliedMerged" : "pr.pushNotAppliedClosed", { number: outcome.pr_number }), STICKY);
      invalidatePrsAndArtifacts(effects);
      if (outcome.merged) effects.openPullPreview();
      return "idle";
    case "already_running":
      toaster.message(t("pr.writeAlreadyRunning"));
      return "idle";
    case "updated":
      toaster.success(t("pr.prUpdatedToast", { number: sent.number }), {
        ...STICKY,
        description: t("pr.commitToast", { message: sent.customMessage ?? sent.defaultMessage }),
      });
      for (const key of sent.keys) effects.removePublishable(key);
      invalidatePrsAndArtifacts(effects);
      return "pushed";
  }
  return "idle";
}

// A thrown update: the general failure, back to the writing form.
export function routeUpdateThrow(effects: SharedEffects): PushState {
  routeCreateThrow(effects);
  return "writing";
}

export interface CloseEffects extends Pick<SharedEffects, "toaster" | "t" | "client"> {
  markClosed(number: number, keys: readonly ArtifactKey[]): void;
  markPublishable(key: ArtifactKey): void;
  rederivePublishable(): void;
  navigate(path: string): void;
}

// Routes one `pr_close` answer; true when the pull request is confirmed closed.
export function routeCloseResult(
  result: Result<PrPublicationReview, PrPublicationFailure>,
  number: number,
  keys: readonly ArtifactKey[],
  effects: CloseEffects,
): boolean {
  const { toaster, t, client } = effects;
  if (result.status === "error") {
    routeFailureAnswer(effects, result.error);
    return false;
  }
  const review = result.data;
  if (!closeConfirmed(review, number)) {
    storeReview(client, review);
    toaster.message(t(reviewTextKey(review, false)), STICKY);
    return false;
  }
  effects.markClosed(number, keys);
  for (const key of keys) effects.markPublishable(key);
  effects.rederivePublishable();
  toaster.success(t("pr.prClosedToast", { number }), SUCCESS_TOAST);
  invalidatePrsAndArtifacts(effects);
  effects.navigate("/pr");
  return true;
}

export function routeCloseThrow(effects: Pick<SharedEffects, "toaster" | "t" | "client">): void {
  routeCreateThrow(effects);
}
