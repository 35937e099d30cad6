// The page's one bridge to the core: every generated command goes through `gatedInvoke`,
// which attaches the repository-context token, runs the three repository-replacing
// commands alone, and refuses any answer that could belong to a repository no longer
// mounted. Refusals become `RepositoryAccessError`; a few commands remap them into their
// own failure vocabulary. Stale is final for the page: only a reload builds a new gate.
import { currentLanguage } from "../catalogue/language-store";
import { translate } from "../catalogue/translate";
import { setTransport } from "./runtime";
import { seam as currentSeam, type Headers, type Seam } from "./seam";

export type RepositoryAccessReason = "unavailable" | "stale" | "busy" | "recovery";

export class RepositoryAccessError extends Error {
  readonly reason: RepositoryAccessReason;
  constructor(reason: RepositoryAccessReason) {
    // Made in the language selected now; it keeps that language.
    super(translate(currentLanguage(), `session.repository.${reason}`));
    this.name = "RepositoryAccessError";
    this.reason = reason;
  }
}

// A refusal after which only a reload of the page can go on.
export function isStaleRefusal(error: unknown): boolean {
  return error instanceof RepositoryAccessError && error.reason === "stale";
}

export const CONTEXT_HEADER = "x-veltrix-repository-context";
const TOKEN = /^[a-f0-9-]{36}\/\d+$/;

export const ungatedCommands: ReadonlySet<string> = new Set([
  "repository_context",
  "repository_change_outcome",
  "cancel_azure_sign_in",
  "open_url",
  "open_in_explorer",
  "git_probe",
  "triage_inbox",
  "start_triage",
]);

export const exclusiveCommands: ReadonlySet<string> = new Set([
  "remount_workspace",
  "confirm_repository_change",
  "recover_repository_change",
]);

// What a refusal becomes for the commands that speak their own failure vocabulary:
// "error" rejects with the value (an error envelope after wrapResult), "result"
// resolves with it as if the command had answered so.
export interface Remapping {
  delivery: "error" | "result";
  reasons: Record<RepositoryAccessReason, unknown>;
}

function remapping(delivery: Remapping["delivery"], stale: unknown, busy: unknown, recovery: unknown, unavailable = recovery): Remapping {
  return { delivery, reasons: { stale, busy, recovery, unavailable } };
}

const repositoryChange = remapping("error", "changed", "unavailable", "unavailable");
const upstreamContent = remapping("error", { kind: "repository_changed" }, { kind: "repository_changed" },
  { kind: "repository_changed" }, { kind: "unavailable" });
const pullRequestWrite = remapping("error", "repository_changed", "busy", "repository_unavailable");

export const refusalRemapping: ReadonlyMap<string, Remapping> = new Map([
  ["detect_origin", remapping("error", { kind: "unavailable" }, { kind: "unavailable" }, { kind: "unavailable" })],
  ["prepare_repository_change", repositoryChange],
  ["confirm_repository_change", repositoryChange],
  ["recover_repository_change", repositoryChange],
  ["pending_repository_change", repositoryChange],
  ["load_upstream_artifact", upstreamContent],
  ["load_upstream_file_by_path", upstreamContent],
  ["load_branch_file_by_path", upstreamContent],
  ["begin_azure_sign_in", remapping("error", "repository_changed", "busy", "repository_unavailable")],
  ["setup_pat", remapping("error", "repository_changed", "busy", "unavailable")],
  ["pr_create", pullRequestWrite],
  ["pr_update", pullRequestWrite],
  ["pr_close", pullRequestWrite],
  ["install_app_update", remapping("error", "repository_changed", "busy", "unavailable")],
  ["connect_azure", remapping("result", { status: "failed", reason: "repository_changed" },
    { status: "failed", reason: "busy" }, { status: "failed", reason: "repository_unavailable" })],
  ["pr_select_attribution", remapping("result", "session_changed", "busy", "session_changed")],
  ["configure_git_identity", remapping("result", { status: "repository_changed" }, { status: "busy" },
    { status: "unavailable" })],
]);

export interface InvokeOptions {
  headers?: Headers;
}

export type Guard = () => boolean;

export interface Gate {
  invoke(command: string, args: Record<string, unknown>, options?: InvokeOptions): Promise<unknown>;
  // Waits out an exclusive command and answers a guard of the repository mounted now.
  ready(): Promise<Guard>;
  // True while `token` is the cached one and nothing changed since this call.
  guard(token: string): Guard;
}

function refusalReason(value: unknown): "busy" | "stale" | "recovery" | null {
  if (typeof value !== "object" || value === null) return null;
  const { kind, reason } = value as { kind?: unknown; reason?: unknown };
  if (kind !== "repository_access") return null;
  return reason === "busy" || reason === "stale" || reason === "recovery" ? reason : null;
}

function lowerCaseHeaders(headers: Headers | undefined): Headers {
  const out: Headers = {};
  for (const [name, value] of Object.entries(headers ?? {})) out[name.toLowerCase()] = value;
  return out;
}

export function createGate(seam: Seam): Gate {
  // exclusiveRunning and exclusiveDone change together; generation only grows.
  let token: string | undefined;
  let tokenRequest: Promise<string> | undefined;
  let exclusiveRunning = false;
  let exclusiveDone: Promise<void> = Promise.resolve();
  let stale = false;
  let outcomeUncertain = false;
  let generation = 0;

  async function fetchToken(): Promise<string> {
    let answer: unknown;
    try {
      answer = await seam.invoke("repository_context", {}, {});
    } catch {
      throw new RepositoryAccessError("unavailable");
    }
    if (typeof answer !== "string" || !TOKEN.test(answer)) throw new RepositoryAccessError("unavailable");
    return answer;
  }

  function cachedToken(): Promise<string> {
    if (token !== undefined) return Promise.resolve(token);
    tokenRequest ??= fetchToken().then(
      (read) => {
        token = read;
        return read;
      },
      (error: unknown) => {
        tokenRequest = undefined;
        throw error;
      },
    );
    return tokenRequest;
  }

  // Stale is tested before busy.
  function check(admitted: number): void {
    if (stale || generation !== admitted) throw new RepositoryAccessError("stale");
    if (exclusiveRunning) throw new RepositoryAccessError("busy");
  }

  function converted(failure: unknown): unknown {
    const reason = refusalReason(failure);
    if (reason === null) return failure;
    if (reason === "stale") stale = true;
    return new RepositoryAccessError(reason);
  }

  async function exclusive(command: string, args: Record<string, unknown>, headers: Headers, sent: string): Promise<unknown> {
    exclusiveRunning = true;
    generation += 1;
    let finish = () => {};
    exclusiveDone = new Promise((resolve) => (finish = resolve));
    let succeeded = false;
    let value: unknown;
    let failure: unknown;
    try {
      value = await seam.invoke(command, args, headers);
      succeeded = true;
    } catch (error) {
      failure = converted(error);
    }
    try {
      if ((await fetchToken()) !== sent) stale = true;
    } catch {
      if (!stale) outcomeUncertain = true;
      stale = true;
    }
    if (succeeded) generation += 1;
    exclusiveRunning = false;
    finish();
    if (!succeeded) throw stale ? new RepositoryAccessError("stale") : failure;
    return value;
  }

  async function gated(command: string, args: Record<string, unknown>, options: InvokeOptions): Promise<unknown> {
    const admitted = generation;
    check(admitted);
    const sent = await cachedToken();
    check(admitted);
    const headers = { ...lowerCaseHeaders(options.headers), [CONTEXT_HEADER]: sent };
    if (exclusiveCommands.has(command)) return exclusive(command, args, headers, sent);
    let answered = false;
    let answer: unknown;
    try {
      answer = await seam.invoke(command, args, headers);
      answered = true;
    } catch (error) {
      answer = error;
    }
    // An answer that outlived its repository is dropped, success or not.
    check(admitted);
    if (!answered) throw converted(answer);
    return answer;
  }

  // A change that never happened makes the page usable again without a reload.
  async function reconcile(answer: unknown): Promise<void> {
    if (!outcomeUncertain || exclusiveRunning) return;
    if (typeof answer !== "object" || answer === null || (answer as { kind?: unknown }).kind !== "not_committed") return;
    let fresh: string;
    try {
      fresh = await fetchToken();
    } catch {
      return;
    }
    if (fresh === token && outcomeUncertain && !exclusiveRunning) {
      stale = false;
      outcomeUncertain = false;
    }
  }

  return {
    async invoke(command, args, options = {}) {
      if (ungatedCommands.has(command)) {
        const answer = await seam.invoke(command, args, options.headers ?? {});
        if (command === "repository_change_outcome") await reconcile(answer);
        return answer;
      }
      try {
        return await gated(command, args, options);
      } catch (error) {
        const remapped = error instanceof RepositoryAccessError ? refusalRemapping.get(command) : undefined;
        if (!remapped) throw error;
        const value = remapped.reasons[(error as RepositoryAccessError).reason];
        if (remapped.delivery === "result") return value;
        throw value;
      }
    },
    async ready() {
      while (exclusiveRunning) await exclusiveDone;
      const admitted = generation;
      check(admitted);
      const held = await cachedToken();
      check(admitted);
      return () => generation === admitted && token === held && !stale && !exclusiveRunning;
    },
    guard(expected) {
      const admitted = generation;
      return () => token !== undefined && token === expected && !stale && !exclusiveRunning && generation === admitted;
    },
  };
}

let pageGate: Gate = createGate(currentSeam());

// Builds the page's gate on `seam` and makes it the transport of the generated bindings.
export function installGate(seam: Seam): Gate {
  pageGate = createGate(seam);
  setTransport({
    invoke: (command, args) => pageGate.invoke(command, args),
    listen: (channel, handler) => seam.listen(channel, handler as never),
  });
  return pageGate;
}

export const gatedInvoke = Object.assign(
  (command: string, args: Record<string, unknown> = {}, options?: InvokeOptions) => pageGate.invoke(command, args, options),
  {
    ready: () => pageGate.ready(),
    guard: (token: string) => pageGate.guard(token),
  },
);
