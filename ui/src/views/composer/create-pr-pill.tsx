// The titlebar's Create PR pill: the first state that holds decides its look and action.
import { useMemo } from "react";
import "./composer.css";
import { useRouter, useRouterState } from "@tanstack/react-router";
import { Loader2 } from "lucide-react";
import type { ArtifactKey } from "../../artifacts/artifact-key";
import type { TextKey } from "../../catalogue/en";
import { useTranslator } from "../../catalogue/use-translator";
import { Tooltip } from "../../components/ui/tooltip";
import { requestNewPullRequest } from "../../frame/navigation";
import { useSideFilePrStatus } from "../../query/side-files";
import { useComposerScopeStore } from "../../stores/composer-scope";
import { useDrawnDirty } from "../../stores/dirty";
import { blockingCount, useForcedResolutionStore } from "../../stores/forced-resolution";
import { usePrRuntimeStore, usePublishableStore, type PrFileState } from "../../stores/pr-runtime";
import { useRepositorySessionStore, type OriginStatus } from "../../stores/repository-session";

export type PillState = "creating" | "composing" | "checking" | "blocked" | "noOrigin" | "reconnect" | "nothing" | "ready" | "setUp";

export interface PillInputs {
  createInFlight: boolean;
  path: string;
  initialValidationComplete: boolean;
  blockedCount: number;
  originStatus: OriginStatus;
  patValid: boolean;
  accountKnown: boolean;
  unpublished: number;
}

export function pillState(inputs: PillInputs): PillState {
  if (inputs.createInFlight) return "creating";
  if (inputs.path === "/pr/new") return "composing";
  if (!inputs.initialValidationComplete) return "checking";
  if (inputs.blockedCount > 0) return "blocked";
  if (inputs.originStatus === "non-github") return "noOrigin";
  if (!inputs.patValid && inputs.accountKnown) return "reconnect";
  if (inputs.patValid && inputs.unpublished === 0) return "nothing";
  if (inputs.patValid) return "ready";
  return "setUp";
}

// Keys unsaved or publishable, counted once, none that a pull request already holds; plus
// the pending side files.
export function unpublishedCount(
  dirty: ReadonlySet<ArtifactKey>,
  publishable: Readonly<Record<ArtifactKey, unknown>>,
  fileStates: Readonly<Record<ArtifactKey, PrFileState>>,
  pendingSideFiles: number,
): number {
  let count = pendingSideFiles;
  const free = (key: ArtifactKey) => (fileStates[key]?.pendingPr ?? null) === null;
  for (const key of dirty) if (free(key)) count += 1;
  for (const key of Object.keys(publishable)) if (!dirty.has(key) && free(key)) count += 1;
  return count;
}

const TOOLTIPS: Record<PillState, TextKey> = {
  creating: "pr.createInProgressTitle",
  composing: "pr.youAreComposing",
  checking: "pr.checkingBlocked",
  blocked: "pr.resolveBlockedFirst",
  noOrigin: "pr.requiresOrigin",
  reconnect: "pr.tokenInvalidReconfigure",
  nothing: "pr.noChangesToPublish",
  ready: "pr.bundleChanges",
  setUp: "pr.configurePrFlow",
};

export function CreatePrPill() {
  const t = useTranslator();
  const router = useRouter();
  const path = useRouterState({ select: (state) => state.location.pathname });
  const dirty = useDrawnDirty();
  const publishable = usePublishableStore((state) => state.publishable);
  const fileStates = usePrRuntimeStore((state) => state.fileStates);
  const createInFlight = usePrRuntimeStore((state) => state.createInFlight);
  const initialValidationComplete = useForcedResolutionStore((state) => state.isInitialValidationComplete);
  const blockedCount = useForcedResolutionStore(blockingCount);
  const originStatus = useRepositorySessionStore((state) => state.originStatus);
  const patValid = useRepositorySessionStore((state) => state.patValid);
  const accountKnown = useRepositorySessionStore((state) => state.user !== null);
  const sideFiles = useSideFilePrStatus().count;
  const unpublished = useMemo(() => unpublishedCount(dirty, publishable, fileStates, sideFiles), [dirty, publishable, fileStates, sideFiles]);
  const state = pillState({
    createInFlight,
    path,
    initialValidationComplete,
    blockedCount,
    originStatus,
    patValid,
    accountKnown,
    unpublished,
  });
  const disabled = state !== "reconnect" && state !== "ready" && state !== "setUp";
  const tooltip = state === "ready" ? t(TOOLTIPS.ready, { changes: t.plural("count.changes", unpublished) }) : t(TOOLTIPS[state]);
  const click = () => {
    if (state === "reconnect") useRepositorySessionStore.getState().openWizard("pat-only");
    else if (state === "setUp") useRepositorySessionStore.getState().openWizard();
    else if (state === "ready") {
      useComposerScopeStore.getState().clear();
      void requestNewPullRequest(router);
    }
  };
  let label;
  if (state === "creating") label = t("pr.creatingPr");
  else if (state === "composing") label = t("pr.composing");
  else if (state === "reconnect") label = t("pr.createPrTokenInvalid");
  else if (state === "setUp") label = t("pr.createPrSetUp");
  else label = t("pr.createPr");
  return (
    <Tooltip content={tooltip} delay={300}>
      <span className="vlx-pill-wrap">
        <button
          type="button"
          className="vlx-button vlx-pill vlx-create-pr-pill"
          data-variant={state === "setUp" ? "default" : "ghost"}
          data-tone={state === "reconnect" ? "amber" : undefined}
          data-size="sm"
          disabled={disabled}
          onClick={click}
        >
          {(state === "creating" || state === "checking") && <Loader2 className="animate-spin" aria-hidden="true" />}
          {label}
          {state === "ready" && (
            <>
              <span className="vlx-warning-dot" aria-hidden="true" />
              <span className="vlx-pill-count">{t("pr.dirtyBadge", { count: unpublished })}</span>
            </>
          )}
        </button>
      </span>
    </Tooltip>
  );
}
