// One line of the sync activity per log entry: its icon, tone, summary and detail.
import type { ArtifactIdDto, SyncEvent, SyncTargetDto } from "../../bindings";
import type { Translator } from "../../catalogue/translate";
import { localClock } from "../../text/time-labels";
import { GLOBAL_AUTO_ID, targetDisplayLabel } from "./target-model";

export type LineTone = "normal" | "amber" | "red" | "muted";
export type LineIcon =
  | "push" | "pull" | "alert" | "check" | "folder-minus" | "folder-plus" | "folder-link" | "folder-cross"
  | "pause" | "play" | "settings" | "file-pen" | "trash" | "wrench";

export interface ActivityLine {
  icon: LineIcon;
  tone: LineTone;
  summary: string;
  detail: string | null;
}

const ID_PREFIX = 8;

export function artifactName(id: ArtifactIdDto, t: Translator, claudeLink = false): string {
  if (id.kind !== "memory") return `${id.kind} "${id.slug}"`;
  const path = id.subpath === "" ? "AGENTS.md" : `${id.subpath}/AGENTS.md`;
  return claudeLink && id.context.kind === "named" ? t("sync.event.claudeLink", { path }) : t("sync.event.memory", { path });
}

export function providerName(provider: string): string {
  if (provider === "codex") return "Codex";
  if (provider === "antigravity") return "Antigravity";
  return provider;
}

// The layout a copy event is about: Claude when it names none.
export function layoutName(provider: string | null | undefined): string {
  return provider ? providerName(provider) : "Claude";
}

// Names a target from the lists of every context; an unknown id shows its start.
export function targetNamer(lists: Iterable<readonly SyncTargetDto[]>, t: Translator) {
  const known = new Map<string, SyncTargetDto>();
  for (const list of lists) for (const target of list) known.set(target.id, target);
  return (id: string, provider = false): string => {
    if (id === GLOBAL_AUTO_ID) return provider ? "<home>/" : t("sync.target.globalAutoLabel");
    const target = known.get(id);
    return target ? targetDisplayLabel(target, t) : id.slice(0, ID_PREFIX);
  };
}

type Namer = ReturnType<typeof targetNamer>;

// The home folder a provider layout's copy of the automatic target lands in.
export function homeLayoutFolder(provider: string, id: ArtifactIdDto): string {
  if (provider === "antigravity") return "~/.gemini/";
  if (provider === "codex" && id.kind === "skill") return "~/.agents/";
  return `~/.${provider}/`;
}

// A copy's target: the automatic target's provider copies name their layout's own folder.
function copyTarget(target: Namer, t: Translator, event: { target_id: string; artifact_id: ArtifactIdDto; provider?: string | null }): string {
  if (event.target_id === GLOBAL_AUTO_ID && event.provider) {
    return t("sync.target.globalAutoFolder", { folder: homeLayoutFolder(event.provider, event.artifact_id) });
  }
  return target(event.target_id);
}

const line = (icon: LineIcon, tone: LineTone, summary: string, detail: string | null = null): ActivityLine => ({ icon, tone, summary, detail });

export function activityLine(event: SyncEvent, t: Translator, target: Namer): ActivityLine {
  switch (event.kind) {
    case "pushed": {
      const names = { artifact: artifactName(event.artifact_id, t, !event.provider), target: copyTarget(target, t, event), layout: layoutName(event.provider) };
      // The kept file's whole path is the detail: a summary is cut to one line.
      if (!event.backup) return line("push", "normal", t("sync.event.pushed", names));
      return line("push", "amber", t(event.user_file ? "sync.event.keptUserFile" : "sync.event.restoredKeepingEdit", names), event.backup);
    }
    case "output_removed":
      return line("folder-minus", "normal", t("sync.event.outputRemoved", {
        artifact: artifactName(event.artifact_id, t, !event.provider), target: copyTarget(target, t, event), layout: layoutName(event.provider),
      }));
    case "pulled":
      return line("pull", "normal", t("sync.event.pulled", { artifact: artifactName(event.artifact_id, t), target: target(event.target_id) }));
    case "push_failed": {
      const names = { artifact: artifactName(event.artifact_id, t, !event.provider), target: copyTarget(target, t, event), layout: layoutName(event.provider) };
      if (event.not_deployable) return line("alert", "red", t("sync.event.notDeployable", names), event.error);
      return line("alert", event.transient ? "amber" : "red", t("sync.event.pushFailed", names), event.error);
    }
    case "pull_failed":
      return line("alert", event.transient ? "amber" : "red",
        t("sync.event.pullFailed", { artifact: artifactName(event.artifact_id, t), target: target(event.target_id) }), event.error);
    case "conflict_detected":
      return line("alert", "red", t("sync.conflictAcross", {
        artifact: artifactName(event.conflict.artifact_id, t),
        targets: t.plural("count.targets", event.conflict.targets.length),
      }));
    case "conflict_resolved":
      return line("check", "normal", t("sync.event.conflictResolved", { artifact: artifactName(event.artifact_id, t) }));
    case "target_paused":
      return line("pause", "amber", t("sync.event.targetPaused", { target: target(event.target_id) }));
    case "target_resumed":
      return line("play", "normal", t("sync.event.targetResumed", { target: target(event.target_id) }));
    case "global_pause_changed":
      return event.paused ? line("pause", "amber", t("sync.event.globalPauseOn")) : line("play", "normal", t("sync.event.globalPauseOff"));
    case "target_reconfigured":
      return line("settings", "normal", t("sync.event.targetReconfigured", { target: target(event.target_id) }));
    case "memory_migrated": {
      const tone: LineTone = event.outcome === "skipped" ? "amber" : event.outcome === "failed" ? "red" : "normal";
      return line("file-pen", tone, t(`sync.event.memoryMigrated.${event.outcome}`, { path: event.path, error: event.error ?? "" }));
    }
    case "target_repository_failed":
      return line("alert", "red", t("sync.event.targetRepositoryFailed", { target: target(event.target_id) }), event.error);
    case "target_repository_recovered":
      return line("check", "normal", t("sync.event.targetRepositoryRecovered", { target: target(event.target_id) }));
    case "profile_record_kept":
      return line("alert", "amber", t("sync.event.profileRecordKept", { file: event.file }));
    case "initial_sync_completed":
      return line("check", "normal", t("sync.event.initialSyncCompleted", { target: target(event.target_id) }));
    case "target_auto_added":
      return line("folder-link", "normal", t("sync.event.targetAutoAdded", { target: target(event.target_id) }));
    case "target_auto_removed":
      return line("folder-cross", "normal", t("sync.event.targetAutoRemoved", { target: event.path }));
    case "target_released":
      return line("folder-cross", "normal", t("sync.event.targetReleased", { target: event.path }));
    case "target_registered":
      return line("folder-plus", "normal", t("sync.event.targetRegistered", { target: target(event.target_id) }));
    case "target_unregistered":
      return line("folder-minus", "normal", t("sync.event.targetUnregistered", { target: event.path }));
    case "target_deduped":
      return line("folder-link", "amber", t("sync.event.targetDeduped", { dropped: target(event.dropped_target_id), kept: target(event.kept_target_id) }));
    case "delete_pending":
      return line("trash", "amber", t("sync.event.deletePending", { artifact: artifactName(event.pending.artifact_id, t) }));
    case "delete_resolved":
      return line("check", "normal", t("sync.event.deleteResolved", { artifact: artifactName(event.artifact_id, t) }));
    case "context_targets_kept":
      return line("folder-cross", "normal", t.plural("sync.event.contextTargetsKept", event.count, { context: event.context }));
    case "target_auto_paused":
      return line("pause", "amber", t("sync.event.targetAutoPaused", { target: target(event.target_id), file: event.relative_path }));
    case "imported_invalid":
      return line("wrench", "amber", t("sync.event.importedInvalid", { artifact: artifactName(event.artifact_id, t) }));
    case "deleted_divergent_target":
      return line("trash", "amber", t("sync.event.deletedDivergentTarget", { artifact: artifactName(event.artifact_id, t), target: target(event.target_id) }));
    case "propagated_upstream_delete": {
      const names = { artifact: artifactName(event.artifact_id, t), target: target(event.target_id) };
      return event.file
        ? line("trash", "normal", t("sync.event.propagatedFileDelete", { ...names, file: event.file }))
        : line("trash", "normal", t("sync.event.propagatedUpstreamDelete", names));
    }
    case "undeployed_draft":
      return line("trash", "normal", t("sync.event.undeployedDraft", { artifact: artifactName(event.artifact_id, t), target: target(event.target_id) }));
    case "global_target_churning":
      return line("alert", "amber", t("sync.event.globalTargetChurning", { file: event.relative_path, cycles: event.cycles }));
    case "origins_diagnostic":
      return event.diagnostic === "collision"
        ? line("alert", "amber", t("sync.event.originsCollision", { url: event.detail ?? "", context: event.context, owner: event.owning_context ?? "" }))
        : line("alert", "amber", t("sync.event.originsBroken", { context: event.context, detail: event.detail ?? "" }));
    case "provider_divergence":
      return line("alert", "amber", t("sync.event.providerDivergence", {
        path: event.divergence.deployed_relative_path,
        target: target(event.divergence.target_id, true),
        artifact: artifactName(event.divergence.artifact_id, t),
      }));
    case "provider_divergence_resolved":
      return line("check", "normal", t("sync.event.providerDivergenceResolved", {
        path: event.deployed_relative_path ?? event.relative_path,
        target: target(event.target_id, true),
      }));
    case "provider_copy_accepted":
      return line("check", "amber", t("sync.event.providerCopyAccepted", { path: event.relative_path, target: target(event.target_id, true) }));
    case "provider_copy_adopted":
      return line("check", "normal", t("sync.event.providerCopyAdopted", { path: event.relative_path, target: target(event.target_id, true) }));
    case "provider_deploy_skipped":
      return line("alert", "amber", t("sync.event.providerDeploySkipped", {
        provider: providerName(event.provider),
        artifact: artifactName(event.artifact_id, t),
        path: event.relative_path,
      }), event.reason);
    case "provider_eclipsed":
      return line("alert", "muted", t("sync.event.providerEclipsed", { path: event.eclipsed.deployed_relative_path, target: target(event.eclipsed.target_id, true) }));
    case "provider_eclipsed_resolved":
      return line("check", "normal", t("sync.event.providerEclipsedResolved", {
        path: event.deployed_relative_path ?? event.relative_path,
        target: target(event.target_id, true),
      }));
    case "provider_doc_chain_large":
      return line("alert", "amber", t("sync.event.providerDocChainLarge", {
        target: target(event.target_id, true),
        kib: Math.round(event.total_bytes / 1024),
        limitKib: Math.round(event.limit_bytes / 1024),
      }));
    case "cycle_completed":
      return line("check", "normal", t("sync.event.cycleCompleted"));
  }
}

// Local hours, minutes and seconds; the text as it is when it is not a date.
export function clockTime(at: string): string {
  const time = Date.parse(at);
  return Number.isNaN(time) ? at : localClock(time);
}
