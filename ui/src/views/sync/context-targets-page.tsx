// The Targets zone's parts: Detect targets and Add target (never for the global context,
// whose target is automatic), and the zone on its own with the origins strip and the panel.
import { useRef, useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { Plus, Radar } from "lucide-react";
import { useTranslator } from "../../catalogue/use-translator";
import { useContextTargets } from "../../query/sync-targets";
import { Tooltip } from "../../components/ui/tooltip";
import { contextOriginsQuery, originSummariesQuery } from "../../query/side-files";
import { DetectTargetsDialog } from "../discovery/detect-targets-dialog";
import { OriginsStrip } from "../side-files/origins";
import { SyncTargetsPanel } from "./targets-panel";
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

export function TargetsZone({ context }: { context: string }) {
  const t = useTranslator();
  const { targets } = useContextTargets(context);
  const zone = useRef<HTMLElement>(null);
  const goToOrigins = () => {
    const strip = zone.current?.querySelector<HTMLElement>("[data-origins-strip]");
    if (!strip) return;
    strip.scrollIntoView({ block: "center", behavior: "smooth" });
    strip.dataset.flash = "";
    setTimeout(() => delete strip.dataset.flash, 1200);
  };
  return (
    <section ref={zone} className="vlx-targets-zone" aria-label={t("canvas.zDestinos")}>
      <header className="vlx-targets-zone-header">
        <h2>
          {t("canvas.zDestinos")} <span className="vlx-zone-count">{targets.length}</span>
        </h2>
        {context !== "global" && (
          <>
            <DetectTargetsButton context={context} onGoToOrigins={goToOrigins} />
            <AddTargetButton context={context} />
          </>
        )}
      </header>
      {context !== "global" && <OriginsStrip context={context} />}
      <SyncTargetsPanel context={context} />
    </section>
  );
}
