// The pull refused because the clone carries commits that main lacks. It stays until a
// retry finds none; Escape does not close it.
import { useState } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { Loader2 } from "lucide-react";
import { useTranslator } from "../../catalogue/use-translator";
import { AlertDialog } from "../../components/ui/dialog";
import { usePrRuntimeStore } from "../../stores/pr-runtime";
import { frameAutoPullContext, maybeAutoPull } from "./auto-pull";

export function LocalCommitsDialog() {
  const t = useTranslator();
  const client = useQueryClient();
  const ahead = usePrRuntimeStore((state) => state.localCommitsAhead);
  const [retrying, setRetrying] = useState(false);
  // The count goes first, so the pull's own checks find no block.
  const retry = async () => {
    setRetrying(true);
    usePrRuntimeStore.getState().clearLocalCommitsBlocked();
    try {
      await maybeAutoPull(frameAutoPullContext(client));
    } finally {
      setRetrying(false);
    }
  };
  const count = ahead ?? 0;
  return (
    <AlertDialog
      open={ahead !== null}
      onDismiss={() => {}}
      title={t.plural("pr.localCommitsTitle", count)}
      description={t.plural("pr.localCommitsBody", count)}
    >
      <button type="button" className="vlx-button" disabled={retrying} onClick={() => void retry()}>
        {retrying && <Loader2 className="animate-spin" aria-hidden="true" />}
        {retrying ? t("pr.retrying") : t("pr.retry")}
      </button>
    </AlertDialog>
  );
}
