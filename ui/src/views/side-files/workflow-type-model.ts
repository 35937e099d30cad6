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
  | { key: "canvas.wfTypeEditRepoNameRequired" | "canvas.wfTypeEditRepoOriginRequired"; field: "repoName" | "repoOrigin"; row: number };

// The first failing rule wins.
export function draftProblem(draft: WorkflowTypeDraft): DraftProblem | null {
  if (draft.name.trim() === "") return { key: "canvas.wfTypeEditNameRequired", field: "name" };
  for (const [row, repo] of draft.repos.entries()) {
    if (repo.name.trim() === "") return { key: "canvas.wfTypeEditRepoNameRequired", field: "repoName", row };
    if (repo.originUrl.trim() === "") return { key: "canvas.wfTypeEditRepoOriginRequired", field: "repoOrigin", row };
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
  if (slug === "global") return "workflowDenylist.errorReserved";
  if (blocked.includes(slug)) return "workflowDenylist.errorDuplicate";
  return null;
}
