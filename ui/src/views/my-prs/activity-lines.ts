// One line of the pull-request activity per log entry: its icon, tone, time, summary and
// detail, and the identity it is drawn under.
import { artifactKey } from "../../artifacts/artifact-key";
import type { ArtifactIdDto, PrEvent, PrLogEntryDto } from "../../bindings";
import { typeLabel } from "../../catalogue/type-labels";
import type { Language, Translator } from "../../catalogue/translate";
import { parseRfc3339 } from "../../stores/pr-runtime";
import { localClock } from "../../text/time-labels";
import { PR_STATES } from "./pr-list";

export type ActivityTone = "foreground" | "muted" | "warning" | "emerald" | "destructive";
export type ActivityIcon = "account" | "signed-out" | "alert" | "created" | "updated" | "closed" | "merged" | "reopened"
  | "state" | "conflict" | "resolved" | "pull" | "revert" | "main" | "tick";

export interface ActivityLine {
  key: string;
  icon: ActivityIcon;
  tone: ActivityTone;
  time: string;
  summary: string;
  detail: string | null;
}

type Text = Omit<ActivityLine, "key" | "time">;

// The kind label and the slug in double quotes; a memory by its path.
export function activityArtifact(id: ArtifactIdDto, language: Language): string {
  if (id.kind === "memory") return id.subpath === "" ? "AGENTS.md" : `${id.subpath}/AGENTS.md`;
  return `${typeLabel(id.kind, language)} "${id.slug}"`;
}

// Local hours, minutes and seconds; the text as it is when it is no RFC 3339 time.
export function activityTime(at: string): string {
  const time = parseRfc3339(at);
  return time === null ? at : localClock(time);
}

const text = (icon: ActivityIcon, tone: ActivityTone, summary: string, detail: string | null = null): Text => ({ icon, tone, summary, detail });

export function activityText(event: PrEvent, t: Translator, language: Language): Text {
  const files = (count: number) => t.plural("count.files", count);
  switch (event.kind) {
    case "setup_complete":
      return text("account", "foreground", t("pr.event.setupComplete", { login: event.user.display_name?.trim() || event.user.login }));
    case "setup_cleared":
      return text("signed-out", "muted", t("pr.event.setupCleared"));
    case "setup_interrupted":
      return text("alert", "warning", t("session.connectionIncomplete"));
    case "auth_invalidated":
      return text("alert", "warning", t("pr.event.authInvalidated"));
    case "pr_created":
      return text("created", "emerald", t("pr.event.prCreated", { number: event.pr.number, title: event.pr.title }));
    case "pr_updated":
      return text("updated", "foreground", t("pr.event.prUpdated", { number: event.pr_number, commits: t.plural("count.commits", event.commit_count) }));
    case "pr_closed":
      return text("closed", "muted", t("pr.event.prClosed", { number: event.pr_number }));
    case "pr_externally_closed":
      return text("closed", "muted", t("pr.event.prExternallyClosed", { number: event.pr_number }));
    case "pr_merged":
      return text("merged", "emerald", t("pr.event.prMerged", { number: event.pr_number }));
    case "pr_reopened":
      return text("reopened", "foreground", t("pr.event.prReopened", { number: event.pr_number, files: files(event.file_count) }));
    case "pr_push_failed":
      return text(
        "alert",
        event.transient ? "warning" : "destructive",
        event.pr_number === 0 ? t("pr.event.prCreationFailed") : t("pr.event.prPushFailed", { number: event.pr_number }),
        t("prActivity.verifyBeforeRetry"),
      );
    case "pr_polled_state_changed":
      return text("state", "muted", t("pr.event.prPolledStateChanged", {
        number: event.pr_number,
        old: event.old_state === null ? t("pr.stateNew") : t(PR_STATES[event.old_state].label),
        new: t(PR_STATES[event.new_state].label),
      }));
    case "pr_polled_failed":
      return text("alert", event.transient ? "warning" : "destructive", t("pr.event.pollingFailed"), t("prActivity.pollFailed"));
    case "pr_conflict_detected":
      return text("conflict", "destructive", t("pr.event.conflictDetected", { artifact: activityArtifact(event.artifact_id, language) }));
    case "pr_conflict_resolved":
      return text("resolved", "foreground", t("pr.event.conflictResolved", { artifact: activityArtifact(event.artifact_id, language) }));
    case "pr_pull_started":
      return text("pull", "muted", t("pr.event.pullStarted"));
    case "pr_pull_completed":
      return text("pull", "emerald", event.merged_prs.length === 0
        ? t("pr.event.pullCompleted")
        : t.plural("pr.event.pullCompletedCleared", event.merged_prs.length));
    case "pr_pull_conflict":
      return text("conflict", "destructive", t("pr.event.pullConflict", { files: files(event.files.length) }));
    case "pr_pull_blocked":
      return text("conflict", "destructive", t("pr.event.pullBlocked", { files: files(event.files.length) }));
    case "pr_pull_main_advanced_during_pull":
      return text("alert", "warning", t("pr.event.pullMainAdvancedDuringPull"));
    case "pr_pull_partial_failure":
      return text("alert", "destructive", t("pr.event.pullPartialFailure", { files: files(event.files.length) }));
    case "pr_pull_local_commits_blocked":
      return text("alert", "destructive", t("pr.event.pullLocalCommitsBlocked", { commits: t.plural("count.commits", event.ahead_count) }));
    case "pr_pull_realigned":
      return text("alert", "warning", t.plural("pr.event.pullRealigned", event.dropped_commits));
    case "pr_revert_batch":
      return event.failed.length === 0
        ? text("revert", "foreground", t("pr.event.revertBatch", { restored: event.restored, deleted: event.deleted }))
        : text(
            "revert",
            "destructive",
            t("pr.event.revertBatchFailed", { restored: event.restored, deleted: event.deleted, failed: event.failed.length }),
            event.failed.map((failure) => failure.path).join("\n"),
          );
    case "pr_main_advanced":
      return text("main", "muted", event.behind.file_count === 0
        ? t("pr.event.mainUpToDate")
        : t("pr.event.mainAdvanced", { files: files(event.behind.file_count) }));
    case "pr_refreshing":
    case "pr_refresh_complete":
    case "pr_pull_head_advanced":
      return text("tick", "muted", t("pr.event.refreshTick"));
  }
}

function identity(entry: PrLogEntryDto): string {
  const event = entry.event;
  let subject = "";
  if ("artifact_id" in event) subject = artifactKey(event.artifact_id);
  else if ("pr_number" in event) subject = String(event.pr_number);
  else if (event.kind === "pr_created") subject = String(event.pr.number);
  return `${entry.at}|${event.kind}|${subject}`;
}

// The entries newest first. Two entries alike in time, kind and subject keep apart by a
// counter, so neither replaces the other on screen.
export function activityLines(entries: readonly PrLogEntryDto[], t: Translator, language: Language): ActivityLine[] {
  const seen = new Map<string, number>();
  const lines: ActivityLine[] = [];
  for (let index = entries.length - 1; index >= 0; index -= 1) {
    const entry = entries[index];
    const base = identity(entry);
    const count = seen.get(base) ?? 0;
    seen.set(base, count + 1);
    lines.push({ key: count === 0 ? base : `${base}#${count}`, time: activityTime(entry.at), ...activityText(entry.event, t, language) });
  }
  return lines;
}
