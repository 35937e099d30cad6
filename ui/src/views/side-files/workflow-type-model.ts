// The rules of the workflow-type editor and of the blocked-contexts list.
import type { KnownOrigin, SuggestedRepoDto, WorkflowTypeFileDto, WorkflowTypeUpdate } from "../../bindings";

export interface RepoRow {
  name: string;
  originUrl: string;
  required: boolean;
  defaultBase: string;
}

export interface WorkflowTypeDraft {
  name: string;
  description: string;
  repos: RepoRow[];
}

export function draftOf(file: Pick<WorkflowTypeFileDto, "name" | "description" | "suggested_repos">): WorkflowTypeDraft {
  return {
    name: file.name,
    description: file.description,
    repos: file.suggested_repos.map((repo) => ({
      name: repo.name,
      originUrl: repo.origin_url,
      required: repo.required,
      defaultBase: repo.default_base ?? "",
    })),
  };
}

export function editOf(draft: WorkflowTypeDraft): WorkflowTypeUpdate {
  return {
    name: draft.name.trim(),
    description: draft.description.trim(),
    suggested_repos: draft.repos.map(
      (repo): SuggestedRepoDto => ({
        name: repo.name.trim(),
        origin_url: repo.originUrl.trim(),
        required: repo.required,
        default_base: repo.defaultBase.trim() === "" ? null : repo.defaultBase.trim(),
      }),
    ),
  };
}

export function draftDirty(draft: WorkflowTypeDraft, loaded: WorkflowTypeDraft): boolean {
  return JSON.stringify(editOf(draft)) !== JSON.stringify(editOf(loaded));
}

export type DraftProblem =
  | { key: "canvas.wfTypeEditNameRequired"; field: "name" }
  | {
      key: "canvas.wfTypeEditRepoNameRequired" | "canvas.wfTypeEditRepoOriginRequired" | "canvas.wfTypeEditRepoOriginInvalid";
      field: "repoName" | "repoOrigin";
      row: number;
    };

const CONTROL = /[\u0000-\u001f\u007f-\u009f]/;
const SCHEME = /^([A-Za-z][A-Za-z0-9+.-]*):\/\//;

// The core's rule for an address git may be asked to reach (`is_origin_address`): https,
// http or ssh with a host, or "user@host:path"; nothing beginning with "-", holding "::",
// a blank or a control character.
export function isOriginAddress(url: string): boolean {
  if (url === "" || url.startsWith("-") || CONTROL.test(url) || /[ \t]/.test(url) || url.includes("::")) return false;
  const hostOf = (authority: string) => authority.slice(authority.lastIndexOf("@") + 1);
  const scheme = SCHEME.exec(url);
  if (scheme) {
    if (!["https", "http", "ssh"].includes(scheme[1].toLowerCase())) return false;
    const host = hostOf(url.slice(scheme[0].length).split("/")[0]);
    return host !== "" && !host.startsWith("-") && !host.startsWith(":");
  }
  const colon = url.indexOf(":");
  if (colon < 0 || colon + 1 === url.length) return false;
  const before = url.slice(0, colon);
  if (before.includes("/") || !before.includes("@")) return false;
  const host = hostOf(before);
  return host !== "" && !host.startsWith("-");
}

// The first failing rule wins.
export function draftProblem(draft: WorkflowTypeDraft): DraftProblem | null {
  if (draft.name.trim() === "") return { key: "canvas.wfTypeEditNameRequired", field: "name" };
  for (const [row, repo] of draft.repos.entries()) {
    if (repo.name.trim() === "") return { key: "canvas.wfTypeEditRepoNameRequired", field: "repoName", row };
    if (repo.originUrl.trim() === "") return { key: "canvas.wfTypeEditRepoOriginRequired", field: "repoOrigin", row };
    if (!isOriginAddress(repo.originUrl.trim())) return { key: "canvas.wfTypeEditRepoOriginInvalid", field: "repoOrigin", row };
  }
  return null;
}

// Typing a known origin into a nameless row names it after that origin's context.
export function withOrigin(row: RepoRow, originUrl: string, known: readonly KnownOrigin[]): RepoRow {
  const next = { ...row, originUrl };
  if (row.name.trim() !== "") return next;
  const match = known.find((origin) => origin.origin_url === originUrl && origin.context_slug !== null);
  return match?.context_slug ? { ...next, name: match.context_slug } : next;
}

const SLUG = /^[a-z0-9-]+$/;

export function denylistSlugProblem(text: string, blocked: readonly string[]): string | null {
  const slug = text.trim();
  if (slug === "") return "workflowDenylist.errorEmpty";
  if (!SLUG.test(slug)) return "workflowDenylist.errorInvalid";
  if (slug.startsWith("-")) return "workflowDenylist.errorLeadingDash";
  if (slug === "global") return "workflowDenylist.errorReserved";
  if (blocked.includes(slug)) return "workflowDenylist.errorDuplicate";
  return null;
}
