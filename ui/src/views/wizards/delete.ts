// What the delete wizard shows about a context's folder and targets, what it sends, and
// how the removal reaches the targets afterwards.
import type { ArtifactIdDto, ArtifactKindDto, ArtifactSummary, SyncTargetDto } from "../../bindings";
import type { Language } from "../../catalogue/translate";
import { typeLabel } from "../../catalogue/type-labels";
import type { Result } from "../../ipc/runtime";
import { scopeOf } from "./wizard-index";

const DEPLOYABLE_KINDS: readonly ArtifactKindDto[] = ["skill", "command", "agent", "memory"];

// The deployables that go with a context's folder, per kind, in the kinds' order.
export function deployableCounts(list: readonly ArtifactSummary[], context: string): [ArtifactKindDto, number][] {
  const counts = new Map<ArtifactKindDto, number>(DEPLOYABLE_KINDS.map((kind) => [kind, 0]));
  for (const summary of list) {
    if (counts.has(summary.kind) && scopeOf(summary.id) === context) counts.set(summary.kind, counts.get(summary.kind)! + 1);
  }
  return [...counts].filter(([, count]) => count > 0);
}

// "2 Skills · 1 AGENTS.md"; null when there is nothing.
export function deployableCountsText(counts: readonly [ArtifactKindDto, number][], language: Language): string | null {
  if (counts.length === 0) return null;
  return counts.map(([kind, count]) => `${count} ${typeLabel(kind, language, "plural")}`).join(" · ");
}

// The context whose targets a delete touches: a deployable's scope or the context itself.
export function targetContextOf(id: ArtifactIdDto): string | null {
  if (id.kind === "context") return id.slug;
  return scopeOf(id) === "" ? null : scopeOf(id);
}

// A context with targets (or whose list is not known) keeps its copies: the core refuses
// the cascading delete of a context that still has targets.
export function deleteFromTargets(id: ArtifactIdDto, targets: readonly SyncTargetDto[] | undefined): boolean {
  if (id.kind !== "context") return true;
  return targets !== undefined && targets.length === 0;
}

export const activeTargets = (targets: readonly SyncTargetDto[]) => targets.filter((target) => !target.paused);

// Requests a sync of every active target, without waiting; `failed` runs once however
// many of them fail.
export function propagateToTargets(
  targets: readonly SyncTargetDto[],
  sync: (targetId: string) => Promise<Result<unknown, string>>,
  failed: () => void,
): void {
  let reported = false;
  const report = () => {
    if (reported) return;
    reported = true;
    failed();
  };
  for (const target of activeTargets(targets)) {
    sync(target.id).then((answer) => answer.status === "error" && report(), report);
  }
}
