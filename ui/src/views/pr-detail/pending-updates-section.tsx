// The local changes of a pull request's files that its branch has not got yet, and their
// push as new commits with the automatic messages or one written here.
import { useMemo, useState } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { Loader2 } from "lucide-react";
import { toast } from "sonner";
import { commands } from "../../bindings";
import { useTranslator } from "../../catalogue/use-translator";
import { isResolutionBlocked, revalidateForcedResolution, useForcedResolutionStore } from "../../stores/forced-resolution";
import { usePrRuntimeStore, usePublishableStore } from "../../stores/pr-runtime";
import { CountedTextArea } from "../canvas/metadata/field-controls";
import { AttributionDialog } from "../composer/attribution-panel";
import { useGitIdentityDialog } from "../hosting/git-identity-dialog";
import { defaultCommitMessage, updateSpec, type PendingIndex } from "./pr-detail-model";
import { routeUpdateResult, routeUpdateThrow, type PushState, type UpdateEffects } from "./pr-writes";

export const COMMIT_MESSAGE_LIMIT = 500;

// Mounted for the page's life, so a push keeps its state when the re-read list no longer
// holds pending files; it shows only with pending entries, or while pushing or pushed.
export function PendingUpdatesSection({ number, index }: { number: number; index: PendingIndex }) {
  const t = useTranslator();
  const client = useQueryClient();
  const [state, setState] = useState<PushState>("idle");
  const [text, setText] = useState("");
  const [attributionOpen, setAttributionOpen] = useState(false);
  const identity = useGitIdentityDialog();
  const blocked = useForcedResolutionStore(isResolutionBlocked);
  const defaultMessage = useMemo(() => defaultCommitMessage(index.entries, t), [index, t]);

  if (index.entries.length === 0 && state !== "pushing" && state !== "pushed") return null;
  if (state === "pushed") {
    return (
      <section className="vlx-pr-pending" data-state="pushed" aria-label={t("pr.allPendingPushed")}>
        <p className="vlx-pr-pending-done">{t("pr.allPendingPushed")}</p>
        <p>{t("pr.branchMatchesTree", { number })}</p>
      </section>
    );
  }
  if (blocked) {
    return (
      <section className="vlx-pr-pending" data-state="blocked">
        <p>{t("pr.resolveBlockedSeePanel")}</p>
      </section>
    );
  }

  const effects: UpdateEffects = {
    toaster: toast,
    t,
    client,
    openAttribution: () => setAttributionOpen(true),
    openIdentity: identity.open,
    recheckBlocked: () => revalidateForcedResolution(),
    openPullPreview: () => usePrRuntimeStore.getState().openPullPreview(),
    removePublishable: (key) => usePublishableStore.getState().markUnpublishable(key),
  };

  const push = async (custom: string | null) => {
    const spec = updateSpec(number, index, custom);
    setState("pushing");
    let next: PushState;
    try {
      const result = await commands.prUpdate(spec);
      next = routeUpdateResult(result, { number, keys: [...index.artifacts.keys()], customMessage: spec.commit_message, defaultMessage }, effects);
    } catch {
      next = routeUpdateThrow(effects);
    }
    setState(next);
    if (next === "idle") setText("");
  };

  const pushing = state === "pushing";
  const writing = state === "writing" || (pushing && text.trim() !== "");
  return (
    <section className="vlx-pr-pending" data-state={state}>
      <h2>{t("pr.pendingUpdatesSection", { count: index.entries.length })}</h2>
      <ul className="vlx-pr-pending-paths">
        {index.entries.map((entry) => (
          <li key={entry.path}>{entry.path}</li>
        ))}
      </ul>
      {writing ? (
        <div className="vlx-pr-pending-form">
          <label htmlFor="vlx-pr-commit-message">{t("pr.commitMessage")}</label>
          <CountedTextArea
            id="vlx-pr-commit-message"
            value={text}
            onChange={setText}
            limit={COMMIT_MESSAGE_LIMIT}
            rows={2}
            placeholder={defaultMessage}
            disabled={pushing}
            autoFocus
          />
          <div className="vlx-pr-pending-buttons">
            <button
              type="button"
              className="vlx-button"
              data-variant="ghost"
              data-size="sm"
              disabled={pushing}
              onClick={() => {
                setText("");
                setState("idle");
              }}
            >
              {t("common.cancel")}
            </button>
            <button type="button" className="vlx-button" data-size="sm" disabled={pushing || text.trim() === ""} onClick={() => void push(text)}>
              {pushing && <Loader2 className="animate-spin" aria-hidden="true" />}
              {pushing ? t("pr.pushing") : t("pr.pushWithMessage")}
            </button>
          </div>
        </div>
      ) : (
        <div className="vlx-pr-pending-form">
          <p>
            {t("pr.commitMessageWillBe")} <span className="vlx-pr-default-message">"{defaultMessage}"</span> {t("pr.autoDraftedPerFile")}
          </p>
          <div className="vlx-pr-pending-buttons">
            <button type="button" className="vlx-button" data-size="sm" disabled={pushing} onClick={() => void push(null)}>
              {pushing && <Loader2 className="animate-spin" aria-hidden="true" />}
              {pushing ? t("pr.pushing") : t("pr.pushWithAutoDraft")}
            </button>
            <button type="button" className="vlx-button" data-variant="outline" data-size="sm" disabled={pushing} onClick={() => setState("writing")}>
              {t("pr.writeCustomMessage")}
            </button>
          </div>
        </div>
      )}
      <AttributionDialog open={attributionOpen} onClose={() => setAttributionOpen(false)} />
      {identity.dialog}
    </section>
  );
}
