// What the list of my pull requests shows of each: its place in the list, its state's
// label and colour, the summary of its card and the card's age.
import type { PrStateDto, PrSummaryDto } from "../../bindings";
import type { TextKey } from "../../catalogue/en";
import { parseRfc3339 } from "../../stores/pr-runtime";
import { shortElapsed } from "../../text/time-labels";

export type StateTone = "primary" | "emerald" | "destructive" | "warning";

export const PR_STATES: Record<PrStateDto, { label: TextKey; tone: StateTone }> = {
  open: { label: "pr.stateOpen", tone: "primary" },
  ready_to_merge: { label: "pr.stateReadyToMerge", tone: "emerald" },
  conflict: { label: "pr.stateConflict", tone: "destructive" },
  merged_pending_pull: { label: "pr.stateMergedPullMain", tone: "warning" },
};

const STATE_RANK: Record<PrStateDto, number> = { merged_pending_pull: 0, conflict: 1, ready_to_merge: 2, open: 3 };

// The state's rank, then the newest first. The creation times are compared as text: the
// service writes them in one form, and a text that does not parse still has a place.
export function orderPrs(prs: readonly PrSummaryDto[]): PrSummaryDto[] {
  return [...prs].sort((a, b) => {
    const rank = STATE_RANK[a.state] - STATE_RANK[b.state];
    if (rank !== 0) return rank;
    if (a.created_at === b.created_at) return 0;
    return a.created_at < b.created_at ? 1 : -1;
  });
}

export function mergedCount(prs: readonly PrSummaryDto[]): number {
  let count = 0;
  for (const pr of prs) if (pr.state === "merged_pending_pull") count += 1;
  return count;
}

const LEADING_UPDATE = /^update /;

// The body; a blank one reads as the title, as a bullet, without its leading "update ".
export function cardSummary(pr: Pick<PrSummaryDto, "title" | "body">): string {
  if (pr.body.trim() !== "") return pr.body;
  return `- ${pr.title.toLowerCase().replace(LEADING_UPDATE, "")}`;
}

// The time since `createdAt`; null when it is no RFC 3339 time.
export function cardAge(createdAt: string, now: number): string | null {
  const created = parseRfc3339(createdAt);
  return created === null ? null : shortElapsed(now - created);
}
