// The hosting session of the data repository's origin: who is signed in, what the last
// probe answered, and the set-up wizard and settings dialog. Credentials never reach it.
import { create } from "zustand";
import {
  commands,
  type AzureAuthFailure,
  type DetectOriginError,
  type GhUserDto,
  type GithubAccessFailure,
  type GithubSignInFailure,
  type PatProbeDto,
  type RepoOriginDto,
} from "../bindings";
import { useDataFolderStatusStore } from "./data-folder-status";

export type ProbeOutcome = "confirmed" | "signed_out" | "connection_incomplete" | "unreachable" | "invalid";
export type OriginStatus = "github" | "azure-devops" | "non-github" | "unknown";
export type WizardMode = "full" | "pat-only" | "repo-only";

// The fields a probe answer decides.
interface ProbeFields {
  user: GhUserDto | null;
  patValid: boolean;
  probeOutcome: ProbeOutcome | null;
  azureFailure: AzureAuthFailure | null;
  githubFailure: GithubAccessFailure | null;
  githubUnreachable: GithubSignInFailure | null;
}

interface RepositorySessionState extends ProbeFields {
  origin: RepoOriginDto | null;
  originStatus: OriginStatus;
  originFailure: DetectOriginError | null;
  authProbeComplete: boolean;
  wizardOpen: boolean;
  wizardStep: number;
  wizardMode: WizardMode;
  settingsOpen: boolean;
  openWizard(mode?: WizardMode): void;
  closeWizard(): void;
  setWizardStep(step: number): void;
  openSettings(): void;
  closeSettings(): void;
  recordPat(user: GhUserDto): void;
  recordOrigin(origin: RepoOriginDto, status?: OriginStatus): void;
  recordOriginFailure(error: DetectOriginError): void;
  invalidatePat(reason?: AzureAuthFailure): void;
  clear(): void;
  interruptConnection(): void;
  hydrate(resume?: boolean): Promise<void>;
}

const NO_FAILURES = { azureFailure: null, githubFailure: null, githubUnreachable: null } as const;

// Raised by every change of the session and every hydrate: a late answer or a snapshot
// taken before a change knows it is stale.
let revision = 0;
let hydrating = 0;

function isAzure(origin: RepoOriginDto | null): boolean {
  return typeof origin?.azure_url === "string" && origin.azure_url !== "";
}

// What a probe answer means for the session, given the origin and the previous user.
export function mapProbe(answer: PatProbeDto, origin: RepoOriginDto | null, previousUser: GhUserDto | null): ProbeFields {
  const azure = isAzure(origin);
  const outcome: ProbeOutcome =
    answer.status === "confirmed" ||
    answer.status === "signed_out" ||
    answer.status === "connection_incomplete" ||
    answer.status === "unreachable"
      ? answer.status
      : "invalid";
  let user = previousUser;
  if (answer.status === "confirmed") user = answer.user;
  else if (answer.status === "signed_out" || answer.status === "connection_incomplete") user = null;
  let azureFailure: AzureAuthFailure | null = null;
  if (answer.status === "azure_failure") azureFailure = answer.reason;
  else if (azure && answer.status === "invalid") azureFailure = "rejected";
  else if (azure && answer.status === "unreachable") azureFailure = "network";
  return {
    user,
    patValid: answer.status === "confirmed",
    probeOutcome: outcome,
    azureFailure,
    githubFailure: answer.status === "github_failure" ? answer.reason : null,
    githubUnreachable: answer.status === "unreachable" && !azure ? answer.reason : null,
  };
}

const INITIAL = {
  user: null,
  origin: null,
  originStatus: "unknown" as OriginStatus,
  originFailure: null,
  patValid: false,
  authProbeComplete: false,
  probeOutcome: null,
  ...NO_FAILURES,
  wizardOpen: false,
  wizardStep: 1,
  wizardMode: "full" as WizardMode,
  settingsOpen: false,
};

export const useRepositorySessionStore = create<RepositorySessionState>()((set, get) => {
  // A change of the session: the counter moves with it. A patch that changes nothing (a
  // log-out's own clear, then its setup_cleared event) leaves running answers current.
  const change = (patch: Partial<RepositorySessionState> | ((state: RepositorySessionState) => Partial<RepositorySessionState>)) => {
    const state = get();
    const fields = typeof patch === "function" ? patch(state) : patch;
    const keys = Object.keys(fields) as (keyof RepositorySessionState)[];
    if (keys.every((key) => sameJson(fields[key], state[key]))) return;
    revision += 1;
    set(fields);
  };
  return {
    ...INITIAL,
    openWizard: (mode = "full") => {
      const chosen = isAzure(get().origin) ? "repo-only" : mode;
      set({ wizardOpen: true, wizardMode: chosen, wizardStep: chosen === "repo-only" ? 2 : 1 });
    },
    closeWizard: () => set({ wizardOpen: false, wizardStep: 1, wizardMode: "full" }),
    setWizardStep: (step) => set({ wizardStep: step }),
    openSettings: () => set({ settingsOpen: true }),
    closeSettings: () => set({ settingsOpen: false }),
    recordPat: (user) => {
      if (get().originFailure !== null) return;
      change({ user, patValid: true, probeOutcome: "confirmed", ...NO_FAILURES });
    },
    recordOrigin: (origin, status) =>
      change({ origin, originStatus: status ?? (isAzure(origin) ? "azure-devops" : "github"), originFailure: null }),
    recordOriginFailure: (error) =>
      change({
        origin: null,
        originStatus: error.kind === "not_git_hub" ? "non-github" : "unknown",
        originFailure: error,
        patValid: false,
        authProbeComplete: true,
        probeOutcome: null,
        ...NO_FAILURES,
      }),
    invalidatePat: (reason = "rejected") =>
      change((state) =>
        state.probeOutcome === "signed_out" || state.probeOutcome === "connection_incomplete"
          ? {}
          : { patValid: false, probeOutcome: "invalid", azureFailure: isAzure(state.origin) ? reason : null },
      ),
    clear: () => change({ user: null, patValid: false, probeOutcome: "signed_out", ...NO_FAILURES }),
    interruptConnection: () => change({ user: null, patValid: false, probeOutcome: "connection_incomplete", ...NO_FAILURES }),
    hydrate: (resume = false) => hydrateSession(resume),
  };
});

// How many times in a row a hydrate overtaken by a session change starts afresh: the
// change itself (a `setup_complete` the probe caused) settles after one.
const HYDRATE_RESTARTS = 3;
let latestHydrate = 0;

async function hydrateSession(resume: boolean, restarts = 0): Promise<void> {
  revision += 1;
  const mine = revision;
  latestHydrate = mine;
  const path = useDataFolderStatusStore.getState().path;
  // A step's answer counts only while no other change came and the folder is the same.
  const current = () => revision === mine && useDataFolderStatusStore.getState().path === path;
  let answered: boolean;
  hydrating += 1;
  try {
    answered = await probeSession(resume, current);
  } finally {
    hydrating -= 1;
  }
  // An answer overtaken by an event is not the last word: unless a newer hydrate runs, a
  // fresh probe (never a resume, which would sign in again) takes the session as it is
  // now, so the gate cannot stay on "checking" for good.
  if (!answered && latestHydrate === mine && restarts < HYDRATE_RESTARTS) await hydrateSession(false, restarts + 1);
}

// The origin, then the probe, each answer applied while `current`; true when the
// session took the answers to the end, false once one of them came too late.
async function probeSession(resume: boolean, current: () => boolean): Promise<boolean> {
  const apply = (patch: Partial<RepositorySessionState>) => {
    useRepositorySessionStore.setState(patch);
  };
  let origin: RepoOriginDto;
  try {
    const detected = await commands.detectOrigin();
    if (!current()) return false;
    if (detected.status === "error") {
      useRepositorySessionStore.getState().recordOriginFailure(detected.error);
      return true;
    }
    origin = detected.data;
  } catch {
    if (!current()) return false;
    useRepositorySessionStore.getState().recordOriginFailure({ kind: "unavailable" });
    return true;
  }
  apply({ origin, originStatus: isAzure(origin) ? "azure-devops" : "github", originFailure: null });
  try {
    const answer = await (resume ? commands.resumeRepositorySession() : commands.peekPatStatus());
    if (!current()) return false;
    apply(answer.status === "ok" ? mapProbe(answer.data, origin, useRepositorySessionStore.getState().user) : unreachableFields(origin));
  } catch {
    if (!current()) return false;
    apply(unreachableFields(origin));
  }
  apply({ authProbeComplete: true });
  return true;
}

function unreachableFields(origin: RepoOriginDto): Partial<ProbeFields> {
  const azure = isAzure(origin);
  return {
    patValid: false,
    probeOutcome: "unreachable",
    azureFailure: azure ? "network" : null,
    githubFailure: null,
    githubUnreachable: azure ? null : "unavailable",
  };
}

function sameJson(a: unknown, b: unknown): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}

// An applier of session snapshots bound to the session as it is now: it refuses once
// anything changed the session, when a hydrate was running, before the first probe, under
// an origin failure, and when the snapshot would change nothing. Answers whether it applied.
export function sessionSnapshotApplier(): (snapshot: PatProbeDto | null) => boolean {
  const boundRevision = revision;
  const hydrateRunning = hydrating > 0;
  return (snapshot) => {
    if (snapshot === null || hydrateRunning || revision !== boundRevision) return false;
    const state = useRepositorySessionStore.getState();
    if (!state.authProbeComplete || state.originFailure !== null) return false;
    const mapped = mapProbe(snapshot, state.origin, state.user);
    const fields = Object.keys(mapped) as (keyof ProbeFields)[];
    if (fields.every((field) => sameJson(mapped[field], state[field]))) return false;
    revision += 1;
    useRepositorySessionStore.setState(mapped);
    return true;
  };
}

// The hosting set-up, in its token-only form when someone is signed in.
export function connectAccount(): void {
  const session = useRepositorySessionStore.getState();
  session.openWizard(session.user !== null ? "pat-only" : "full");
}

export function isAzureOrigin(origin: RepoOriginDto | null): boolean {
  return isAzure(origin);
}

// For tests: the store as at page load.
export function resetRepositorySession(): void {
  revision += 1;
  useRepositorySessionStore.setState(INITIAL);
}
