// A list a revert depends on that could not be read: its text where the list would
// count, with Retry. A revert never goes ahead as if the list were empty.
import type { UseQueryResult } from "@tanstack/react-query";
import { useTranslator } from "../../catalogue/use-translator";
import { errorText } from "../../ipc/results";

export interface ReadFailure {
  failure: string | null;
  busy: boolean;
  retry(): void;
}

// The failure of one query, in the form the notice takes.
export function queryFailure(query: UseQueryResult<unknown>): ReadFailure {
  return { failure: query.isError ? (errorText(query.error) ?? "") : null, busy: query.isFetching, retry: () => void query.refetch() };
}

export function ListReadFailure({ label, read }: { label: string; read: ReadFailure }) {
  const t = useTranslator();
  if (read.failure === null) return null;
  return (
    <div className="vlx-revert-failure" role="alert">
      <p className="vlx-text-destructive">
        {label} {read.failure || t("common.operationFailed")}
      </p>
      <button type="button" className="vlx-button" data-variant="outline" data-size="xs" disabled={read.busy} onClick={read.retry}>
        {t("pr.retry")}
      </button>
    </div>
  );
}
