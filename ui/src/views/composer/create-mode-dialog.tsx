// On an Azure DevOps origin the user chooses whether the server may complete the pull
// requests on its own or holds them for review.
import { useState } from "react";
import { useTranslator } from "../../catalogue/use-translator";
import { Dialog } from "../../components/ui/dialog";

export function CreateModeDialog({ open, creating, onCancel, onConfirm }: { open: boolean; creating: boolean; onCancel(): void; onConfirm(hold: boolean): void }) {
  const t = useTranslator();
  const [hold, setHold] = useState(false);
  return (
    <Dialog open={open} onOpenChange={(next) => !next && !creating && onCancel()} title={t("pr.createModeTitle")} description={t("pr.createModeBody")}>
      <div className="vlx-composer-mode" role="radiogroup">
        <label>
          <input type="radio" name="create-mode" checked={!hold} onChange={() => setHold(false)} />
          <span>{t("pr.createModeAuto")}</span>
          <small>{t("pr.createModeAutoHint")}</small>
        </label>
        <label>
          <input type="radio" name="create-mode" checked={hold} onChange={() => setHold(true)} />
          <span>{t("pr.createModeHold")}</span>
          <small>{t("pr.createModeHoldHint")}</small>
        </label>
      </div>
      <div className="vlx-dialog-footer">
        <button type="button" className="vlx-button" data-variant="outline" data-size="sm" disabled={creating} onClick={onCancel}>
          {t("common.cancel")}
        </button>
        <button type="button" className="vlx-button" data-size="sm" disabled={creating} onClick={() => onConfirm(hold)}>
          {creating ? t("common.creating") : t("pr.createModeConfirm")}
        </button>
      </div>
    </Dialog>
  );
}
