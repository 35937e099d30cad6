// The text shown for each reason the saved data folder cannot be used.
import type { TextKey } from "../../catalogue/en";
import type { RecoveryReason } from "../../stores/data-folder-status";

export const recoveryTexts: Record<RecoveryReason, TextKey> = {
  unreadable: "folderRecovery.unreadable",
  invalid: "folderRecovery.invalid",
  incompatible: "folderRecovery.incompatible",
  missing_selection: "folderRecovery.missingSelection",
  selection_changed: "folderRecovery.selectionChanged",
  clone_changed: "folderRecovery.cloneChanged",
  clone_unavailable: "folderRecovery.cloneUnavailable",
  unavailable: "folderRecovery.unavailable",
  invalid_folder: "folderRecovery.invalidFolder",
  activation_required: "folderRecovery.activationRequired",
  activation_failed: "folderRecovery.activationFailed",
  reload_required: "session.repository.stale",
};
