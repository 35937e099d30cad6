// The route "/pr": the user's open pull requests, newest first within each state, with
// the activity panel at the right.
import { useEffect, useMemo, useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { AlertTriangle } from "lucide-react";
import { useTranslator } from "../../catalogue/use-translator";
import { WindowedList } from "../../components/ui/windowed-list";
import { myPrsQuery } from "../../query/pr";
import { usePrRuntimeStore } from "../../stores/pr-runtime";
import { AttributionPanel } from "../composer/attribution-panel";
import { CreatePrButton } from "./create-pr-button";
import { PrActivityPanel } from "./pr-activity-panel";
import { PrCard } from "./pr-card";
import { PrFailureBlock } from "./pr-failure-block";
import { mergedCount, orderPrs } from "./pr-list";
import { RefreshPrsButton } from "./refresh-prs-button";
import type { PrSummaryDto } from "../../bindings";
import "./my-prs.css";

const CARD_HEIGHT = 104;
const AGE_TICK_MS = 30_000;

// The clock the card ages read, moved on while the page is open.
function useClock(period: number): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), period);
    return () => clearInterval(timer);
  }, [period]);
  return now;
}

const prKey = (pr: PrSummaryDto) => String(pr.number);
const cardHeight = () => CARD_HEIGHT;

function MergedStrip({ count }: { count: number }) {
  const t = useTranslator();
  return (
    <div className="vlx-pr-merged-strip" role="status">
      <AlertTriangle aria-hidden="true" />
      <span>
        {t.plural("pr.prsMerged", count)}
        {t("pr.pullMainToSyncTree")}
      </span>
      <button type="button" className="vlx-button" data-size="sm" onClick={() => usePrRuntimeStore.getState().openPullPreview()}>
        {t("pr.pullMainNow")}
      </button>
    </div>
  );
}

export function MyPrsPage() {
  const t = useTranslator();
  const list = useQuery(myPrsQuery());
  const now = useClock(AGE_TICK_MS);
  // A retry after a failure without data makes the query pending again; the failure
  // stays shown until an answer replaces it.
  const failed = list.isError || list.errorUpdatedAt > list.dataUpdatedAt;
  const loaded = list.isSuccess && !failed ? list.data : null;
  const ordered = useMemo(() => (loaded ? orderPrs(loaded) : []), [loaded]);
  const merged = useMemo(() => (loaded ? mergedCount(loaded) : 0), [loaded]);

  let body;
  // A failed read replaces the cards: states from before it are not shown as current.
  if (failed) body = <PrFailureBlock fetching={list.isFetching} onRetry={() => void list.refetch()} />;
  else if (loaded === null) body = <p className="vlx-pr-loading">{t("common.loading")}</p>;
  else if (ordered.length === 0) {
    body = (
      <div className="vlx-pr-empty">
        <h2>{t("pr.noOpenPrsTitle")}</h2>
        <p>{t("pr.noOpenPrsBody")}</p>
        <CreatePrButton />
      </div>
    );
  } else {
    body = (
      <WindowedList
        className="vlx-pr-cards"
        items={ordered}
        itemKey={prKey}
        estimateSize={cardHeight}
        renderItem={(pr) => <PrCard pr={pr} now={now} />}
      />
    );
  }

  return (
    <div className="vlx-pr-page">
      <main className="vlx-my-prs">
        <header className="vlx-my-prs-head">
          <div className="vlx-my-prs-title">
            <h1>{loaded ? `${t("pr.myPullRequests")} (${loaded.length})` : t("pr.myPullRequests")}</h1>
            <p>{t("pr.listPreamble")}</p>
          </div>
          <div className="vlx-my-prs-actions">
            <RefreshPrsButton />
            <CreatePrButton />
          </div>
        </header>
        {merged > 0 && <MergedStrip count={merged} />}
        <AttributionPanel />
        {body}
      </main>
      <PrActivityPanel />
    </div>
  );
}
