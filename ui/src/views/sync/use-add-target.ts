// The Add target flow of one context: pick a folder, add it, settle it everywhere.
import { useState } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { toast } from "sonner";
import { useTranslator } from "../../catalogue/use-translator";
import { errorText } from "../../ipc/results";
import { pickFolder } from "../../ipc/shell";
import { reconcileAfterTargetAdd } from "../../query/sync-targets";
import { addCandidate, duplicateWarning } from "../discovery/add-candidate";

export function useAddSyncTarget(context: string): { add(): Promise<void>; busy: boolean } {
  const t = useTranslator();
  const client = useQueryClient();
  const [busy, setBusy] = useState(false);
  const add = async () => {
    setBusy(true);
    try {
      const folder = await pickFolder(t("canvas.addSyncTarget"));
      if (folder === null) return;
      const result = await addCandidate(context, folder);
      await reconcileAfterTargetAdd(client, { context, addedPaths: result.added ? [folder] : [], settledPaths: result.settled });
      if (result.added) toast.success(t("canvas.targetAdded"));
      else toast.warning(duplicateWarning(t, result.duplicate, context));
    } catch (error) {
      toast.error(t("canvas.failedToAddTarget", { error: errorText(error) ?? "" }));
    } finally {
      setBusy(false);
    }
  };
  return { add, busy };
}
