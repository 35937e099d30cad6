// The Add target flow of one context: pick a folder, add it, settle it everywhere.
import { useState } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { toast } from "sonner";
import { commands } from "../../bindings";
import { useTranslator } from "../../catalogue/use-translator";
import { errorText, unwrapResult } from "../../ipc/results";
import { pickFolder } from "../../ipc/shell";
import { reconcileAfterTargetAdd } from "../../query/sync-targets";

export function useAddSyncTarget(context: string): { add(): Promise<void>; busy: boolean } {
  const t = useTranslator();
  const client = useQueryClient();
  const [busy, setBusy] = useState(false);
  const add = async () => {
    setBusy(true);
    try {
      const folder = await pickFolder(t("canvas.addSyncTarget"));
      if (folder === null) return;
      const outcome = await unwrapResult(commands.addTarget(context, folder, null, null));
      if (outcome.status === "duplicate") {
        await reconcileAfterTargetAdd(client, { context, addedPaths: [], settledPaths: [folder] });
        toast.warning(
          outcome.context === context
            ? t("sync.duplicateTargetOfThisContext")
            : t("sync.duplicateTargetOfContext", { context: outcome.context, display: outcome.display }),
        );
        return;
      }
      const canonical = outcome.canonical_path;
      const settled = canonical !== null && canonical !== folder ? [folder, canonical] : [folder];
      await reconcileAfterTargetAdd(client, { context, addedPaths: [folder], settledPaths: settled });
      toast.success(t("canvas.targetAdded"));
    } catch (error) {
      toast.error(t("canvas.failedToAddTarget", { error: errorText(error) ?? "" }));
    } finally {
      setBusy(false);
    }
  };
  return { add, busy };
}
