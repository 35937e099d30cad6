import { create } from "zustand";
import { commands, type DataFolderRecoveryReasonDto, type DataFolderValidationDto } from "../bindings";
import { RepositoryAccessError } from "../ipc/gate";
import { unwrapResult } from "../ipc/results";

export type RecoveryReason =
  | DataFolderRecoveryReasonDto
  | "invalid_folder"
  | "activation_required"
  | "activation_failed"
  | "reload_required";

export interface DataFolderStatus {
  ready: boolean;
  // The workspace may be shown.
  valid: boolean;
  path: string | null;
  lastError: DataFolderValidationDto | null;
  recovery: RecoveryReason | null;
}

interface DataFolderStatusState extends DataFolderStatus {
  setStatus(status: DataFolderStatus): void;
}

export const useDataFolderStatusStore = create<DataFolderStatusState>()((set) => ({
  ready: false,
  valid: false,
  path: null,
  lastError: null,
  recovery: null,
  setStatus: (status) => set(status),
}));

const unreadable = (path: string | null, error: unknown): DataFolderStatus => ({
  ready: true,
  valid: false,
  path,
  lastError: null,
  recovery: error instanceof RepositoryAccessError && error.reason === "stale" ? "reload_required" : "unavailable",
});

// The first reading of the data folder's state. A failure never reads as "unselected":
// it sends the user to recovery, not to the first-use wizard.
export async function readDataFolderStatus(): Promise<DataFolderStatus> {
  let path: string | null = null;
  try {
    const boot = await commands.dataFolderBoot();
    if (boot.status === "unselected") return { ready: true, valid: false, path: null, lastError: null, recovery: null };
    if (boot.status === "recovery_required") {
      return { ready: true, valid: false, path: null, lastError: null, recovery: boot.reason };
    }
    path = boot.path;
    const validation = await unwrapResult(commands.validateDataFolder(boot.path));
    if (validation.status === "ok") {
      return { ready: true, valid: boot.mounted, path, lastError: null, recovery: boot.mounted ? null : "activation_required" };
    }
    return { ready: true, valid: false, path, lastError: validation, recovery: "invalid_folder" };
  } catch (error) {
    return unreadable(path, error);
  }
}
