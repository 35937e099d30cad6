// The Targets zone's actions, Detect targets and Add target; the context editor offers them
// for every context but the global one, whose target is automatic.
import { useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { Plus, Radar } from "lucide-react";
import { useTranslator } from "../../catalogue/use-translator";
import { useContextTargets } from "../../query/sync-targets";
import { Tooltip } from "../../components/ui/tooltip";
import { contextOriginsQuery, originSummariesQuery } from "../../query/side-files";
import { DetectTargetsDialog } from "../discovery/detect-targets-dialog";
import { useAddSyncTarget } from "./use-add-target";

export function AddTargetButton({ context }: { context: string }) {
  const t = useTranslator();
  const { add, busy } = useAddSyncTarget(context);
  return (
    <button type="button" className="vlx-button" data-variant="outline" data-size="xs" disabled={busy} onClick={() => void add()}>
      <Plus aria-hidden="true" />
      {t("canvas.addTarget")}
    </button>
  );
}

// Detect targets needs at least one origin URL to match clones against.
export function DetectTargetsButton({ context, onGoToOrigins }: { context: string; onGoToOrigins(): void }) {
  const t = useTranslator();
  const [open, setOpen] = useState(false);
  const { targets } = useContextTargets(context);
  const origins = useQuery(contextOriginsQuery(context));
  const summaries = useQuery(originSummariesQuery());
  const title = summaries.data?.find((summary) => summary.context_slug === context)?.title.trim();
  const ready = (origins.data?.origin_urls.length ?? 0) > 0;
  const button = (
    <button type="button" className="vlx-button" data-variant="outline" data-size="xs" disabled={!ready} onClick={() => setOpen(true)}>
      <Radar aria-hidden="true" />
      {t("canvas.detectTargets")}
    </button>
  );
  return (
    <>
      {ready ? button : <Tooltip content={t("canvas.detectTargetsNeedsOrigins")}><span>{button}</span></Tooltip>}
      {open && ready && (
        <DetectTargetsDialog
          context={context}
          label={title || context}
          targets={targets}
          onClose={() => setOpen(false)}
          onGoToOrigins={() => {
            setOpen(false);
            onGoToOrigins();
          }}
        />
      )}
    </>
  );
}
