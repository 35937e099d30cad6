// The route "/pr/new": the gates in front of the composer, its loading and empty states,
// and the composer itself, which stays mounted for the visit once it has been shown.
import { useRef, useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { useRouter } from "@tanstack/react-router";
import { Loader2 } from "lucide-react";
import { useTranslator } from "../../catalogue/use-translator";
import { behindMainQuery } from "../../query/pr";
import { isResolutionBlocked, useForcedResolutionStore } from "../../stores/forced-resolution";
import { usePrRuntimeStore } from "../../stores/pr-runtime";
import { Composer } from "./composer";
import { useComposition, type Composition } from "./use-composition";
import "./composer.css";

function BackToPr() {
  const t = useTranslator();
  const router = useRouter();
  return (
    <button type="button" className="vlx-button" data-variant="outline" data-size="sm" onClick={() => void router.navigate({ to: "/pr" })}>
      {t("pr.backToPr")}
    </button>
  );
}

function Centre({ title, body, spinner = false, button = true }: { title: string; body?: string; spinner?: boolean; button?: boolean }) {
  return (
    <div className="vlx-composer-centre">
      {spinner && <Loader2 className="animate-spin" aria-hidden="true" />}
      <h2>{title}</h2>
      {body !== undefined && <p>{body}</p>}
      {button && <BackToPr />}
    </div>
  );
}

function EmptyState({ composition }: { composition: Composition }) {
  const t = useTranslator();
  if (composition.candidatesExisted) {
    return <Centre title={t("pr.noActualChanges")} body={t("pr.matchUpstreamBody", { files: t.plural("count.files", composition.fresh.length) })} />;
  }
  if (composition.pendingUpdate.length > 0) {
    return <Centre title={t("pr.allInOpenPrs")} body={t("pr.attributedToPrBody", { files: t.plural("count.files", composition.pendingUpdate.length) })} />;
  }
  return <Centre title={t("pr.nothingToPublish")} body={t("pr.editToCreateDirty")} />;
}

export function PrComposerPage() {
  const t = useTranslator();
  const createInFlight = usePrRuntimeStore((state) => state.createInFlight);
  const [inFlightAtOpen] = useState(() => usePrRuntimeStore.getState().createInFlight);
  const blocked = useForcedResolutionStore(isResolutionBlocked);
  const behind = useQuery(behindMainQuery());
  const composition = useComposition();
  const shown = useRef(false);
  const publishable = composition.rows.length > 0 || composition.sides.length > 0;
  if (publishable && !composition.loading) shown.current = true;

  if (inFlightAtOpen && createInFlight) {
    return <Centre spinner title={t("pr.createInProgressTitle")} body={t("pr.createInProgressBody")} />;
  }
  const files = behind.data?.file_count ?? 0;
  let gate = null;
  if (!blocked && files > 0) {
    gate = (
      <div className="vlx-composer-centre">
        <h2>{t("pr.pullMainFirst")}</h2>
        <p>{t("pr.composerBehindBody", { files: t.plural("count.files", files) })}</p>
        <button type="button" className="vlx-button" data-size="sm" onClick={() => usePrRuntimeStore.getState().openPullPreview()}>
          {t("pr.reviewAndPullMain")}
        </button>
      </div>
    );
  } else if (blocked) {
    gate = <Centre title={t("pr.resolveBlockedSeePanel")} button={false} />;
  }
  let body;
  if (shown.current) body = <Composer composition={composition} hidden={gate !== null} />;
  else if (gate !== null) body = null;
  else if (composition.loading) body = <Centre spinner title={t("pr.checkingDirtyVsMain")} button={false} />;
  else body = <EmptyState composition={composition} />;
  return (
    <main className="vlx-composer-page">
      {gate}
      {body}
    </main>
  );
}

