// The rows of the detection dialog and the rules that change them.
import type { TargetCandidateDto, TargetPathValidationDto } from "../../bindings";
import type { Translator } from "../../catalogue/translate";

export interface DetectionRow {
  contextSlug: string;
  path: string;
  matchedUrl: string;
  source: "scan" | "manual";
  checked: boolean;
}

// Paths are compared trimmed and byte for byte: on Linux two spellings in a different
// letter case are two folders.
export function samePath(a: string, b: string): boolean {
  return a.trim() === b.trim();
}

// This context's candidates that are not a target yet; one find is checked, several are
// left for the user to pick.
export function scanRows(candidates: readonly TargetCandidateDto[], context: string, targetPaths: readonly string[]): DetectionRow[] {
  const taken = new Set(targetPaths.map((path) => path.trim()));
  const own = candidates.filter((candidate) => candidate.context_slug === context);
  const checked = own.length === 1;
  return own
    .filter((candidate) => !taken.has(candidate.path.trim()))
    .map((candidate) => ({ contextSlug: candidate.context_slug, path: candidate.path, matchedUrl: candidate.matched_url, source: "scan", checked }));
}

// A plain toggle flips the row and becomes the anchor; a Shift toggle sets the range from
// the anchor (the first row without one) to the row to the anchor's state, or checked
// without an anchor, and leaves the anchor where it was.
export function toggleRow(
  rows: readonly DetectionRow[],
  index: number,
  shift: boolean,
  anchor: number | null,
): { rows: DetectionRow[]; anchor: number | null } {
  if (!shift || rows.length < 2) {
    return { rows: rows.map((row, at) => (at === index ? { ...row, checked: !row.checked } : row)), anchor: index };
  }
  const from = anchor ?? 0;
  const value = anchor === null ? true : anchor < rows.length ? rows[anchor].checked : false;
  const low = Math.min(from, index);
  const high = Math.max(from, index);
  return { rows: rows.map((row, at) => (at >= low && at <= high ? { ...row, checked: value } : row)), anchor };
}

export function toggleAll(rows: readonly DetectionRow[]): DetectionRow[] {
  const value = !rows.every((row) => row.checked);
  return rows.map((row) => ({ ...row, checked: value }));
}

type Refusal = Exclude<TargetPathValidationDto, { status: "ok" }>;

export function validationText(outcome: Refusal, t: Translator): string {
  switch (outcome.status) {
    case "not_a_directory":
      return t("sync.validate.notADirectory");
    case "not_a_git_clone":
      return t("sync.validate.notAGitClone");
    case "no_origin_url":
      return t("sync.validate.noOriginUrl");
    case "no_origins_registered":
      return t("sync.validate.noOriginsRegistered", { context: outcome.context });
    case "no_match":
      return t("sync.validate.noMatch", { origin: outcome.origin_raw });
    case "matches_other_context":
      return t("sync.validate.matchesOtherContext", { matched: outcome.matched });
  }
}
