// A list a revert depends on that could not be read: its text where the list would
// count, with Retry. A revert never goes ahead as if the list were empty.
import type { UseQueryResult } from "@tanstack/react-query";
import { useTranslator } from "../../catalogue/use-translator";
import { errorText } from "../../ipc/results";

export function ListReadFailure({ label, query }: { label: string; query: UseQueryResult<unknown> }) {
  const t = useTranslator();
  if (!query.isError) return null;
  return (
    <div className="vlx-revert-failure" role="alert">
      <p className="vlx-text-destructive">
        {label} {errorText(query.error) || t("common.operationFailed")}
      </p>
      <button type="button" className="vlx-button" data-variant="outline" data-size="xs" disabled={query.isFetching} onClick={() => void query.refetch()}>
        {t("pr.retry")}
      </button>
    </div>
  );
}
