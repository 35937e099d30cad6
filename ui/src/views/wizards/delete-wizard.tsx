// The delete wizard: what the delete leaves broken, for a context its whole folder and
// its targets, then the delete and the sync that carries it to the targets.
import { useMemo, useState } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { useRouter } from "@tanstack/react-router";
import { toast } from "sonner";
import { artifactKey } from "../../artifacts/artifact-key";
import { commands, type ArtifactIdDto, type SyncTargetDto } from "../../bindings";
import { useLanguageStore } from "../../catalogue/language-store";
import { typeLabel } from "../../catalogue/type-labels";
import { useTranslator } from "../../catalogue/use-translator";
import { AlertDialog } from "../../components/ui/dialog";
import { fixedRows, WindowedList } from "../../components/ui/windowed-list";
import { openArtifactKey, requestNavigation } from "../../frame/navigation";
import { errorText } from "../../ipc/results";
import { useArtifactList } from "../../query/artifacts";
import { useContextTargets } from "../../query/sync-targets";
import { useWizardRequestStore } from "../../stores/wizard-requests";
import { targetDisplayLabel } from "../sync/target-model";
import { activeTargets, deleteFromTargets, deployableCounts, deployableCountsText, propagateToTargets, targetContextOf } from "./delete";
import { ReferrersSection, WIZARD_ROW_PX } from "./referrer-list";
import { refreshAfterDelete } from "./refresh";
import "./wizards.css";

export function DeleteWizard() {
  const target = useWizardRequestStore((state) => state.deleteTarget);
  if (target === null) return null;
  return <DeleteDialog key={artifactKey(target)} id={target} />;
}

// A memory is named by its sub-path, the scope's root by "AGENTS.md".
export function deleteTitleName(id: ArtifactIdDto): string {
  if (id.kind === "memory") return id.subpath === "" ? "AGENTS.md" : id.subpath;
  return id.slug;
}

function DeleteDialog({ id }: { id: ArtifactIdDto }) {
  const t = useTranslator();
  const language = useLanguageStore((state) => state.language);
  const client = useQueryClient();
  const router = useRouter();
  const [busy, setBusy] = useState(false);
  const context = targetContextOf(id);
  const targetsQuery = useContextTargets(context);
  const targets = targetsQuery.data;
  const list = useArtifactList();
  const counts = useMemo(() => (id.kind === "context" ? deployableCounts(list ?? [], id.slug) : []), [id, list]);
  const close = () => useWizardRequestStore.getState().close();

  const run = async () => {
    if (busy) return;
    setBusy(true);
    const cascade = deleteFromTargets(id, targets);
    const answer = await commands.delete(id, cascade);
    if (answer.status === "error") {
      setBusy(false);
      toast.error(t("wizard.delete.deleteFailed", { error: errorText(answer.error) ?? "" }));
      return;
    }
    if (!cascade && targets !== undefined && targets.length > 0) {
      toast.success(t("wizard.delete.keptSummary", { paths: targets.map((target) => target.path).join(", ") }));
    } else {
      propagateToTargets(targets ?? [], (targetId) => commands.syncTarget(targetId), () => toast.error(t("wizard.delete.propagateFailed")));
      toast.success(t("wizard.delete.deleted"));
    }
    const wasOpen = openArtifactKey(router) === artifactKey(id);
    await refreshAfterDelete(client, id);
    close();
    if (wasOpen) void requestNavigation(router, "/");
  };

  const body = (
    <div className="vlx-wizard-body">
      <ReferrersSection id={id} empty="wizard.delete.noRefs" countKey="wizard.delete.referencedBy" />
      {id.kind === "context" ? (
        <ContextScope slug={id.slug} countsText={deployableCountsText(counts, language)} targets={targets} />
      ) : (
        context !== null &&
        targets !== undefined &&
        activeTargets(targets).length > 0 && (
          <p className="vlx-wizard-note">{t("sync.alsoDeleteFromTargets", { targets: t.plural("count.targets", activeTargets(targets).length) })}</p>
        )
      )}
    </div>
  );

  return (
    <AlertDialog
      open
      onDismiss={() => !busy && close()}
      title={t("wizard.delete.title", { type: typeLabel(id.kind, language), slug: deleteTitleName(id) })}
      description={id.kind === "context" ? t("wizard.delete.contextBody", { slug: id.slug }) : t("wizard.delete.body")}
      body={body}
    >
      <button type="button" className="vlx-button" data-variant="outline" disabled={busy} onClick={close}>
        {t("common.cancel")}
      </button>
      <button type="button" className="vlx-button" data-variant="destructive" disabled={busy} onClick={() => void run()}>
        {busy ? t("common.deleting") : t("common.delete")}
      </button>
    </AlertDialog>
  );
}

function ContextScope({ slug, countsText, targets }: { slug: string; countsText: string | null; targets: readonly SyncTargetDto[] | undefined }) {
  const t = useTranslator();
  const paused = targets?.filter((target) => target.paused).length ?? 0;
  return (
    <section className="vlx-wizard-scope">
      <p>{t("wizard.delete.scopeIntro", { slug })}</p>
      <p className="vlx-wizard-counts">{countsText ?? t("wizard.delete.scopeEmpty")}</p>
      {targets !== undefined && targets.length === 0 ? (
        <p className="vlx-muted">{t("wizard.delete.noTargets")}</p>
      ) : (
        <>
          <p className="vlx-wizard-warning">{t("wizard.delete.keepHint")}</p>
          {targets !== undefined && (
            <>
              <p>{t.plural("wizard.delete.targetsAffected", targets.length)}</p>
              <WindowedList
                role="list"
                {...fixedRows(WIZARD_ROW_PX, 5)}
                items={targets}
                itemKey={(target) => target.id}
                className="vlx-wizard-targets"
                renderItem={(target) => (
                  <span className="vlx-wizard-target" role="listitem">
                    <span>{targetDisplayLabel(target, t)}</span>
                    <code className="vlx-wizard-path" title={target.path}>
                      <bdi dir="ltr">{target.path}</bdi>
                    </code>
                  </span>
                )}
              />
              {paused > 0 && <p className="vlx-muted">{t.plural("wizard.delete.pausedNote", paused)}</p>}
            </>
          )}
        </>
      )}
    </section>
  );
}
