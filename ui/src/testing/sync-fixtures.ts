// Small records of the sync views for Vitest.
import type { ArtifactIdDto, SyncConflictDto, SyncTargetDto } from "../bindings";

export function syncTarget(id: string, path: string, extra: Partial<SyncTargetDto> = {}): SyncTargetDto {
  return {
    id, context: "tools", path, label: null, added_at: "2026-01-01T00:00:00Z", paused: false, read_only: false,
    canonical_path: null, is_reparse_point: false, root_missing: false, repository_error: null,
    repository_published: [], repository_leftovers: [], ...extra,
  };
}

export const LINT: ArtifactIdDto = { kind: "skill", context: { kind: "named", slug: "tools" }, slug: "lint" };
export const TOOLS_MEMORY: ArtifactIdDto = { kind: "memory", context: { kind: "named", slug: "tools" }, subpath: "" };

export function conflict(relativePath: string, targetIds: string[], artifact: ArtifactIdDto = LINT): SyncConflictDto {
  return {
    context: "tools",
    relative_path: relativePath,
    artifact_id: artifact,
    data: null,
    targets: targetIds.map((id) => ({ target_id: id, target_label: null, hash: "h", text: "t", divergence: "conflict" })),
  };
}
