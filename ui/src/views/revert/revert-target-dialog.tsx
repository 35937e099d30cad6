// The revert of one artifact from its actions menu: a rename goes back as a unit, and a
// context takes its diverging workflow type and origins with it.
import { useState } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useRouter } from "@tanstack/react-router";
import { Loader2, Undo2 } from "lucide-react";
import { toast } from "sonner";
import { artifactKey } from "../../artifacts/artifact-key";
import type { ArtifactIdDto } from "../../bindings";
import { useTranslator } from "../../catalogue/use-translator";
import { AlertDialog } from "../../components/ui/dialog";
import { openArtifactKey } from "../../frame/navigation";
import { renamesQuery } from "../../query/pr";
import { usePrRuntimeStore } from "../../stores/pr-runtime";
import { useWizardRequestStore } from "../../stores/wizard-requests";
import { artifactActionOpeners } from "../dashboard/artifact-actions-menu";
import { STICKY } from "../pull/pull-outcome";
import { useLegacyMemoriesQuery } from "./legacy-memories";
import { ListReadFailure, queryFailure } from "./list-read-failure";
import { navigateAfterRevert, revertFailureText, revertToMain } from "./revert-to-main";
import { contextSideItems, usePathOnlyPending } from "./use-path-only-pending";
import "./revert.css";

artifactActionOpeners.revert = (id) => useWizardRequestStore.getState().requestRevert(id);

// The slug, or a memory's sub-path ("AGENTS.md" for the root memory).
export function targetLabel(id: ArtifactIdDto): string {
  if (id.kind === "memory") return id.subpath === "" ? "AGENTS.md" : id.subpath;
  return id.slug;
}

function RevertTarget({ id, onClose }: { id: ArtifactIdDto; onClose(): void }) {
  const t = useTranslator();
  const client = useQueryClient();
  const router = useRouter();
  const key = artifactKey(id);
  const label = targetLabel(id);
  const legacyQuery = useLegacyMemoriesQuery();
  const legacy = legacyQuery.data?.has(key) ?? false;
  const renamesRead = useQuery(renamesQuery());
  const renames = renamesRead.data;
  // Until both lists are read the target may be half a rename or a legacy memory.
  const unread = renamesRead.isError || legacyQuery.isError;
  const pair = renames?.find((candidate) => artifactKey(candidate.oldId) === key || artifactKey(candidate.newId) === key);
  const pendingPr = usePrRuntimeStore((state) => state.fileStates[key]?.pendingPr ?? null);
  const pending = usePathOnlyPending();
  const sideItems = id.kind === "context" ? contextSideItems(pending, id.slug) : [];
  const workflowTypeDiverges = sideItems.some((item) => item.kind === "workflow-type");
  const [running, setRunning] = useState(false);

  const confirm = async () => {
    setRunning(true);
    try {
      const result = await revertToMain(key, client, sideItems);
      toast.success(t("pr.revertedTargetToast", { kind: id.kind, label }));
      if (result.pair && openArtifactKey(router) === result.pair.newKey) {
        await navigateAfterRevert(client, result.pair.oldKey);
      }
      onClose();
    } catch (error) {
      toast.error(t("pr.revertFailedLabel", { label }), { description: revertFailureText(error, t), ...STICKY });
    } finally {
      setRunning(false);
    }
  };

  let body;
  if (legacy) body = <span>{t("pr.revertLegacyMemory")}</span>;
  else if (pair) {
    body = (
      <span>
        {t("pr.revertRenameBodyPre")} <code>{targetLabel(pair.oldId)}</code> {t("pr.revertRenameBodyMid")} <code>{targetLabel(pair.newId)}</code>{" "}
        {t("pr.revertRenameBodyPost")}
      </span>
    );
  } else if (workflowTypeDiverges) body = <span>{t("pr.revertContextBody")}</span>;
  else body = <span>{t("pr.revertPlainBody")}</span>;

  return (
    <AlertDialog
      open
      onDismiss={() => !running && onClose()}
      title={
        <span className="vlx-dialog-title-icon">
          <Undo2 aria-hidden="true" />
          {t("pr.revertTargetTitle", { kind: id.kind, label })}
        </span>
      }
      description={body}
      body={
        <>
          {pendingPr !== null && (
            <p className="vlx-revert-note" role="note">
              {t("pr.revertPrNotePre")}
              {pendingPr}
              {t("pr.revertPrNotePost")}
            </p>
          )}
          <ListReadFailure label={t("pr.revertRenamesUnread")} read={queryFailure(renamesRead)} />
          <ListReadFailure label={t("pr.revertLegacyUnread")} read={queryFailure(legacyQuery)} />
        </>
      }
    >
      <button type="button" className="vlx-button" data-variant="outline" disabled={running} onClick={onClose}>
        {t("common.cancel")}
      </button>
      {!legacy && (
        <button
          type="button"
          className="vlx-button"
          data-variant="destructive"
          disabled={running || unread || renamesRead.isPending || legacyQuery.isPending}
          onClick={() => void confirm()}
        >
          {running && <Loader2 className="animate-spin" aria-hidden="true" />}
          {running ? t("pr.reverting") : t("pr.revertToMain")}
        </button>
      )}
    </AlertDialog>
  );
}

export function RevertTargetDialog() {
  const target = useWizardRequestStore((state) => state.revertTarget);
  const close = useWizardRequestStore((state) => state.close);
  return target === null ? null : <RevertTarget key={artifactKey(target)} id={target} onClose={close} />;
}
