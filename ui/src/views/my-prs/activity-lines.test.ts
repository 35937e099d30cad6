import { describe, expect, it } from "vitest";
import type { PrEvent, PrLogEntryDto, PrSummaryDto } from "../../bindings";
import { translatorFor } from "../../catalogue/translate";
import { activityArtifact, activityLines, activityText, activityTime, type ActivityTone } from "./activity-lines";

const en = translatorFor("en");
const es = translatorFor("es");
const summary = (event: PrEvent) => activityText(event, en, "en");
const created: PrSummaryDto = { number: 7, title: "Fix typo", body: "", state: "open", branch: "b", created_at: "", html_url: "", files: [] };
const prompt = { kind: "prompt" as const, slug: "review" };

describe("an activity line per event kind", () => {
  it.each<[PrEvent, string, ActivityTone, string | null]>([
    [{ kind: "setup_complete", user: { login: "ann", avatar_url: "", display_name: "  Ann Lee " } }, "Connected as Ann Lee", "foreground", null],
    [{ kind: "setup_complete", user: { login: "ann", avatar_url: "", display_name: "  " } }, "Connected as ann", "foreground", null],
    [{ kind: "setup_cleared" }, "Signed out of Veltrix", "muted", null],
    [{ kind: "setup_interrupted" }, "The last sign-in didn't finish. Sign in again to continue.", "warning", null],
    [{ kind: "auth_invalidated", reason: "" }, "Repository sign-in is no longer valid. Sign in again.", "warning", null],
    [{ kind: "pr_created", pr: created }, 'Created PR #7 "Fix typo"', "emerald", null],
    [{ kind: "pr_updated", pr_number: 7, commit_count: 1 }, "Updated PR #7 · 1 commit", "foreground", null],
    [{ kind: "pr_updated", pr_number: 7, commit_count: 3 }, "Updated PR #7 · 3 commits", "foreground", null],
    [{ kind: "pr_closed", pr_number: 7 }, "Closed PR #7", "muted", null],
    [{ kind: "pr_externally_closed", pr_number: 7 }, "PR #7 was closed externally", "muted", null],
    [{ kind: "pr_merged", pr_number: 7 }, "PR #7 merged. Pull main to sync.", "emerald", null],
    [{ kind: "pr_reopened", pr_number: 7, file_count: 2 }, "PR #7 reattached · 2 files", "foreground", null],
    [{ kind: "pr_push_failed", pr_number: 0, error: "", transient: true }, "PR creation failed", "warning", "Check the PR on the hosting service before you retry."],
    [{ kind: "pr_push_failed", pr_number: 7, error: "", transient: false }, "PR #7 push failed", "destructive", "Check the PR on the hosting service before you retry."],
    [{ kind: "pr_polled_state_changed", pr_number: 7, old_state: null, new_state: "conflict" }, "PR #7: new → Conflict", "muted", null],
    [{ kind: "pr_polled_state_changed", pr_number: 7, old_state: "open", new_state: "merged_pending_pull" }, "PR #7: Open → Merged · pull main", "muted", null],
    [{ kind: "pr_polled_failed", error: "", transient: true }, "Polling failed", "warning", "The PR states couldn't be read. They are read again on the next refresh."],
    [{ kind: "pr_polled_failed", error: "", transient: false }, "Polling failed", "destructive", "The PR states couldn't be read. They are read again on the next refresh."],
    [{ kind: "pr_conflict_detected", artifact_id: prompt }, 'Upstream conflict on Prompt "review"', "destructive", null],
    [{ kind: "pr_conflict_resolved", artifact_id: prompt }, 'Conflict resolved on Prompt "review"', "foreground", null],
    [{ kind: "pr_pull_started" }, "Pulling main…", "muted", null],
    [{ kind: "pr_pull_completed", merged_prs: [] }, "git pull main complete", "emerald", null],
    [{ kind: "pr_pull_completed", merged_prs: [3] }, "git pull main complete · 1 merged PR cleared", "emerald", null],
    [{ kind: "pr_pull_completed", merged_prs: [3, 4] }, "git pull main complete · 2 merged PRs cleared", "emerald", null],
    [{ kind: "pr_pull_conflict", files: ["a", "b"] }, "git pull conflict on 2 files", "destructive", null],
    [{ kind: "pr_pull_blocked", files: [{ relative_path: "a", hard_invalid: false, main_changed: true, you_changed: true, invalid_reason: null }] }, "git pull blocked on 1 file", "destructive", null],
    [{ kind: "pr_pull_main_advanced_during_pull" }, "main advanced during the pull. Pull again.", "warning", null],
    [{ kind: "pr_pull_partial_failure", files: ["a", "b", "c"] }, "git pull interrupted. 3 files restored.", "destructive", null],
    [{ kind: "pr_pull_local_commits_blocked", ahead_count: 1 }, "git pull blocked. 1 commit not on main.", "destructive", null],
    [{ kind: "pr_pull_realigned", from_sha: "a", twin_sha: "b", dropped_commits: 2 }, "main was rewritten on the remote; 2 commits replaced", "warning", null],
    [{ kind: "pr_revert_batch", restored: 2, deleted: 1, failed: [] }, "Reverted to main. Restored: 2, deleted: 1.", "foreground", null],
    [
      { kind: "pr_revert_batch", restored: 1, deleted: 0, failed: [{ path: "prompts/a.md", error: "" }, { path: "flows/b.yaml", error: "" }] },
      "Reverted to main. Restored: 1, deleted: 0, failed: 2.", "destructive", "prompts/a.md\nflows/b.yaml",
    ],
    [{ kind: "pr_main_advanced", behind: { file_count: 0, commit_count: 0 } }, "main is up to date", "muted", null],
    [{ kind: "pr_main_advanced", behind: { file_count: 4, commit_count: 2 } }, "Main advanced. 4 files behind.", "muted", null],
    [{ kind: "pr_refreshing" }, "Refresh tick", "muted", null],
    [{ kind: "pr_refresh_complete", duration_ms: 5, consecutive_failures: 0 }, "Refresh tick", "muted", null],
    [{ kind: "pr_pull_head_advanced" }, "Refresh tick", "muted", null],
  ])("%j", (event, text, tone, detail) => {
    expect(summary(event)).toMatchObject({ summary: text, tone, detail });
  });

  it("names an artifact by its kind label in the language and its slug, a memory by its path", () => {
    const named = { kind: "named" as const, slug: "shop" };
    expect(activityArtifact({ kind: "flow", slug: "onboarding" }, "en")).toBe('Flow "onboarding"');
    expect(activityArtifact({ kind: "flow", slug: "onboarding" }, "es")).toBe('Flujo "onboarding"');
    expect(activityArtifact({ kind: "skill", context: named, slug: "lint" }, "en")).toBe('Skill "lint"');
    expect(activityArtifact({ kind: "memory", context: { kind: "global" }, subpath: "" }, "en")).toBe("AGENTS.md");
    expect(activityArtifact({ kind: "memory", context: named, subpath: "team/notes" }, "es")).toBe("team/notes/AGENTS.md");
    expect(activityText({ kind: "pr_conflict_detected", artifact_id: { kind: "content", slug: "rules" } }, es, "es").summary).toBe(
      'Conflicto upstream en Contenido "rules"',
    );
  });
});

describe("the activity's times and order", () => {
  it("shows a time as local hh:mm:ss, and a text that does not parse as it is", () => {
    const at = "2026-03-01T09:05:03.5+01:00";
    const local = new Date(Date.UTC(2026, 2, 1, 8, 5, 3));
    const two = (n: number) => String(n).padStart(2, "0");
    expect(activityTime(at)).toBe(`${two(local.getHours())}:${two(local.getMinutes())}:${two(local.getSeconds())}`);
    expect(activityTime("soon")).toBe("soon");
    expect(activityTime("2026-03-01 09:05")).toBe("2026-03-01 09:05");
  });

  it("lists the newest first, each under its own key even when two are alike", () => {
    const entries: PrLogEntryDto[] = [
      { at: "2026-03-01T10:00:00Z", event: { kind: "pr_closed", pr_number: 1 }, context_summary: "" },
      { at: "2026-03-01T10:00:01Z", event: { kind: "pr_merged", pr_number: 2 }, context_summary: "" },
      { at: "2026-03-01T10:00:01Z", event: { kind: "pr_merged", pr_number: 2 }, context_summary: "" },
      { at: "2026-03-01T10:00:02Z", event: { kind: "pr_conflict_detected", artifact_id: prompt }, context_summary: "" },
    ];
    const lines = activityLines(entries, en, "en");
    expect(lines.map((line) => line.summary)).toEqual([
      'Upstream conflict on Prompt "review"', "PR #2 merged. Pull main to sync.", "PR #2 merged. Pull main to sync.", "Closed PR #1",
    ]);
    expect(new Set(lines.map((line) => line.key)).size).toBe(4);
  });
});
