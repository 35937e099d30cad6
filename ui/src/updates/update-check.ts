// Asking the shell's updater: the start-up check (once per application process, kept
// across page reloads by a session-storage marker), the availability check every five
// minutes, and the user's check from the settings. Until the update run lands, no check
// installs anything: the start-up check only asks and ends "done".
import type { QueryClient } from "@tanstack/react-query";
import { commands } from "../bindings";
import { plugin } from "../ipc/seam";
import { queryKeys } from "../query/keys";
import { useUpdateStore } from "../stores/update";

export const BOOT_UPDATE_MARKER = "veltrix.boot-update-process";
export const AVAILABILITY_INTERVAL_MS = 300_000;
export const PROCESS_OF_TOKEN = /^([a-f0-9-]{36})\/\d+$/;

export interface AvailableUpdate {
  version: string;
}

// The newer version, or null when there is none.
export async function checkForUpdate(): Promise<AvailableUpdate | null> {
  const answer = await plugin<{ version?: unknown } | null>("updater|check");
  if (answer === null || answer === undefined) return null;
  return { version: typeof answer.version === "string" ? answer.version : "" };
}

function finishIdle(): void {
  if (useUpdateStore.getState().phase.kind === "idle") useUpdateStore.setState({ phase: { kind: "done" } });
}

// The checks of this page, by process id, while they run.
const running = new Map<string, Promise<void>>();

async function runCheck(): Promise<void> {
  if (useUpdateStore.getState().phase.kind !== "idle") return;
  await checkForUpdate();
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
    const check = runCheck();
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

// Stores whether an update is available; a failure counts as none.
export async function availabilityCheck(): Promise<void> {
  let found: AvailableUpdate | null = null;
  try {
    found = await checkForUpdate();
  } catch {
    found = null;
  }
  useUpdateStore.setState({ available: found !== null, latestVersion: found?.version ?? null });
}

// The user's check: stores the result and answers it; a failure rejects with the
// updater's error.
export async function manualUpdateCheck(): Promise<AvailableUpdate | null> {
  const found = await checkForUpdate();
  useUpdateStore.setState({ available: found !== null, latestVersion: found?.version ?? null });
  return found;
}

export function startAvailabilityChecks(): () => void {
  const timer = setInterval(() => void availabilityCheck(), AVAILABILITY_INTERVAL_MS);
  return () => clearInterval(timer);
}
