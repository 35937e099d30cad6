// One pull request of the list: its state, number, title, summary, file count, age and web link.
import { useRouter } from "@tanstack/react-router";
import type { PrSummaryDto } from "../../bindings";
import { useTranslator } from "../../catalogue/use-translator";
import { requestNavigation } from "../../frame/navigation";
import { PrWebLink } from "../pr-detail/pr-web-link";
import { cardAge, cardSummary, PR_STATES } from "./pr-list";

export function PrCard({ pr, now }: { pr: PrSummaryDto; now: number }) {
  const t = useTranslator();
  const router = useRouter();
  const state = PR_STATES[pr.state];
  const age = cardAge(pr.created_at, now);
  return (
    <div className="vlx-pr-card" data-state={pr.state} data-tone={state.tone}>
      <button type="button" className="vlx-pr-card-open" onClick={() => void requestNavigation(router, `/pr/${pr.number}`)}>
        <span className="vlx-pr-card-head">
          <span className="vlx-pr-state-dot" aria-hidden="true" />
          <span className="vlx-pr-card-number">#{pr.number}</span>
          <span className="vlx-pr-card-title">{pr.title}</span>
        </span>
        <span className="vlx-pr-card-summary">{cardSummary(pr)}</span>
        <span className="vlx-pr-card-foot">
          <span className="vlx-pr-chip">{t(state.label)}</span>
          <span>{t("pr.nFiles", { files: t.plural("count.files", pr.files.length) })}</span>
          {age !== null && <span>{t("pr.relativeAgo", { value: age })}</span>}
        </span>
      </button>
      <span className="vlx-pr-card-link">
        <PrWebLink pr={pr} action="open" iconOnly />
      </span>
    </div>
  );
}
