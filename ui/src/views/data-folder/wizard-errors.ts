// What the first-run wizard shows for a failed validation: a title, a body and whether
// the panel offers Retry (a fault outside the folder) or only a new pick.
import type { DataFolderValidationDto } from "../../bindings";
import type { TextKey } from "../../catalogue/en";

export interface WizardErrorState {
  title: TextKey;
  body: TextKey;
  retry: boolean;
}

type Failure = Exclude<DataFolderValidationDto, { status: "ok" }>;

const STATES: Record<Failure["reason"], WizardErrorState> = {
  missing_data_contexts: { title: "wizard.err.missingContexts.title", body: "wizard.err.missingContexts.body", retry: false },
  not_a_git_clone: { title: "wizard.err.notGitClone.title", body: "wizard.err.notGitClone.body", retry: false },
  no_origin_remote: { title: "wizard.err.noOrigin.title", body: "wizard.err.noOrigin.body", retry: false },
  unsupported_origin_protocol: {
    title: "wizard.err.unsupportedProtocol.title",
    body: "wizard.err.unsupportedProtocol.body",
    retry: false,
  },
  auth_failed: { title: "wizard.err.authFailed.title", body: "wizard.err.authFailed.body", retry: true },
  network_failed: { title: "wizard.err.networkFailed.title", body: "wizard.err.networkFailed.body", retry: true },
  path_encoding: { title: "wizard.err.pathEncoding.title", body: "wizard.err.pathEncoding.body", retry: false },
  io_error: { title: "wizard.err.ioError.title", body: "wizard.err.ioError.body", retry: true },
};

export function wizardErrorState(result: DataFolderValidationDto): WizardErrorState | null {
  return result.status === "ok" ? null : STATES[result.reason];
}
