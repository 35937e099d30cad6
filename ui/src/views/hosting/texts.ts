// The texts of origin errors, sign-in and probe failures and Azure connection failures.
import type { AzureAuthFailure, DetectOriginError, GithubSignInFailure } from "../../bindings";
import type { TextKey } from "../../catalogue/en";
import type { Translator } from "../../catalogue/translate";

export function originErrorTexts(error: DetectOriginError, t: Translator): { title: string; body: string } {
  switch (error.kind) {
    case "unavailable":
      return { title: t("pr.originNotDetected"), body: t("pr.originRetry") };
    case "not_git_repo":
      return { title: t("pr.errNotGitRepoTitle"), body: t("pr.errNotGitRepoBody") };
    case "no_origin":
      return { title: t("pr.errNoOriginTitle"), body: t("pr.errNoOriginBody") };
    case "not_git_hub":
      return { title: t("pr.errNotGithubTitle", { host: error.host }), body: t("pr.errNotGithubBody") };
    case "default_branch_not_main":
      return { title: t("pr.errBranchNotMainTitle", { branch: error.branch }), body: t("pr.errBranchNotMainBody") };
    case "git_failed":
      return { title: t("pr.errGitFailedTitle"), body: error.message };
  }
}

export const SIGN_IN_TEXTS: Record<GithubSignInFailure, TextKey> = {
  rejected: "pr.githubRejected",
  forbidden: "pr.githubForbidden",
  not_found: "pr.githubNotFound",
  missing_scope: "pr.githubMissingScope",
  network: "pr.githubNetwork",
  connection_reset: "pr.githubConnectionReset",
  connection_refused: "pr.githubConnectionRefused",
  host_not_found: "pr.githubHostNotFound",
  timed_out: "pr.githubTimedOut",
  server_error: "pr.githubServerError",
  certificate: "pr.githubCertificate",
  rate_limit: "pr.githubRateLimit",
  invalid_response: "pr.githubInvalidResponse",
  storage: "pr.githubStorage",
  session_incomplete: "session.connectionIncomplete",
  repository_changed: "pr.githubRepositoryChanged",
  busy: "pr.githubBusy",
  unavailable: "pr.githubUnavailable",
  invalid_input: "pr.githubInvalidInput",
};

const PROBE_TEXTS: Partial<Record<GithubSignInFailure, TextKey>> = {
  storage: "pr.githubCredentialRead",
  repository_changed: "pr.githubProbeRepositoryChanged",
};

export function probeFailureText(kind: GithubSignInFailure): TextKey {
  return PROBE_TEXTS[kind] ?? SIGN_IN_TEXTS[kind];
}

export const AZURE_TEXTS: Record<Exclude<AzureAuthFailure, "not_accepted">, TextKey> = {
  missing_credential: "pr.azureTokenMissing",
  windows_account: "pr.azureWindowsAccount",
  rejected: "pr.azureRejected",
  forbidden: "pr.azureForbidden",
  not_found: "pr.azureNotFound",
  network: "pr.azureNetwork",
  connection_reset: "pr.azureConnectionReset",
  connection_refused: "pr.azureConnectionRefused",
  host_not_found: "pr.azureHostNotFound",
  timed_out: "pr.azureTimedOut",
  server_error: "pr.azureServerError",
  certificate: "pr.azureCertificate",
  storage: "pr.azureStorage",
  gcm_missing: "pr.azureGcmMissing",
  cancelled: "pr.azureCancelled",
  repository_changed: "pr.azureRepositoryChanged",
  repository_unavailable: "session.repository.unavailable",
  busy: "pr.azureBusy",
};

// Shown as muted notes; every other failure is an alert.
export const AZURE_NOTES: ReadonlySet<AzureAuthFailure> = new Set(["missing_credential", "windows_account", "cancelled"]);
// Followed by the how-to box; with "gcm_missing" they offer no connecting.
export const AZURE_HOW_TO: ReadonlySet<AzureAuthFailure> = new Set(["missing_credential", "windows_account", "rejected"]);

// The failures of a request that got no usable answer from the server.
export const NETWORK_FAILURES: ReadonlySet<string> = new Set<GithubSignInFailure>([
  "network",
  "connection_reset",
  "connection_refused",
  "host_not_found",
  "timed_out",
  "server_error",
]);

export const GITHUB_WEB_HOST = "https://github.com";
export const GITHUB_TOKEN_PAGE = `${GITHUB_WEB_HOST}/settings/tokens/new?scopes=repo&description=Veltrix`;
export const GCM_INSTALL_GUIDE = "https://github.com/git-ecosystem/git-credential-manager/blob/release/docs/install.md";
