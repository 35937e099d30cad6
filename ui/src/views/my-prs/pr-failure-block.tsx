// The pull-request list's failure: neither page shows its pull requests as current until a
// retry works.
import { useTranslator } from "../../catalogue/use-translator";
import "./my-prs.css";

export function PrFailureBlock({ fetching, onRetry }: { fetching: boolean; onRetry(): void }) {
  const t = useTranslator();
  return (
    <div className="vlx-pr-failure" role="alert">
      <p>{t("pr.web.queryFailed")}</p>
      <button type="button" className="vlx-button" data-variant="outline" data-size="sm" disabled={fetching} onClick={onRetry}>
        {t("pr.retry")}
      </button>
    </div>
  );
}
