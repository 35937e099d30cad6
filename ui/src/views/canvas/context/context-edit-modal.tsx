// The flow editor's dialog over its bound context: the context editor in modal mode,
// saved on its own; closing with unsaved changes asks first.
import { useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { artifactKey } from "../../../artifacts/artifact-key";
import { useTranslator } from "../../../catalogue/use-translator";
import { AlertDialog, Dialog } from "../../../components/ui/dialog";
import { errorText } from "../../../ipc/results";
import { artifactQuery } from "../../../query/artifact";
import { useArtifactList } from "../../../query/artifacts";
import { ContextEditor } from "./context-editor";

export function ContextEditModal({ contextSlug, onClose }: { contextSlug: string; onClose(): void }) {
  const t = useTranslator();
  const id = { kind: "context", slug: contextSlug } as const;
  const summary = useArtifactList()?.find((each) => each.kind === "context" && each.slug === contextSlug);
  const loaded = useQuery(artifactQuery(artifactKey(id)));
  const [dirty, setDirty] = useState(false);
  const [asking, setAsking] = useState(false);
  const close = () => (dirty ? setAsking(true) : onClose());
  return (
    <>
      <Dialog
        open
        onOpenChange={(next) => !next && close()}
        title={t("wizard.ctx.editTitle", { slug: contextSlug })}
        description={t("wizard.ctx.editDesc")}
        closeLabel={t("wizard.ctx.closeAria")}
        className="vlx-context-modal"
      >
        {loaded.isError && loaded.data === undefined ? (
          <div className="vlx-alert" data-tone="destructive" role="alert">{t("canvas.artifactLoadFailed", { error: errorText(loaded.error) ?? "" })}</div>
        ) : summary && loaded.data ? (
          <ContextEditor id={id} summary={summary} loaded={loaded.data} mode="modal" onDirtyChange={setDirty} />
        ) : (
          <p className="vlx-muted" role="status">{t("wizard.ctx.loading")}</p>
        )}
      </Dialog>
      <AlertDialog open={asking} onDismiss={() => setAsking(false)} title={t("wizard.ctx.discardTitle", { slug: contextSlug })} description={t("wizard.ctx.discardBody")}>
        <button type="button" className="vlx-button" data-variant="outline" onClick={() => setAsking(false)}>
          {t("common.cancel")}
        </button>
        <button type="button" className="vlx-button" data-variant="destructive" onClick={() => (setAsking(false), onClose())}>
          {t("common.discard")}
        </button>
      </AlertDialog>
    </>
  );
}
