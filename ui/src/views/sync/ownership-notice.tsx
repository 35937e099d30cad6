// The one-time notice that must be accepted before anything is distributed to the
// targets. It cannot be dismissed: only "Got it" (or Retry after a failed read) acts.
import { useState } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { commands } from "../../bindings";
import { useTranslator } from "../../catalogue/use-translator";
import { AlertDialog } from "../../components/ui/dialog";
import { errorText, unwrapResult } from "../../ipc/results";
import { queryKeys } from "../../query/keys";
import { useDataFolderStatusStore } from "../../stores/data-folder-status";
import { useRepositorySessionStore } from "../../stores/repository-session";

export function OwnershipNotice() {
  const t = useTranslator();
  const client = useQueryClient();
  const valid = useDataFolderStatusStore((state) => state.valid);
  const confirmed = useRepositorySessionStore((state) => state.authProbeComplete && state.patValid);
  const notice = useQuery({
    queryKey: queryKeys.ownershipNotice(),
    queryFn: () => unwrapResult(commands.ownershipNotice()),
    enabled: valid && confirmed,
    retry: false,
  });
  const [accepting, setAccepting] = useState(false);
  const [acceptError, setAcceptError] = useState<string | null>(null);
  if (!valid || !confirmed) return null;
  const failed = notice.isError && notice.data === undefined;
  if (!failed && (notice.data === undefined || notice.data.seen)) return null;

  const accept = async () => {
    setAccepting(true);
    setAcceptError(null);
    try {
      client.setQueryData(queryKeys.ownershipNotice(), await unwrapResult(commands.acceptOwnershipNotice()));
    } catch (error) {
      setAcceptError(errorText(error) ?? "");
    } finally {
      setAccepting(false);
    }
  };
  const removed = notice.data?.removed_link_memories ?? 0;
  return (
    <AlertDialog
      open
      onDismiss={() => {}}
      allowedDuringAccessCheck
      title={t("ownershipNotice.title")}
      description={
        <>
          <span>{t("ownershipNotice.body")}</span>
          {removed > 0 && <span className="vlx-notice-count">{t.plural("ownershipNotice.removedMemories", removed)}</span>}
          {failed && (
            <span role="alert" className="vlx-notice-alert">
              {t("ownershipNotice.readFailed", { error: errorText(notice.error) ?? "" })}
            </span>
          )}
          {acceptError !== null && (
            <span role="alert" className="vlx-notice-alert">
              {t("ownershipNotice.acceptFailed", { error: acceptError })}
            </span>
          )}
        </>
      }
    >
      {failed ? (
        <button type="button" className="vlx-button" disabled={notice.isFetching} onClick={() => void notice.refetch()}>
          {t("ownershipNotice.retry")}
        </button>
      ) : (
        <button type="button" className="vlx-button" disabled={accepting} onClick={() => void accept()}>
          {t("ownershipNotice.accept")}
        </button>
      )}
    </AlertDialog>
  );
}
