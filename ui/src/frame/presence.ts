// The mounted data folder's presence: checked on every focus of the window and every 30 s
// while the workspace shows; a folder gone sends the window to the recovery screen.
import { commands } from "../bindings";
import { unwrapResult } from "../ipc/results";
import { useDataFolderStatusStore } from "../stores/data-folder-status";

export const PRESENCE_INTERVAL_MS = 30_000;

export async function checkDataFolderPresence(): Promise<void> {
  if (!useDataFolderStatusStore.getState().valid) return;
  let present: boolean;
  try {
    present = await unwrapResult(commands.dataFolderPresent());
  } catch {
    // Tried again at the next focus or tick.
    return;
  }
  const status = useDataFolderStatusStore.getState();
  if (present || !status.valid) return;
  status.setStatus({ ready: true, valid: false, path: status.path, lastError: null, recovery: "invalid_folder" });
}

export function startPresenceChecks(target: Window = window): () => void {
  const check = () => void checkDataFolderPresence();
  target.addEventListener("focus", check);
  const timer = setInterval(check, PRESENCE_INTERVAL_MS);
  return () => {
    target.removeEventListener("focus", check);
    clearInterval(timer);
  };
}
