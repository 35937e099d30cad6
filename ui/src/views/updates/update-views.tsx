// The update's screens: the titlebar's "Install update" button, the question before an
// install with unsaved edits, and the progress dialog while it downloads and installs.
import { Loader2 } from "lucide-react";
import { useTranslator } from "../../catalogue/use-translator";
import { AlertDialog, AlertDialogCancel, Dialog } from "../../components/ui/dialog";
import { useDirtyStore } from "../../stores/dirty";
import { useUpdateStore, type UpdatePhase } from "../../stores/update";
import { cancelInstall, discardAllAndInstall, requestInstall, saveAllAndInstall } from "../../updates/install";
import "./updates.css";

export function InstallUpdatePill() {
  const t = useTranslator();
  const available = useUpdateStore((state) => state.available);
  if (!available) return null;
  return (
    <button type="button" className="vlx-button vlx-pill" data-size="xs" onClick={requestInstall}>
      {t("wizard.update.install")}
    </button>
  );
}

export function SaveBeforeUpdateQuestion() {
  const t = useTranslator();
  const open = useUpdateStore((state) => state.confirmOpen);
  const count = useDirtyStore((state) => state.dirty.size);
  return (
    <AlertDialog
      open={open}
      onDismiss={cancelInstall}
      title={t.plural("wizard.update.saveBeforeUpdate", count)}
      description={t("wizard.update.restartBody")}
      allowedDuringAccessCheck
    >
      <AlertDialogCancel className="vlx-button" data-variant="outline">
        {t("common.cancel")}
      </AlertDialogCancel>
      <button type="button" className="vlx-button" data-variant="destructive" onClick={() => void discardAllAndInstall()}>
        {t("wizard.update.discardAll")}
      </button>
      <button type="button" className="vlx-button" onClick={() => void saveAllAndInstall()}>
        {t("wizard.update.saveAll")}
      </button>
    </AlertDialog>
  );
}

type ActivePhase = Extract<UpdatePhase, { kind: "downloading" | "waiting_for_writes" | "installing" }>;

function texts(phase: ActivePhase, t: ReturnType<typeof useTranslator>): { description: string; status: string; pct: number } {
  switch (phase.kind) {
    case "downloading":
      return { description: t("wizard.update.downloadingDesc"), status: t("wizard.update.downloadingPct", { pct: phase.pct }), pct: phase.pct };
    case "waiting_for_writes":
      return { description: t("wizard.update.waitingForWritesDesc"), status: t("wizard.update.waitingForWrites"), pct: 100 };
    case "installing":
      return { description: t("wizard.update.installingDesc"), status: t("wizard.update.installing"), pct: 100 };
  }
}

// Shown by the root during the active phases; nothing closes it but the run's end.
export function UpdateProgressDialog() {
  const t = useTranslator();
  const phase = useUpdateStore((state) => state.phase);
  if (phase.kind !== "downloading" && phase.kind !== "waiting_for_writes" && phase.kind !== "installing") return null;
  const { description, status, pct } = texts(phase, t);
  return (
    <Dialog open onOpenChange={() => {}} title={t("wizard.update.updating")} description={description} dismissible={false} allowedDuringAccessCheck>
      <div className="vlx-update-bar" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={pct}>
        <div style={{ width: `${Math.max(0, Math.min(100, pct))}%` }} />
      </div>
      <p className="vlx-update-status" role="status">
        <Loader2 className="animate-spin" aria-hidden="true" /> {status}
      </p>
    </Dialog>
  );
}
