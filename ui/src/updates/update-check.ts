// Asking the shell's updater: the start-up check (once per application process, kept
// across page reloads by a session-storage marker), which installs what it finds; the
// availability check every five minutes and the user's check, which only light the
// "Install update" button.
import type { QueryClient } from "@tanstack/react-query";
import { commands } from "../bindings";
import { queryKeys } from "../query/keys";
import { useUpdateStore } from "../stores/update";
import { requestInstall, storePhase, toastInstallFailed } from "./install";
import { checkForUpdate, closeUpdate, startUpdateRun, type AvailableUpdate } from "./update-run";

export const BOOT_UPDATE_MARKER = "veltrix.boot-update-process";
export const AVAILABILITY_INTERVAL_MS = 300_000;
export const PROCESS_OF_TOKEN = /^([a-f0-9-]{36})\/\d+$/;

function finishIdle(): void {
  if (useUpdateStore.getState().phase.kind === "idle") useUpdateStore.setState({ phase: { kind: "done" } });
}

// The checks of this page, by process id, while they run.
const running = new Map<string, Promise<void>>();

// A failure before the download is quiet: the workspace is usable and nothing was asked.
async function runStartupCheck(): Promise<void> {
  if (useUpdateStore.getState().phase.kind !== "idle") return;
  const result = await startUpdateRun(storePhase, "startup");
  if (result.kind === "failed") toastInstallFailed();
  else if (result.kind === "deferred") {
    useUpdateStore.setState({ available: true, latestVersion: result.version });
    requestInstall();
  }
}

export async function bootUpdateCheck(client: QueryClient): Promise<void> {
  try {
    const token = await client.fetchQuery({
      queryKey: queryKeys.appUpdateProcessContext(),
      queryFn: () => commands.repositoryContext(),
      staleTime: Infinity,
      retry: false,
    });
    const process = PROCESS_OF_TOKEN.exec(typeof token === "string" ? token : "")?.[1];
    if (!process) throw new Error("Unavailable application context");
    if (sessionStorage.getItem(BOOT_UPDATE_MARKER) === process) {
      await running.get(process);
      return;
    }
    sessionStorage.setItem(BOOT_UPDATE_MARKER, process);
    const check = runStartupCheck();
    running.set(process, check.catch(() => {}));
    try {
      await check;
    } finally {
      running.delete(process);
    }
  } catch {
    // A failed check only ends it; the boot goes on.
  } finally {
    finishIdle();
  }
}

// Asks the updater and stores the answer; the found update's handle is closed at once.
async function askAndStore(): Promise<AvailableUpdate | null> {
  const found = await checkForUpdate();
  if (found) await closeUpdate(found);
  useUpdateStore.setState({ available: found !== null, latestVersion: found?.version ?? null });
  return found;
}

// A failure counts as none.
export async function availabilityCheck(): Promise<void> {
  try {
    await askAndStore();
  } catch {
    useUpdateStore.setState({ available: false, latestVersion: null });
  }
}

// The user's check: a failure rejects with the updater's error.
export function manualUpdateCheck(): Promise<AvailableUpdate | null> {
  return askAndStore();
}

export function startAvailabilityChecks(): () => void {
  const timer = setInterval(() => void availabilityCheck(), AVAILABILITY_INTERVAL_MS);
  return () => clearInterval(timer);
}
