// The choice of which of the user's pull requests tracks a file that several of them
// hold, as a panel or a dialog. One action runs at a time; an answer that comes after the
// panel closed or reopened is dropped.
import { useEffect, useRef, useState } from "react";
import "./composer.css";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { commands, type PrAttributionSelectionResultDto } from "../../bindings";
import type { TextKey } from "../../catalogue/en";
import { useTranslator } from "../../catalogue/use-translator";
import { Dialog } from "../../components/ui/dialog";
import { useErrorReport } from "../../ipc/error-report";
import { unwrapResult } from "../../ipc/results";
import { attributionChoicesQuery } from "../../query/pr";
import { queryKeys } from "../../query/keys";
import { deriveAndSetPublishable } from "../../stores/pr-runtime";

const RESULT_TEXTS: Record<Exclude<PrAttributionSelectionResultDto, "applied">, TextKey> = {
  changed: "pr.attribution.changed",
  busy: "pr.attribution.busy",
  access_failed: "pr.attribution.failed",
  storage_failed: "pr.attribution.storage",
  session_changed: "pr.attribution.session",
};

type Action = "choose" | "refresh" | null;

function AttributionContent({ dialog }: { dialog: boolean }) {
  const t = useTranslator();
  const client = useQueryClient();
  const choices = useQuery(attributionChoicesQuery());
  const [action, setAction] = useState<Action>(null);
  const [message, setMessage] = useState<TextKey | null>(null);
  // False once the panel closed; reopening mounts a new one, so a late answer is stale.
  const mounted = useRef(true);
  const busy = useRef(false);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  const failureText = choices.isError ? t("pr.attribution.failed") : message === null ? null : t(message);
  useErrorReport(dialog ? failureText : null);

  const run = async (kind: Exclude<Action, null>, call: () => Promise<PrAttributionSelectionResultDto | "refreshed">) => {
    if (busy.current) return;
    busy.current = true;
    setAction(kind);
    setMessage(null);
    try {
      const result = await call();
      if (!mounted.current) return;
      if (result === "applied" || result === "refreshed") {
        void client.invalidateQueries({ queryKey: queryKeys.pr() });
        void client.invalidateQueries({ queryKey: queryKeys.artifacts() });
        await deriveAndSetPublishable(() => mounted.current).catch(() => {});
      } else setMessage(RESULT_TEXTS[result]);
    } catch {
      if (mounted.current) setMessage("pr.attribution.failed");
    } finally {
      busy.current = false;
      if (mounted.current) setAction(null);
    }
  };

  let content;
  if (choices.isPending) content = <p>{t("common.loading")}</p>;
  else if (choices.isError) content = <p role="alert">{t("pr.attribution.failed")}</p>;
  else if (!choices.data.reconciled) content = <p>{t("pr.attribution.pending")}</p>;
  else if (choices.data.choices.length === 0) content = <p>{t("pr.attribution.empty")}</p>;
  else {
    content = choices.data.choices.map((choice) => (
      <div key={choice.relative_path} className="vlx-attribution-file">
        <code>{choice.relative_path}</code>
        {choice.candidates.map((candidate) => (
          <div key={candidate.pr_number} className="vlx-attribution-candidate">
            <span>
              #{candidate.pr_number} {candidate.title}
            </span>
            <code>{candidate.branch}</code>
            <button
              type="button"
              className="vlx-button"
              data-variant="outline"
              data-size="xs"
              disabled={action !== null}
              onClick={() =>
                void run("choose", () => commands.prSelectAttribution({ relative_path: choice.relative_path, revision: choice.revision, pr_number: candidate.pr_number }))
              }
            >
              {t("pr.attribution.choose", { number: candidate.pr_number })}
            </button>
          </div>
        ))}
      </div>
    ));
  }
  return (
    <div className="vlx-attribution">
      {content}
      {action === "choose" && <p>{t("pr.attribution.checking")}</p>}
      {message !== null && <p role="alert">{t(message)}</p>}
      <button
        type="button"
        className="vlx-button"
        data-variant="outline"
        data-size="sm"
        disabled={action !== null}
        onClick={() =>
          void run("refresh", async () => {
            await unwrapResult(commands.prRefreshNow());
            return "refreshed";
          })
        }
      >
        {action === "refresh" ? t("pr.attribution.refreshing") : t("pr.attribution.refresh")}
      </button>
    </div>
  );
}

// Outside a dialog the panel shows only while it has something to say.
export function AttributionPanel() {
  const t = useTranslator();
  const choices = useQuery(attributionChoicesQuery());
  if (!choices.isError && (!choices.data || (choices.data.reconciled && choices.data.choices.length === 0))) return null;
  return (
    <section className="vlx-attribution-panel" aria-label={t("pr.attribution.title")}>
      <h2>{t("pr.attribution.title")}</h2>
      <p>{t("pr.attribution.body")}</p>
      <AttributionContent dialog={false} />
    </section>
  );
}

export function AttributionDialog({ open, onClose }: { open: boolean; onClose(): void }) {
  const t = useTranslator();
  return (
    <Dialog open={open} onOpenChange={(next) => !next && onClose()} title={t("pr.attribution.title")} description={t("pr.attribution.body")} className="vlx-attribution-dialog">
      {open && <AttributionContent dialog />}
      <div className="vlx-dialog-footer">
        <button type="button" className="vlx-button" data-variant="outline" data-size="sm" onClick={onClose}>
          {t("pr.attribution.close")}
        </button>
      </div>
    </Dialog>
  );
}
