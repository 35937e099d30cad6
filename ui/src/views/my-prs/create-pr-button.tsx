// The Create PR button of the pull-request pages: the first state that holds decides its
// look and action.
import { useRouter } from "@tanstack/react-router";
import { Loader2 } from "lucide-react";
import type { TextKey } from "../../catalogue/en";
import { useTranslator } from "../../catalogue/use-translator";
import { Tooltip } from "../../components/ui/tooltip";
import { requestNewPullRequest } from "../../frame/navigation";
import { blockingCount, useForcedResolutionStore } from "../../stores/forced-resolution";
import { usePrRuntimeStore } from "../../stores/pr-runtime";
import { useRepositorySessionStore } from "../../stores/repository-session";

export type CreateButtonState = "creating" | "blocked" | "ready" | "setUp" | "checking";

export interface CreateButtonInputs {
  createInFlight: boolean;
  initialValidationComplete: boolean;
  blockedCount: number;
  patValid: boolean;
}

export function createButtonState(inputs: CreateButtonInputs): CreateButtonState {
  if (inputs.createInFlight) return "creating";
  if (!inputs.initialValidationComplete) return "checking";
  if (inputs.blockedCount > 0) return "blocked";
  return inputs.patValid ? "ready" : "setUp";
}

const TOOLTIPS: Partial<Record<CreateButtonState, TextKey>> = {
  creating: "pr.createInProgressTitle",
  blocked: "pr.resolveBlockedFirst",
  checking: "pr.checkingBlocked",
};

export function CreatePrButton() {
  const t = useTranslator();
  const router = useRouter();
  const state = createButtonState({
    createInFlight: usePrRuntimeStore((store) => store.createInFlight),
    initialValidationComplete: useForcedResolutionStore((store) => store.isInitialValidationComplete),
    blockedCount: useForcedResolutionStore(blockingCount),
    patValid: useRepositorySessionStore((store) => store.patValid),
  });
  const click = () => {
    if (state === "ready") void requestNewPullRequest(router);
    else if (state === "setUp") useRepositorySessionStore.getState().openWizard("full");
  };
  const tooltip = TOOLTIPS[state];
  const button = (
    <button
      type="button"
      className="vlx-button vlx-create-pr-button"
      data-size="sm"
      disabled={state !== "ready" && state !== "setUp"}
      onClick={click}
    >
      {(state === "creating" || state === "checking") && <Loader2 className="animate-spin" aria-hidden="true" />}
      {t(state === "creating" ? "pr.creatingPr" : "pr.createPr")}
    </button>
  );
  if (tooltip === undefined) return button;
  // A disabled button takes no pointer events, so the tooltip hangs on a wrapper.
  return (
    <Tooltip content={t(tooltip)}>
      <span className="vlx-create-pr-wrap">{button}</span>
    </Tooltip>
  );
}
