// The strip under the titlebar while a publication was interrupted, and its dialog: what
// the server shows of the attempt, each file's state, and a check of the server's result.
import { useRef, useState } from "react";
import "./composer.css";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useRouter, type AnyRouter } from "@tanstack/react-router";
import { toast } from "sonner";
import { commands, type PrPublicationReview } from "../../bindings";
import type { TextKey } from "../../catalogue/en";
import { useTranslator } from "../../catalogue/use-translator";
import { Dialog } from "../../components/ui/dialog";
import { useErrorReport } from "../../ipc/error-report";
import { errorText } from "../../ipc/results";
import { requestNavigation } from "../../frame/navigation";
import { queryKeys } from "../../query/keys";
import { publicationReviewQuery, refreshMyPrs } from "../../query/pr";
import { reviewTextKey, storeReview, SUCCESS_TOAST } from "./publication";

const FILE_TEXTS = (confirmed: boolean | null): TextKey =>
  confirmed === true ? "pr.publication.file_confirmed" : confirmed === false ? "pr.publication.file_pending" : "pr.publication.file_unknown";

function ReviewDialog({ onClose }: { onClose(): void }) {
  const t = useTranslator();
  const client = useQueryClient();
  // Absent where the strip stands outside the page's router.
  const router = useRouter({ warn: false }) as AnyRouter | undefined;
  const review = useQuery(publicationReviewQuery());
  const [checking, setChecking] = useState(false);
  const [checkError, setCheckError] = useState<string | null>(null);
  const [openError, setOpenError] = useState<string | null>(null);
  const running = useRef(false);
  const queryError = review.isError ? (errorText(review.error) ?? "") : null;
  const failed = queryError !== null || checkError !== null;
  useErrorReport(failed ? t("pr.publication.failed") : null, queryError ?? checkError);
  useErrorReport(openError === null ? null : t("pr.web.unavailable"), openError);

  const check = async () => {
    if (running.current) return;
    running.current = true;
    setChecking(true);
    setCheckError(null);
    try {
      const checked = await commands.prReconcilePublication();
      storeReview(client, checked);
      if (checked.status === "applied" || checked.status === "no_effects") settled(checked);
    } catch (error) {
      setCheckError(errorText(error) ?? "");
    } finally {
      running.current = false;
      setChecking(false);
    }
  };
  // A settled record is gone: its text stays as a toast, the strip follows the local
  // status again, and a confirmed create leads to its pull request.
  const settled = (checked: PrPublicationReview) => {
    toast.success(t(reviewTextKey(checked, false)), SUCCESS_TOAST);
    void client.invalidateQueries({ queryKey: queryKeys.publicationReview() });
    onClose();
    if (checked.status === "applied" && checked.operation === "create" && checked.pr_number !== null && router) {
      // The list the page reads comes from the last poll, which cannot hold the new
      // pull request yet: one poll now, and the page finds it.
      void refreshMyPrs(client).catch(() => {
        // The page asks again on the next event; its own failure block tells a lasting one.
        void client.invalidateQueries({ queryKey: queryKeys.myPrs() });
      });
      void requestNavigation(router, `/pr/${checked.pr_number}`);
    }
  };
  const open = async (url: string) => {
    setOpenError(null);
    try {
      const result = await commands.openUrl(url);
      if (result.status === "error") setOpenError(result.error);
    } catch (error) {
      setOpenError(errorText(error) ?? "");
    }
  };
  const data = review.data;
  return (
    <Dialog open onOpenChange={(next) => !next && onClose()} title={t("pr.publication.title")}>
      <div className="vlx-publication-review">
        <p data-tone="warning">{t(reviewTextKey(data, failed))}</p>
        {data?.branch && <code>{data.branch}</code>}
        {data?.url && (
          <button type="button" className="vlx-button" data-variant="link" data-size="xs" onClick={() => void open(data.url!)}>
            {t("pr.publication.open")}
          </button>
        )}
        {openError !== null && <p role="alert">{t("pr.web.unavailable")}</p>}
        {data && data.files.length > 0 && (
          <ul>
            {data.files.map((file) => (
              <li key={file.relative_path}>
                <code>{file.relative_path}</code> · {t(FILE_TEXTS(file.confirmed))}
              </li>
            ))}
          </ul>
        )}
        <p>{t("pr.publication.safe")}</p>
      </div>
      <div className="vlx-dialog-footer">
        <button type="button" className="vlx-button" data-size="sm" disabled={checking} onClick={() => void check()}>
          {checking ? t("pr.publication.checking") : t("pr.publication.check")}
        </button>
      </div>
    </Dialog>
  );
}

export function PublicationReviewBanner() {
  const t = useTranslator();
  const review = useQuery(publicationReviewQuery());
  const [open, setOpen] = useState(false);
  const status = review.data?.status;
  if (!open && !review.isError && (status === undefined || status === "none")) return null;
  return (
    <>
      <div className="vlx-publication-banner" role="status">
        <span data-tone="warning">{t(reviewTextKey(review.data, review.isError))}</span>
        <button type="button" className="vlx-button" data-variant="outline" data-size="xs" onClick={() => setOpen(true)}>
          {t("pr.publication.review")}
        </button>
      </div>
      {open && <ReviewDialog onClose={() => setOpen(false)} />}
    </>
  );
}
