// The result of a cascading rename that stopped part-way: every entry with what became of it.
import { CheckCircle2, CircleSlash, XCircle } from "lucide-react";
import type { BatchEntry, BatchResult } from "../../bindings";
import type { TextKey } from "../../catalogue/en";
import { useTranslator } from "../../catalogue/use-translator";
import { Dialog } from "../../components/ui/dialog";
import { useErrorReport } from "../../ipc/error-report";

const STATUS: Record<BatchEntry["status"]["kind"], { icon: typeof CheckCircle2; label: TextKey }> = {
  applied: { icon: CheckCircle2, label: "wizard.batch.applied" },
  failed: { icon: XCircle, label: "wizard.batch.failed" },
  not_attempted: { icon: CircleSlash, label: "wizard.batch.notAttempted" },
};

export function failureDetails(result: BatchResult): string {
  return result.entries.flatMap((entry) => (entry.status.kind === "failed" ? [`${entry.label}: ${entry.status.reason}`] : [])).join("\n");
}

export function RenameResultDialog({ result, onClose }: { result: BatchResult; onClose(): void }) {
  const t = useTranslator();
  const count = t.plural("wizard.batch.appliedCount", result.total_count, { applied: result.applied_count, total: result.total_count });
  useErrorReport(`${t("wizard.batch.title")}: ${count}`, failureDetails(result));
  return (
    <Dialog open onOpenChange={(open) => !open && onClose()} title={t("wizard.batch.title")} description={count} dismissible={false}>
      <ul className="vlx-wizard-batch">
        {result.entries.map((entry, index) => {
          const { icon: Icon, label } = STATUS[entry.status.kind];
          return (
            <li key={index} data-status={entry.status.kind}>
              <Icon role="img" aria-label={t(label)} />
              <code>{entry.label}</code>
              {entry.status.kind === "failed" && <span className="vlx-field-error">{entry.status.reason}</span>}
            </li>
          );
        })}
      </ul>
      {result.applied_count === 0 ? (
        <p className="vlx-muted">{t("wizard.batch.nothingChanged")}</p>
      ) : (
        <p className="vlx-muted">
          {t("wizard.batch.mixedState")} <code>git status</code> / <code>git diff</code>.
        </p>
      )}
      <div className="vlx-dialog-footer">
        <button type="button" className="vlx-button" onClick={onClose}>
          {t("common.close")}
        </button>
      </div>
    </Dialog>
  );
}
