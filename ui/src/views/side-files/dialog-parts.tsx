// What the side-file editors share: the dialog shown until the file is read (or that
// says why it could not be), and the question before edits are thrown away.
import { useTranslator } from "../../catalogue/use-translator";
import { AlertDialog, Dialog } from "../../components/ui/dialog";
import { useErrorReport } from "../../ipc/error-report";

export function FileLoadingDialog({ title, loading, failure, onClose }: { title: string; loading: string; failure: string | null; onClose(): void }) {
  const t = useTranslator();
  useErrorReport(failure);
  return (
    <Dialog open onOpenChange={(open) => !open && onClose()} title={title}>
      {failure === null ? (
        <p>{loading}</p>
      ) : (
        <>
          <p role="alert" className="vlx-side-error">{failure}</p>
          <div className="vlx-dialog-footer">
            <button type="button" className="vlx-button" data-variant="outline" onClick={onClose}>{t("common.close")}</button>
          </div>
        </>
      )}
    </Dialog>
  );
}

export function DiscardQuestion({ open, title, body, keep, discard, onKeep, onDiscard }: {
  open: boolean;
  title: string;
  body: string;
  keep: string;
  discard: string;
  onKeep(): void;
  onDiscard(): void;
}) {
  return (
    <AlertDialog open={open} onDismiss={onKeep} title={title} description={body}>
      <button type="button" className="vlx-button" data-variant="outline" onClick={onKeep}>{keep}</button>
      <button type="button" className="vlx-button" data-variant="destructive" onClick={onDiscard}>{discard}</button>
    </AlertDialog>
  );
}
