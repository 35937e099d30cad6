// Register origin, a target row's menu item: add the folder's git origin to the
// context's origins file, after a confirmation that shows it masked.
import { useState } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { Loader2 } from "lucide-react";
import { toast } from "sonner";
import type { FolderOriginDto, SaveContextOriginsOutcome, SyncTargetDto } from "../../bindings";
import type { Translator } from "../../catalogue/translate";
import { useTranslator } from "../../catalogue/use-translator";
import { AlertDialog } from "../../components/ui/dialog";
import { useErrorReport } from "../../ipc/error-report";
import { queryKeys } from "../../query/keys";
import { contextOriginsQuery, folderOriginQuery, useSaveContextOrigins } from "../../query/side-files";
import { maskOriginUrl } from "./origin-url";

// The error line of an outcome; null once saved.
export function registerOutcomeText(outcome: SaveContextOriginsOutcome, t: Translator): string | null {
  switch (outcome.status) {
    case "saved":
      return null;
    case "conflict":
      return t("sync.target.originConflict", { url: maskOriginUrl(outcome.url, false), context: outcome.owning_context });
    case "invalid":
      return outcome.errors.join(" ");
    case "repo_missing":
      return t("session.repository.unavailable");
    case "disk_conflict":
      return t("sync.target.originStale");
  }
}

export function canRegisterOrigin(target: Pick<SyncTargetDto, "context" | "read_only">): boolean {
  return target.context !== "global" && !target.read_only;
}

// The row's reads and the action; `item` is false when the menu must not offer it.
export function useRegisterOrigin(target: SyncTargetDto) {
  const client = useQueryClient();
  const t = useTranslator();
  const eligible = canRegisterOrigin(target);
  const folder = useQuery({ ...folderOriginQuery(target.path, target.context), enabled: eligible });
  useQuery({ ...contextOriginsQuery(target.context), enabled: eligible });
  const [held, setHeld] = useState<FolderOriginDto | null>(null);
  const item = eligible && folder.data?.already_registered_in !== target.context;
  const start = async () => {
    let origin: FolderOriginDto | null;
    try {
      origin = await client.fetchQuery(folderOriginQuery(target.path, target.context));
    } catch {
      toast.error(t("sync.target.originReadFailed", { error: t("common.operationFailed") }));
      return;
    }
    if (origin === null) toast.error(t("sync.target.originNotFound"));
    else setHeld(origin);
  };
  const dialog = held && <RegisterOriginDialog context={target.context} origin={held} onClose={() => setHeld(null)} />;
  return { item, start, dialog };
}

function RegisterOriginDialog({ context, origin, onClose }: { context: string; origin: FolderOriginDto; onClose(): void }) {
  const t = useTranslator();
  const client = useQueryClient();
  const file = useQuery(contextOriginsQuery(context));
  const save = useSaveContextOrigins();
  const [error, setError] = useState<string | null>(null);
  useErrorReport(error);
  const register = () => {
    if (!file.data) return;
    setError(null);
    save.mutate(
      { context, originUrls: [...file.data.origin_urls, origin.raw], expectedHash: file.data.hash },
      {
        onSuccess: (outcome) => {
          const text = registerOutcomeText(outcome, t);
          if (text !== null) return setError(text);
          // The folder's origin is now registered here, so the menu drops the item.
          void client.invalidateQueries({ queryKey: queryKeys.folderOriginAll() });
          onClose();
          toast.success(t("sync.target.originRegistered", { context }));
        },
        onError: () => setError(t("common.operationFailed")),
      },
    );
  };
  return (
    <AlertDialog
      open
      onDismiss={() => !save.isPending && onClose()}
      title={t("sync.target.originConfirmTitle")}
      description={t("sync.target.originConfirmBody", { context })}
    >
      <div className="vlx-register-origin">
        <dl>
          <dt>{t("sync.target.originRaw")}</dt>
          <dd className="vlx-mono">{maskOriginUrl(origin.raw, false)}</dd>
          <dt>{t("sync.target.originNormalized")}</dt>
          <dd className="vlx-mono">{origin.normalized}</dd>
        </dl>
        {origin.had_credentials && <p className="vlx-detect-note" data-tone="amber">{t("canvas.originsCredentialsStripped")}</p>}
        {error !== null && <p role="alert" className="vlx-detect-note" data-tone="red">{error}</p>}
      </div>
      <button type="button" className="vlx-button" data-variant="outline" disabled={save.isPending} onClick={onClose}>
        {t("common.cancel")}
      </button>
      <button type="button" className="vlx-button" disabled={save.isPending || !file.data} onClick={register}>
        {save.isPending && <Loader2 aria-hidden="true" className="animate-spin" />}
        {t("sync.target.originConfirm")}
      </button>
    </AlertDialog>
  );
}
