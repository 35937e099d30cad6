// One `add_target` of a found folder, as every discovery flow runs it: a duplicate is
// settled, an added target settles its path and its canonical path.
import { commands, type AddTargetOutcomeDto, type SyncTargetDto } from "../../bindings";
import type { Translator } from "../../catalogue/translate";
import { unwrapResult } from "../../ipc/results";

export type CandidateAdd =
  | { added: false; settled: string[]; duplicate: Extract<AddTargetOutcomeDto, { status: "duplicate" }> }
  | { added: true; settled: string[]; target: SyncTargetDto };

export function settledOf(path: string, canonical: string | null): string[] {
  return canonical !== null && canonical !== path ? [path, canonical] : [path];
}

export async function addCandidate(context: string, path: string): Promise<CandidateAdd> {
  const outcome = await unwrapResult(commands.addTarget(context, path, null, null));
  if (outcome.status === "duplicate") return { added: false, settled: [path], duplicate: outcome };
  const { status: _status, ...target } = outcome;
  return { added: true, settled: settledOf(path, outcome.canonical_path), target };
}

export function duplicateWarning(t: Translator, duplicate: { context: string; display: string }, context: string): string {
  return duplicate.context === context
    ? t("sync.duplicateTargetOfThisContext")
    : t("sync.duplicateTargetOfContext", { context: duplicate.context, display: duplicate.display });
}

export interface AddRow {
  context: string;
  path: string;
}

export interface AddHandlers {
  duplicate(row: AddRow, duplicate: { context: string; display: string }): void;
  failed(row: AddRow, error: unknown): void;
  added?(row: AddRow, target: SyncTargetDto): Promise<void> | void;
}

// Adds in order, one at a time; a failure of one path does not stop the others.
export async function addInOrder(rows: readonly AddRow[], on: AddHandlers): Promise<{ addedPaths: string[]; settledPaths: string[] }> {
  const addedPaths: string[] = [];
  const settledPaths: string[] = [];
  for (const row of rows) {
    let result: CandidateAdd;
    try {
      result = await addCandidate(row.context, row.path);
    } catch (error) {
      on.failed(row, error);
      continue;
    }
    settledPaths.push(...result.settled);
    if (result.added) {
      addedPaths.push(row.path);
      await on.added?.(row, result.target);
    } else on.duplicate(row, result.duplicate);
  }
  return { addedPaths, settledPaths };
}
