// The one update run of the page, shared by the start-up check, the "Install update"
// button and the menu: it asks the updater, downloads, verifies and installs, and tells
// each listener every phase. The install restarts the application, so a run that
// returns has failed or found nothing.
import { commands, type UpdateInstallProgress } from "../bindings";
import { Channel } from "../ipc/runtime";
import { plugin } from "../ipc/seam";
import { useDirtyStore } from "../stores/dirty";
import type { UpdatePhase } from "../stores/update";

export interface AvailableUpdate {
  version: string;
  // The updater's handle of the found update; the core keeps only a few, so every
  // check closes its own.
  rid: number;
}

// The newer version, or null when there is none.
// A build without an update feed: every check ends with it, which no caller counts as a
// failure to report.
export class UpdatesNotConfigured extends Error {
  constructor() {
    super("Updates are not configured in this build");
  }
}

export async function checkForUpdate(): Promise<AvailableUpdate | null> {
  const answer = await plugin<{ version?: unknown; rid?: unknown; configured?: unknown } | null>("updater|check");
  if (answer === null || answer === undefined) return null;
  if (answer.configured === false) throw new UpdatesNotConfigured();
  return { version: typeof answer.version === "string" ? answer.version : "", rid: typeof answer.rid === "number" ? answer.rid : 0 };
}

export function closeUpdate(update: AvailableUpdate): Promise<void> {
  return plugin<void>("resources|close", { rid: update.rid }).catch(() => {});
}

// "failed" once the download began; "check_failed" before it; "deferred" when a start-up
// run found an update while edits are unsaved and leaves the question to the caller.
export type RunResult = { kind: "no-update" } | { kind: "failed" } | { kind: "check_failed" } | { kind: "deferred"; version: string };

export type PhaseListener = (phase: UpdatePhase) => void;

// "startup" begins "checking" and holds back when something is unsaved; "install" is the
// user's own request and begins the download at 0.
export type RunRequest = "startup" | "install";

interface Run {
  phase: UpdatePhase;
  listeners: Set<PhaseListener>;
  result: Promise<RunResult>;
}

let current: Run | null = null;

const DOWNLOAD_START: UpdatePhase = { kind: "downloading", pct: 0 };

function tell(run: Run, phase: UpdatePhase): void {
  run.phase = phase;
  for (const listener of [...run.listeners]) listener(phase);
}

export function startUpdateRun(listener: PhaseListener, request: RunRequest): Promise<RunResult> {
  if (current) {
    current.listeners.add(listener);
    if (request === "install" && current.phase.kind === "checking") tell(current, DOWNLOAD_START);
    else listener(current.phase);
    return current.result;
  }
  const run: Run = { phase: request === "install" ? DOWNLOAD_START : { kind: "checking" }, listeners: new Set([listener]), result: Promise.resolve({ kind: "no-update" }) };
  current = run;
  listener(run.phase);
  run.result = execute(run).finally(() => {
    if (current === run) current = null;
  });
  return run.result;
}

async function execute(run: Run): Promise<RunResult> {
  let update: AvailableUpdate | null;
  try {
    update = await checkForUpdate();
  } catch {
    tell(run, { kind: "done" });
    return { kind: "check_failed" };
  }
  if (update === null) {
    tell(run, { kind: "done" });
    return { kind: "no-update" };
  }
  // Still "checking" means nobody asked to install: a start-up run installs at once only
  // with nothing to lose.
  if (run.phase.kind === "checking" && useDirtyStore.getState().anyDirty()) {
    await closeUpdate(update);
    tell(run, { kind: "done" });
    return { kind: "deferred", version: update.version };
  }
  tell(run, DOWNLOAD_START);
  // Once the run ends its channel forwards nothing: a late message would bring the
  // progress screen back for good.
  let forwarding = true;
  let channel: Channel<UpdateInstallProgress> | null = null;
  try {
    channel = await Channel.open<UpdateInstallProgress>((progress) => forwarding && tell(run, progress));
    await commands.installAppUpdate(update.rid, channel);
  } catch {
    // Every way back is a failure, told apart by nothing.
  } finally {
    forwarding = false;
    await Promise.resolve(channel?.close()).catch(() => {});
    await closeUpdate(update);
  }
  tell(run, { kind: "done" });
  return { kind: "failed" };
}
