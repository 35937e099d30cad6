// The titlebar's way to throw every local change away; it waits while another git write
// runs.
import { Undo2 } from "lucide-react";
import { useTranslator } from "../../catalogue/use-translator";
import { Tooltip } from "../../components/ui/tooltip";
import { useSideFilePrStatus } from "../../query/side-files";
import { useDrawnDirty } from "../../stores/dirty";
import { usePrRuntimeStore, usePublishableStore } from "../../stores/pr-runtime";
import { useWizardRequestStore } from "../../stores/wizard-requests";

export function RevertAllPill() {
  const t = useTranslator();
  const dirty = useDrawnDirty().size > 0;
  const publishable = usePublishableStore((state) => Object.keys(state.publishable).length > 0);
  const sideFiles = useSideFilePrStatus().count > 0;
  const busy = usePrRuntimeStore((state) => state.createInFlight || state.pullInFlight);
  const open = useWizardRequestStore((state) => state.openRevertAll);
  if (!dirty && !publishable && !sideFiles) return null;
  return (
    <Tooltip content={busy ? t("pr.revertAlreadyRunning") : t("pr.revertAllChangesPlain")} delay={300}>
      <span>
        <button
          type="button"
          className="vlx-button vlx-pill"
          data-variant="ghost"
          data-size="sm"
          aria-label={t("pr.revertAllChangesPlain")}
          disabled={busy}
          onClick={open}
        >
          <Undo2 aria-hidden="true" />
          {t("pr.revertAllPill")}
        </button>
      </span>
    </Tooltip>
  );
}
