// Reading the answers of generated commands: envelopes into values or page errors, and
// the texts and actions of failed repository-content loads.
import type { Result } from "./runtime";

export { wrapResult } from "./runtime";

// null for an absent value; an error's message; a text as it is; otherwise its JSON text,
// or its string form when it cannot be serialised.
export function errorText(value: unknown): string | null {
  if (value === undefined || value === null) return null;
  if (value instanceof Error) return value.message;
  if (typeof value === "string") return value;
  try {
    const json = JSON.stringify(value);
    if (json !== undefined) return json;
  } catch {
    // falls through to the string form
  }
  return String(value);
}

export async function unwrapResult<T, E>(call: Promise<Result<T, E>>): Promise<T> {
  const result = await call;
  if (result.status === "ok") return result.data;
  throw new Error(errorText(result.error) ?? "");
}

export class RepositoryContentError extends Error {
  readonly failure: unknown;
  constructor(failure: unknown) {
    super("Repository content could not be loaded");
    this.name = "RepositoryContentError";
    this.failure = failure;
  }
}

export class RepositoryChangeError extends Error {
  readonly reason: unknown;
  constructor(reason: unknown) {
    super("Repository change failed");
    this.name = "RepositoryChangeError";
    this.reason = reason;
  }
}

export async function unwrapRepositoryContent<T, E>(call: Promise<Result<T, E>>): Promise<T> {
  const result = await call;
  if (result.status === "ok") return result.data;
  throw new RepositoryContentError(result.error);
}

export async function unwrapRepositoryChange<T, E>(call: Promise<Result<T, E>>): Promise<T> {
  const result = await call;
  if (result.status === "ok") return result.data;
  throw new RepositoryChangeError(result.error);
}

function failureKind(error: unknown): string | null {
  if (!(error instanceof RepositoryContentError)) return null;
  const failure = error.failure;
  if (typeof failure !== "object" || failure === null) return null;
  const kind = (failure as { kind?: unknown }).kind;
  return typeof kind === "string" ? kind : null;
}

// The text key of a failed content load.
export function upstreamFailureText(error: unknown): string {
  return `upstream.failure.${failureKind(error) ?? "unavailable"}`;
}

const CONNECT_KINDS = new Set(["signed_out", "missing_credential", "rejected", "gcm_missing", "storage"]);

export function upstreamFailureAction(error: unknown): "connect" | "reload" | "retry" {
  const kind = failureKind(error);
  if (kind !== null && CONNECT_KINDS.has(kind)) return "connect";
  if (kind === "repository_changed") return "reload";
  return "retry";
}
