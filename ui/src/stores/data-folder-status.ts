import { create } from "zustand";
import { commands, type DataFolderRecoveryReasonDto, type DataFolderValidationDto } from "../bindings";
import { isStaleRefusal } from "../ipc/gate";
import { unwrapResult } from "../ipc/results";
import { page } from "../ipc/shell";
import { keepDraftsForReload } from "./kept-drafts";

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

// Whether the workspace has a mounted clone, once the first reading of the state has
// answered.
export function cloneMounted(): Promise<boolean> {
  const { ready, valid } = useDataFolderStatusStore.getState();
  if (ready) return Promise.resolve(valid);
  return new Promise((resolve) => {
    const stop = useDataFolderStatusStore.subscribe((state) => {
      if (!state.ready) return;
      stop();
      resolve(state.valid);
    });
  });
}

const unreadable = (path: string | null, error: unknown): DataFolderStatus => ({
  ready: true,
  valid: false,
  path,
  lastError: null,
  recovery: isStaleRefusal(error) ? "reload_required" : "unavailable",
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

export const RECOVERY_SCREEN_CLOSED = "Recovery screen closed";

// Activates the saved folder again and reloads the page; refused once the screen that
// asked for it has gone.
export async function reactivate(path: string, stillShown: () => boolean): Promise<void> {
  if (!stillShown()) throw new Error(RECOVERY_SCREEN_CLOSED);
  await unwrapResult(commands.remountWorkspace(path));
  if (!stillShown()) throw new Error(RECOVERY_SCREEN_CLOSED);
  keepDraftsForReload(path);
  page.reload();
}

// The recovery screen's Retry for the reason it shows. A folder that comes back valid
// after "invalid_folder" or "activation_failed" is activated again all the same: its old
// runtime was dropped and only a remount builds a new one.
export async function retryRecovery(shown: RecoveryReason, stillShown: () => boolean): Promise<void> {
  const status = await readDataFolderStatus();
  const path = status.path;
  const remount =
    path !== null &&
    (status.recovery === "activation_required" || (status.valid && (shown === "invalid_folder" || shown === "activation_failed")));
  if (!remount) {
    if (stillShown()) useDataFolderStatusStore.getState().setStatus(status);
    return;
  }
  try {
    await reactivate(path, stillShown);
  } catch (error) {
    if (!stillShown()) return;
    useDataFolderStatusStore.getState().setStatus({
      ready: true,
      valid: false,
      path,
      lastError: null,
      recovery: isStaleRefusal(error) ? "reload_required" : "activation_failed",
    });
  }
}
