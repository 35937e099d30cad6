import { describe, expect, it } from "vitest";
import type { ArtifactIdDto, SyncEvent } from "../../bindings";
import { translatorFor } from "../../catalogue/translate";
import { conflict, LINT, syncTarget, TOOLS_MEMORY } from "../../testing/sync-fixtures";
import { activityLine, clockTime, targetNamer } from "./activity-lines";

const t = translatorFor("en");
const name = targetNamer([[syncTarget("t-alpha", "/home/me/alpha")], [syncTarget("t-beta", "/home/me/beta", { label: "Beta" })]], t);
const AUTO = "global-auto";
const GLOBAL_MEMORY: ArtifactIdDto = { kind: "memory", context: { kind: "global" }, subpath: "docs" };
const at = { target_id: "t-alpha", artifact_id: LINT };
const copy = { provider: "codex", context: "tools", relative_path: "AGENTS.md", target_id: AUTO };

// One line per kind: the summary, its tone and the detail.
const LINES: [string, SyncEvent, string, string, string | null][] = [
  ["pushed", { kind: "pushed", ...at }, 'Pushed skill "lint" to alpha (Claude)', "normal", null],
  ["pushed, restoring a changed copy", { kind: "pushed", ...at, provider: "antigravity", backup: "/home/me/alpha/.agents/skills/lint/SKILL.md.veltrix-backup" }, 'Restored skill "lint" in alpha (Antigravity); the changed copy is kept beside it', "amber", "/home/me/alpha/.agents/skills/lint/SKILL.md.veltrix-backup"],
  ["pushed over someone else's file", { kind: "pushed", ...at, backup: "/home/me/alpha/.claude/skills/lint/SKILL.md.veltrix-backup", user_file: true }, 'Wrote skill "lint" to alpha (Claude); the file that was in its place is kept beside it', "amber", "/home/me/alpha/.claude/skills/lint/SKILL.md.veltrix-backup"],
  ["pushed, a Codex agent of the auto-target", { kind: "pushed", target_id: AUTO, artifact_id: { kind: "agent", context: { kind: "global" }, slug: "helper" }, provider: "codex" }, 'Pushed agent "helper" to ~/.codex/ (automatic) (Codex)', "normal", null],
  ["pushed, a Codex skill of the auto-target", { kind: "pushed", target_id: AUTO, artifact_id: LINT, provider: "codex" }, 'Pushed skill "lint" to ~/.agents/ (automatic) (Codex)', "normal", null],
  ["output_removed, an Antigravity copy of the auto-target", { kind: "output_removed", target_id: AUTO, artifact_id: LINT, provider: "antigravity" }, 'Removed the managed copy of skill "lint" from ~/.gemini/ (automatic) (Antigravity)', "normal", null],
  ["pushed, root memory of a named context", { kind: "pushed", target_id: "t-alpha", artifact_id: TOOLS_MEMORY }, "Pushed CLAUDE.md link of memory AGENTS.md to alpha (Claude)", "normal", null],
  ["pushed, the same memory for Codex", { kind: "pushed", target_id: "t-alpha", artifact_id: TOOLS_MEMORY, provider: "codex" }, "Pushed memory AGENTS.md to alpha (Codex)", "normal", null],
  ["pushed, a global sub-memory", { kind: "pushed", target_id: AUTO, artifact_id: GLOBAL_MEMORY }, "Pushed memory docs/AGENTS.md to ~/.claude/ (automatic) (Claude)", "normal", null],
  ["output_removed", { kind: "output_removed", target_id: "t-beta", artifact_id: TOOLS_MEMORY }, "Removed the managed copy of CLAUDE.md link of memory AGENTS.md from Beta (Claude)", "normal", null],
  ["pulled", { kind: "pulled", ...at }, 'Pulled skill "lint" from alpha', "normal", null],
  ["push_failed, transient", { kind: "push_failed", ...at, error: "busy", transient: true }, 'Push of skill "lint" to alpha (Claude) failed', "amber", "busy"],
  ["push_failed, lasting", { kind: "push_failed", ...at, error: "denied", transient: false }, 'Push of skill "lint" to alpha (Claude) failed', "red", "denied"],
  ["push_failed, a refused source", { kind: "push_failed", ...at, provider: "codex", error: "missing field `description`", transient: false, not_deployable: true }, 'skill "lint" is not deployable to alpha (Codex)', "red", "missing field `description`"],
  ["pull_failed", { kind: "pull_failed", ...at, error: "gone", transient: false }, 'Pull of skill "lint" from alpha failed', "red", "gone"],
  ["conflict_detected", { kind: "conflict_detected", conflict: conflict("skills/lint/SKILL.md", ["a", "b"]), revision: 1 }, 'Conflict on skill "lint" across 2 targets', "red", null],
  ["conflict_resolved", { kind: "conflict_resolved", context: "tools", relative_path: "x", artifact_id: LINT, target_states: [], data_changed: false, revision: 2 }, 'Conflict resolved on skill "lint"', "normal", null],
  ["target_paused", { kind: "target_paused", target_id: "t-alpha" }, "Paused alpha", "amber", null],
  ["target_resumed", { kind: "target_resumed", target_id: "0123456789abcdef" }, "Resumed 01234567", "normal", null],
  ["global_pause_changed on", { kind: "global_pause_changed", paused: true }, "Global pause ON", "amber", null],
  ["global_pause_changed off", { kind: "global_pause_changed", paused: false }, "Global pause OFF", "normal", null],
  ["target_reconfigured", { kind: "target_reconfigured", target_id: "t-alpha" }, "Reconfigured alpha", "normal", null],
  ["memory_migrated renamed", { kind: "memory_migrated", path: "p/CLAUDE.md", outcome: "renamed" }, "Memory renamed to AGENTS.md: p/CLAUDE.md", "normal", null],
  ["memory_migrated dropped", { kind: "memory_migrated", path: "p/CLAUDE.md", outcome: "dropped" }, "Memory removed from VelData, its body was only the @AGENTS.md link: p/CLAUDE.md", "normal", null],
  ["memory_migrated skipped", { kind: "memory_migrated", path: "p/CLAUDE.md", outcome: "skipped" }, "Memory not renamed, an AGENTS.md already exists beside it: p/CLAUDE.md", "amber", null],
  ["memory_migrated failed, no error", { kind: "memory_migrated", path: "p/CLAUDE.md", outcome: "failed" }, "Memory not migrated to AGENTS.md: p/CLAUDE.md ()", "red", null],
  ["target_repository_failed", { kind: "target_repository_failed", target_id: "t-alpha", error: "no git" }, "alpha is not synchronized: its repository could not be prepared", "red", "no git"],
  ["target_repository_recovered", { kind: "target_repository_recovered", target_id: "t-alpha" }, "alpha is synchronized again", "normal", null],
  ["profile_record_kept", { kind: "profile_record_kept", file: "old.json" }, "Couldn't read old.json from the previous version. It was kept, and the profile was migrated without it.", "amber", null],
  ["initial_sync_completed", { kind: "initial_sync_completed", target_id: AUTO }, "Initial sync complete for ~/.claude/ (automatic)", "normal", null],
  ["target_auto_added", { kind: "target_auto_added", target_id: "t-alpha", context: "tools" }, "Auto-synced new target alpha", "normal", null],
  ["target_auto_removed", { kind: "target_auto_removed", target_id: "x", context: "tools", path: "/w/gone" }, "Auto-removed target /w/gone. Its worktree folder was deleted.", "normal", null],
  ["target_released", { kind: "target_released", target_id: "x", context: "tools", path: "/w/r", requested_by: "corvane" }, "Released target /w/r. Corvane is deleting its worktree.", "normal", null],
  ["target_registered", { kind: "target_registered", target_id: "t-alpha", context: "tools", path: "/w", requested_by: "corvane" }, "Registered target alpha. Corvane requested it.", "normal", null],
  ["target_unregistered", { kind: "target_unregistered", target_id: "x", context: "tools", path: "/w/u", requested_by: "corvane" }, "Unregistered target /w/u. Corvane requested it.", "normal", null],
  ["target_deduped", { kind: "target_deduped", kept_target_id: "t-alpha", dropped_target_id: "t-beta", canonical_path: null }, "Beta skipped. Same physical folder as alpha.", "amber", null],
  ["delete_pending", { kind: "delete_pending", pending: { context: "tools", relative_path: "x", artifact_id: LINT, targets: [] } }, 'Deletion pending: skill "lint"', "amber", null],
  ["delete_resolved", { kind: "delete_resolved", context: "tools", relative_path: "x", artifact_id: LINT }, 'Deletion resolved: skill "lint"', "normal", null],
  ["context_targets_kept, one", { kind: "context_targets_kept", context: "old", count: 1 }, "Context old torn down. 1 copy kept in the targets.", "normal", null],
  ["context_targets_kept, many", { kind: "context_targets_kept", context: "old", count: 3 }, "Context old torn down. 3 copies kept in the targets.", "normal", null],
  ["target_auto_paused", { kind: "target_auto_paused", target_id: "t-alpha", relative_path: "a.md", cycles: 5 }, "Auto-paused alpha. a.md kept re-syncing.", "amber", null],
  ["imported_invalid", { kind: "imported_invalid", context: "tools", relative_path: "x", artifact_id: LINT }, 'Invalid source: skill "lint"', "amber", null],
  ["deleted_divergent_target", { kind: "deleted_divergent_target", ...at }, 'Deleted skill "lint". alpha had local edits that were removed.', "amber", null],
  ["propagated_upstream_delete", { kind: "propagated_upstream_delete", ...at }, 'Removed skill "lint" from alpha. Its source was deleted.', "normal", null],
  ["propagated_upstream_delete, one file of a skill", { kind: "propagated_upstream_delete", ...at, file: "scripts/run.py" }, 'Removed scripts/run.py of skill "lint" from alpha. Its source file was deleted.', "normal", null],
  ["undeployed_draft", { kind: "undeployed_draft", ...at }, 'Removed skill "lint" from alpha. It was marked as draft.', "normal", null],
  ["global_target_churning", { kind: "global_target_churning", relative_path: "settings.json", cycles: 4 }, "settings.json keeps changing externally (4 cycles). Sync is fighting an external writer.", "amber", null],
  ["origins_diagnostic collision", { kind: "origins_diagnostic", diagnostic: "collision", context: "docs", owning_context: "tools", detail: "https://h/r.git" }, "The origin https://h/r.git is registered in both docs and tools. tools wins, so remove it from docs.", "amber", null],
  ["origins_diagnostic broken, no detail", { kind: "origins_diagnostic", diagnostic: "broken", context: "docs", owning_context: null, detail: null }, "docs's origins.yaml is broken and was ignored: ", "amber", null],
  ["provider_divergence on the auto-target", { kind: "provider_divergence", divergence: { provider: "codex", context: "global", relative_path: "x", deployed_relative_path: ".codex/AGENTS.md", artifact_id: LINT, target_id: AUTO } as never }, '.codex/AGENTS.md in <home>/ differs from VelData (skill "lint")', "amber", null],
  ["provider_divergence_resolved", { kind: "provider_divergence_resolved", ...copy, deployed_relative_path: ".codex/AGENTS.md" }, "The copy of .codex/AGENTS.md in <home>/ no longer differs from VelData", "normal", null],
  ["provider_copy_accepted", { kind: "provider_copy_accepted", ...copy }, "Copy kept as-is: AGENTS.md in <home>/", "amber", null],
  ["provider_copy_adopted", { kind: "provider_copy_adopted", ...copy, artifact_id: LINT, data_changed: true }, "Copy adopted into data/: AGENTS.md from <home>/", "normal", null],
  ["provider_deploy_skipped", { kind: "provider_deploy_skipped", provider: "antigravity", context: "tools", relative_path: "r.md", artifact_id: LINT, reason: "too big" }, 'Skipped the Antigravity output of skill "lint" (r.md)', "amber", "too big"],
  ["provider_eclipsed", { kind: "provider_eclipsed", eclipsed: { ...copy, deployed_relative_path: "sub/AGENTS.md", override_relative_path: "sub/AGENTS.override.md" } }, "AGENTS.md eclipsed by an AGENTS.override.md: sub/AGENTS.md in <home>/", "muted", null],
  ["provider_eclipsed_resolved, no deployed path", { kind: "provider_eclipsed_resolved", ...copy, target_id: "t-alpha" }, "AGENTS.md no longer eclipsed: AGENTS.md in alpha", "normal", null],
  ["provider_doc_chain_large", { kind: "provider_doc_chain_large", provider: "codex", context: "tools", target_id: "t-alpha", total_bytes: 30_000, limit_bytes: 32_768 }, "AGENTS.md chain in alpha at 29 KiB of the 32 KiB Codex budget", "amber", null],
  ["cycle_completed", { kind: "cycle_completed" }, "Polling cycle completed", "normal", null],
];

describe("activity lines", () => {
  it.each(LINES)("%s", (_, event, summary, tone, detail) => {
    const line = activityLine(event, t, name);
    expect([line.summary, line.tone, line.detail]).toEqual([summary, tone, detail]);
  });

  it("shows the local time, or the text when it is not a date", () => {
    const at = new Date(2026, 0, 2, 3, 4, 5).toISOString();
    expect(clockTime(at)).toBe("03:04:05");
    expect(clockTime("yesterday")).toBe("yesterday");
  });
});
