/*
 * Defines one plain record per kind of sync event and joins them in `SyncEvent`, whose variant
 * holds one of them at a time. Beside many records stands a function that returns the kind's
 * descriptor; sync_event_union() calls these and adds entries of its own, and the codec and the
 * name lookups work from the result. For the log, an event is wrapped in `SyncLogEntryDto` with a
 * time and a context. Adding a kind takes a record, an alternative and a table entry at the same
 * position, and a record's members and its descriptor have to change together.
 */
#pragma once
// The sync event `SyncEvent`: a tagged union (tag "kind", variant names in snake_case)
// of 41 kinds, and `SyncLogEntryDto`, the entry the sync activity log keeps of one. The
// kinds with their records, in groups: the copies ("output_removed", "pushed",
// "push_failed", "pulled", "pull_failed"); target states ("target_paused",
// "target_resumed", "global_pause_changed", "target_reconfigured",
// "target_repository_failed", "target_repository_recovered", "profile_record_kept",
// "initial_sync_completed", "target_deduped"); target automation
// ("context_targets_kept", "target_auto_paused", "global_target_churning",
// "target_auto_added", "target_auto_removed", "target_released", "target_registered",
// "target_unregistered"); "cycle_completed"; the collisions ("conflict_detected", "conflict_resolved"); deletes and imports
// ("delete_pending", "delete_resolved", "imported_invalid",
// "deleted_divergent_target", "propagated_upstream_delete", "undeployed_draft");
// origins problems ("origins_diagnostic"); provider copies ("provider_divergence",
// "provider_divergence_resolved", "provider_copy_accepted", "provider_copy_adopted",
// "provider_eclipsed", "provider_eclipsed_resolved", "provider_doc_chain_large",
// "provider_deploy_skipped"); the legacy memory migration ("memory_migrated", with its
// `MemoryMigrationOutcome`). Kinds no longer produced stay so that old log entries
// still read. `SyncEvent` is the union the sync channel carries; its codec lives in the
// files of app/ipc/dto/sync_event_union.hpp, so that includers do not instantiate it.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/ipc/dto/artifacts.hpp"
#include "app/ipc/dto/providers.hpp"
#include "app/ipc/dto/repository_events.hpp"
#include "app/ipc/dto/sync.hpp"
#include "core/boxed.hpp"
#include "core/record/record.hpp"

namespace veltrix_lib::ipc::dto::sync_events {

// Given to the descriptors of `SyncEvent`, `MemoryMigrationOutcome` and `SyncLogEntryDto` as their
// module. It is written out by hand, so renaming the namespace does not change it.
inline constexpr const char* kSyncEventsModule = "veltrix_lib::ipc::dto::sync_events";

// Opens a conflict that a `ConflictResolved` for the same key may later close. Both carry the
// key's revision, and since it only grows, a receiver that gets them out of order can keep the
// later one: a resolution at revision 5 outranks a detection at revision 4.
struct ConflictDetected {
  veltrix::Box<sync::SyncConflictDto> conflict;  // boxed: large and rare, it would size every event
  std::uint64_t revision = 0;  // of the key (context, relative_path), monotonic
  friend bool operator==(const ConflictDetected&, const ConflictDetected&) = default;
};

// The last two members live in memory only: never written, 0 once read.
struct ConflictResolved {
  std::string context;
  std::string relative_path;
  ArtifactIdDto artifact_id;
  // A target without a row here either did not survive the transition or had its coherence push
  // fail, so a missing row must not be read as "synced".
  std::vector<sync::ResolvedTargetStateDto> target_states;
  bool data_changed = false;
  std::uint64_t revision = 0;
  // Guards against a stale resolution. If the producer scans at revision 4 and another transition
  // commits revision 5 before this event reaches the commit step, the captured 4 is out of date
  // and the event is dropped. It has to be captured before the scan: taken afterwards, a
  // transition committed during the scan would go unseen.
  std::uint64_t expected_revision = 0;
  // This second guard watches the target configuration instead of the file: `target_states` lists
  // the targets as the scan saw them, and a reconfiguration in between could make those rows
  // wrong.
  std::uint64_t target_config_revision = 0;
  // Compares the two guards as well, so an event with `expected_revision` 7 is not equal to the
  // same event after it was written and read back, where that member is 0.
  friend bool operator==(const ConflictResolved&, const ConflictResolved&) = default;
};

// Returns the descriptor by value; sync_event_union() keeps it in its table. As a function it runs
// only when called, so a file that merely includes this header builds no descriptor at run time.
inline auto conflict_detected_variant() {
  return veltrix::record::variant<ConflictDetected>(
      "ConflictDetected",
      " Both the data folder and a target changed a file since the last sync; the interface\n"
      " shows its conflict banner. Committed only through the sync log's commit step, which\n"
      " drops no-op and stale transitions.",
      veltrix::record::field("conflict", &ConflictDetected::conflict, " The collision."),
      veltrix::record::field("revision", &ConflictDetected::revision,
                             " The monotonic revision of the conflict key (`context`, `relative_path`).",
                             veltrix::record::described_as<std::int32_t>));
}

// `skipped` keeps the two guards off the wire while they stay ordinary members for the commit
// step. They have a meaning only between the producer and that step; in an event read from the
// log, their zeros do not say that revision 0 was captured.
inline auto conflict_resolved_variant() {
  return veltrix::record::variant<ConflictResolved>(
      "ConflictResolved",
      " A conflict was resolved. Never read as \"synced\": each surviving target takes the\n"
      " state its row in `target_states` gives. Committed only through the sync log's commit\n"
      " step.",
      veltrix::record::field("context", &ConflictResolved::context, " The context slug of the resolved file."),
      veltrix::record::field("relative_path", &ConflictResolved::relative_path,
                             " The resolved file's path relative to its context's folder."),
      veltrix::record::field("artifact_id", &ConflictResolved::artifact_id, " The artifact the conflict was on."),
      veltrix::record::field("target_states", &ConflictResolved::target_states,
                             " The exact state after the transition of every surviving target, except one\n"
                             " whose coherence push failed: its state comes with its own `push_failed`."),
      veltrix::record::field("data_changed", &ConflictResolved::data_changed,
                             " Whether the transition changed bytes in the data folder; the interface\n"
                             " re-derives its publishable files only when true."),
      veltrix::record::field("revision", &ConflictResolved::revision,
                             " The revision of the key, as for `conflict_detected`.",
                             veltrix::record::described_as<std::int32_t>),
      veltrix::record::field("expected_revision", &ConflictResolved::expected_revision,
                             " The key's revision the producer captured before its scan; the commit step\n"
                             " drops the event when a newer transition was committed meanwhile.",
                             veltrix::record::skipped),
      veltrix::record::field("target_config_revision", &ConflictResolved::target_config_revision,
                             " The target configuration generation captured with `expected_revision`; the\n"
                             " commit step drops the event when a reconfiguration landed meanwhile.",
                             veltrix::record::skipped));
}

// Copies of the data folder in the targets. `provider` none is the Claude layout; it
// reads as none when missing, as entries logged before provider layouts lack it.

struct OutputRemoved {
  std::string target_id;
  ArtifactIdDto artifact_id;
  std::optional<std::string> provider;
  friend bool operator==(const OutputRemoved&, const OutputRemoved&) = default;
};

// The two optionals at the end have three meaningful combinations. Both empty: nothing was kept.
// `backup` set and `user_file` empty: the sync's own copy had been changed in the target and its
// bytes were saved. `backup` set and `user_file` true: the saved bytes were someone else's file.
// An aggregate that lists just the first three members leaves both empty.
struct Pushed {
  std::string target_id;
  ArtifactIdDto artifact_id;
  std::optional<std::string> provider;
  std::optional<std::string> backup{};  // the file that keeps a changed copy it replaced
  std::optional<bool> user_file{};      // true: what `backup` keeps was never a copy
  friend bool operator==(const Pushed&, const Pushed&) = default;
};

// The two flags sort failures into three groups. `transient` true: the next cycle retries. Both
// false: the user has to act. `not_deployable` true: the source file has to be fixed before a push
// can work. The type does not keep the flags apart, so the producer has to leave `transient` false
// when it sets `not_deployable`.
struct PushFailed {
  std::string target_id;
  ArtifactIdDto artifact_id;
  std::string error;
  bool transient = false;  // retryable (offline, input/output) rather than permanent
  std::optional<std::string> provider;
  bool not_deployable = false;  // the source itself is refused: `error` is the finding
  friend bool operator==(const PushFailed&, const PushFailed&) = default;
};

// Has the same members as `OutputRemoved` but needs a type of its own, because an event's kind is
// recognised by which type the variant holds.
struct Pulled {
  std::string target_id;
  ArtifactIdDto artifact_id;
  std::optional<std::string> provider;
  friend bool operator==(const Pulled&, const Pulled&) = default;
};

struct PullFailed {
  std::string target_id;
  ArtifactIdDto artifact_id;
  std::string error;
  bool transient = false;
  std::optional<std::string> provider;
  friend bool operator==(const PullFailed&, const PullFailed&) = default;
};

// Target states.

struct TargetPaused {
  std::string target_id;
  friend bool operator==(const TargetPaused&, const TargetPaused&) = default;
};

struct TargetResumed {
  std::string target_id;
  friend bool operator==(const TargetResumed&, const TargetResumed&) = default;
};

// One kind serves both directions, unlike the pause of a single target, so a reader has to look at
// `paused`: false means that the global pause was lifted, not that nothing happened.
struct GlobalPauseChanged {
  bool paused = false;
  friend bool operator==(const GlobalPauseChanged&, const GlobalPauseChanged&) = default;
};

// Says which target changed but not what changed: neither the old nor the new path or label is in
// the event.
struct TargetReconfigured {
  std::string target_id;
  friend bool operator==(const TargetReconfigured&, const TargetReconfigured&) = default;
};

// Opens an episode that `TargetRepositoryRecovered` closes. If a repository becomes unreadable in
// cycle 3 and readable again in cycle 6, there is one failure event and one recovery, and the
// silence in cycles 4 and 5 means that it still fails.
struct TargetRepositoryFailed {
  std::string target_id;
  std::string error;
  friend bool operator==(const TargetRepositoryFailed&, const TargetRepositoryFailed&) = default;
};

struct TargetRepositoryRecovered {
  std::string target_id;
  friend bool operator==(const TargetRepositoryRecovered&, const TargetRepositoryRecovered&) = default;
};

struct ProfileRecordKept {
  std::string file;
  friend bool operator==(const ProfileRecordKept&, const ProfileRecordKept&) = default;
};

struct InitialSyncCompleted {
  std::string target_id;
  friend bool operator==(const InitialSyncCompleted&, const InitialSyncCompleted&) = default;
};

// Names two targets and has no plain `target_id`, so code that looks up an event's target by that
// name has to treat this kind separately. The ids are not interchangeable: `kept_target_id` goes
// on syncing while `dropped_target_id` misses the cycle.
struct TargetDeduped {
  std::string kept_target_id;
  std::string dropped_target_id;
  std::optional<std::string> canonical_path;  // none when the folder is unreachable
  friend bool operator==(const TargetDeduped&, const TargetDeduped&) = default;
};

// Target automation.

struct ContextTargetsKept {
  std::string context;
  // The ids of the unlinked targets are not recorded, so an entry tells how many copies stayed
  // behind but not where.
  std::uint32_t count = 0;
  friend bool operator==(const ContextTargetsKept&, const ContextTargetsKept&) = default;
};

// `cycles` counts consecutive cycles of one file, so a quiet cycle breaks the run and the number
// is not a total. `relative_path` names the file that tripped the pause; others in the target may
// have churned too.
struct TargetAutoPaused {
  std::string target_id;
  std::string relative_path;
  std::uint32_t cycles = 0;
  friend bool operator==(const TargetAutoPaused&, const TargetAutoPaused&) = default;
};

// The counterpart of `TargetAutoPaused` for the global auto-target. It carries no `target_id`, and
// as sync goes on, the file may keep churning after the event.
struct GlobalTargetChurning {
  std::string relative_path;
  std::uint32_t cycles = 0;
  friend bool operator==(const GlobalTargetChurning&, const GlobalTargetChurning&) = default;
};

struct TargetAutoAdded {
  std::string target_id;
  std::string context;
  friend bool operator==(const TargetAutoAdded&, const TargetAutoAdded&) = default;
};

// `target_id` still matches earlier log entries but serves no lookup, so `context` and `path` hold
// what a lookup would have given.
struct TargetAutoRemoved {
  std::string target_id;
  std::string context;
  std::string path;
  friend bool operator==(const TargetAutoRemoved&, const TargetAutoRemoved&) = default;
};

// The companion tool's requests; `context` is carried because the target may be gone
// when the event is read.
struct TargetReleased {
  std::string target_id;
  std::string context;
  std::string path;
  std::string requested_by;
  friend bool operator==(const TargetReleased&, const TargetReleased&) = default;
};

struct TargetRegistered {
  std::string target_id;
  std::string context;
  std::string path;
  std::string requested_by;
  friend bool operator==(const TargetRegistered&, const TargetRegistered&) = default;
};

struct TargetUnregistered {
  std::string target_id;
  std::string context;
  std::string path;
  std::string requested_by;
  friend bool operator==(const TargetUnregistered&, const TargetUnregistered&) = default;
};

// Has no members, so two values always compare equal and the tag is the whole message:
// {"kind":"cycle_completed"}.
struct CycleCompleted {
  friend bool operator==(const CycleCompleted&, const CycleCompleted&) = default;
};

// Deletes and imports.

struct DeletePending {
  veltrix::Box<sync::SyncDeletePendingDto> pending;  // boxed, likewise
  friend bool operator==(const DeletePending&, const DeletePending&) = default;
};

// Covers three endings with one shape and does not say which took place. It clears one pending
// entry, found by `context`, `relative_path` and `provider` together: when the same file waits in
// the Claude layout and in "codex", an event with "codex" leaves the other entry open.
struct DeleteResolved {
  std::string context;
  std::string relative_path;
  ArtifactIdDto artifact_id;
  std::optional<std::string> provider;  // none: the Claude layout
  friend bool operator==(const DeleteResolved&, const DeleteResolved&) = default;
};

struct ImportedInvalid {
  std::string context;
  std::string relative_path;
  ArtifactIdDto artifact_id;
  friend bool operator==(const ImportedInvalid&, const ImportedInvalid&) = default;
};

struct DeletedDivergentTarget {
  std::string target_id;
  ArtifactIdDto artifact_id;
  friend bool operator==(const DeletedDivergentTarget&, const DeletedDivergentTarget&) = default;
};

// Comes in addition to the `OutputRemoved` of the same removal, so a reader that counts removals
// from both kinds counts this one twice.
struct PropagatedUpstreamDelete {
  std::string target_id;
  ArtifactIdDto artifact_id;
  // Tells a partial deletion from a whole one: empty means that the artifact itself was deleted, a
  // value such as "assets/logo.png" that just this file was.
  std::optional<std::string> file{};  // a file of the artifact, which lives on
  friend bool operator==(const PropagatedUpstreamDelete&, const PropagatedUpstreamDelete&) = default;
};

// Kept apart from a deletion because the source is still there: a withdrawn copy does not show
// that the artifact is gone.
struct UndeployedDraft {
  std::string target_id;
  ArtifactIdDto artifact_id;
  friend bool operator==(const UndeployedDraft&, const UndeployedDraft&) = default;
};

// The payload sits one level down, under `pending`, so its own field names cannot clash with the
// event's tag. Its format is that of `SyncDeletePendingDto`, and a change to that record has to
// keep old log entries readable.
inline auto delete_pending_variant() {
  return veltrix::record::variant<DeletePending>(
      "DeletePending",
      " Historical: a request to confirm the withdrawal of a target-side copy, which an\n"
      " earlier version deferred. Not produced by this version; read so that old entries\n"
      " still load.",
      veltrix::record::field("pending", &DeletePending::pending,
                             " The pending deletion: the artifact and the targets that hold it."));
}

inline auto delete_resolved_variant() {
  return veltrix::record::variant<DeleteResolved>(
      "DeleteResolved",
      " A pending deletion was resolved: confirmed (the copy was removed), declined (the copy\n"
      " was kept), or no longer applicable (the file returned to the data folder).",
      veltrix::record::field("context", &DeleteResolved::context, " The context slug."),
      veltrix::record::field("relative_path", &DeleteResolved::relative_path,
                             " The artifact's path relative to its context's folder."),
      veltrix::record::field("artifact_id", &DeleteResolved::artifact_id, " The artifact the deletion was on."),
      veltrix::record::field("provider", &DeleteResolved::provider,
                             " The provider layout the pending removal belonged to: null is the Claude\n"
                             " layout, otherwise the provider id; the interface keys pending entries per\n"
                             " provider.",
                             veltrix::record::defaulted));
}

// The entry has to stay in the table although the kind is historical: without it, a log that holds
// "imported_invalid" would contain a tag the decoder does not know.
inline auto imported_invalid_variant() {
  return veltrix::record::variant<ImportedInvalid>(
      "ImportedInvalid",
      " Historical: an import wrote an invalid deployable into the data folder. This version\n"
      " imports nothing; read so that old entries still load.",
      veltrix::record::field("context", &ImportedInvalid::context, " The context slug."),
      veltrix::record::field("relative_path", &ImportedInvalid::relative_path,
                             " The artifact's path relative to its context's folder."),
      veltrix::record::field("artifact_id", &ImportedInvalid::artifact_id, " The imported artifact."));
}

inline auto deleted_divergent_target_variant() {
  return veltrix::record::variant<DeletedDivergentTarget>(
      "DeletedDivergentTarget",
      " Historical: the removal of a copy that held edits made in the target. Not produced by\n"
      " this version; read so that old entries still load.",
      veltrix::record::field("target_id", &DeletedDivergentTarget::target_id,
                             " The target whose diverged copy was removed."),
      veltrix::record::field("artifact_id", &DeletedDivergentTarget::artifact_id, " The artifact that was deleted."));
}

// `file` has two markers because they act in opposite directions: `omit_if_none` leaves the key
// out when an empty value is written, and `defaulted` accepts the missing key on reading. Together
// they let an event about a whole artifact come back with `file` empty.
inline auto propagated_upstream_delete_variant() {
  return veltrix::record::variant<PropagatedUpstreamDelete>(
      "PropagatedUpstreamDelete",
      " A valid deletion of the source withdrew its copy from a target; edits made in the\n"
      " target do not prevent it. An audit entry only: the `OutputRemoved` of the same\n"
      " removal already updated the interface.",
      veltrix::record::field("target_id", &PropagatedUpstreamDelete::target_id,
                             " The target whose copy was removed."),
      veltrix::record::field("artifact_id", &PropagatedUpstreamDelete::artifact_id,
                             " The artifact that was deleted."),
      veltrix::record::field("file", &PropagatedUpstreamDelete::file,
                             " When only one file of the artifact was deleted (an asset of a skill that\n"
                             " stays), its path within the artifact's folder; absent otherwise.",
                             veltrix::record::defaulted, veltrix::record::omit_if_none));
}

inline auto undeployed_draft_variant() {
  return veltrix::record::variant<UndeployedDraft>(
      "UndeployedDraft",
      " A target's copy was withdrawn because its artifact is a draft, not deleted: the\n"
      " draft counterpart of `PropagatedUpstreamDelete`. An audit entry only.",
      veltrix::record::field("target_id", &UndeployedDraft::target_id, " The target whose copy was withdrawn."),
      veltrix::record::field("artifact_id", &UndeployedDraft::artifact_id, " The drafted artifact."));
}

// Origins problems.

struct OriginsDiagnostic {
  providers::OriginsDiagnosticKindDto diagnostic{};
  std::string context;
  std::optional<std::string> owning_context;
  // Kept verbatim; a URL has lost its credentials before its producer builds the event.
  std::optional<std::string> detail;
  friend bool operator==(const OriginsDiagnostic&, const OriginsDiagnostic&) = default;
};

// In a collision the two contexts have fixed roles. When "alpha" and "beta" claim one URL, "alpha"
// is the smaller slug and keeps it, so `owning_context` is "alpha", `context` is "beta" and
// `detail` is the URL. For a broken `origins.yaml` in "beta", `context` is "beta",
// `owning_context` is null and `detail` is the parse error.
inline auto origins_diagnostic_variant() {
  return veltrix::record::variant<OriginsDiagnostic>(
      "OriginsDiagnostic",
      " A target scan found a problem in the origins registry: one URL claimed by two\n"
      " contexts (a collision) or an `origins.yaml` that does not parse (a broken file). The\n"
      " interface composes the message from its own catalogue. Logged once per context and\n"
      " diagnostic until healed.",
      veltrix::record::field("diagnostic", &OriginsDiagnostic::diagnostic,
                             " Collision or broken file; not named `kind`, which is the event's tag."),
      veltrix::record::field("context", &OriginsDiagnostic::context,
                             " The context the diagnostic is scoped to: the loser of a collision, or the\n"
                             " broken file's context."),
      veltrix::record::field("owning_context", &OriginsDiagnostic::owning_context,
                             " For a collision, the context that keeps the URL (the smaller slug); null\n"
                             " for a broken file."),
      veltrix::record::field("detail", &OriginsDiagnostic::detail,
                             " The raw detail, verbatim: the colliding URL or the parse error."));
}

// Provider copies.

struct ProviderDivergence {
  veltrix::Box<providers::ProviderDivergenceDto> divergence;  // boxed, likewise
  friend bool operator==(const ProviderDivergence&, const ProviderDivergence&) = default;
};

// Its two paths have different roots: `relative_path` finds the source in its context's folder,
// `deployed_relative_path` the copy under the target root. When the second is empty, the first
// cannot stand in for it.
struct ProviderDivergenceResolved {
  std::string provider;
  std::string context;
  std::string relative_path;
  std::optional<std::string> deployed_relative_path;  // none on entries logged before it was recorded
  std::string target_id;
  friend bool operator==(const ProviderDivergenceResolved&, const ProviderDivergenceResolved&) = default;
};

struct ProviderCopyAccepted {
  std::string provider;
  std::string context;
  std::string relative_path;
  std::string target_id;
  friend bool operator==(const ProviderCopyAccepted&, const ProviderCopyAccepted&) = default;
};

struct ProviderCopyAdopted {
  std::string provider;
  std::string context;
  std::string relative_path;
  std::string target_id;
  ArtifactIdDto artifact_id;
  // False still stands for a completed adoption: the copy and the data folder already agreed in
  // content, so there was nothing to rewrite.
  bool data_changed = false;
  friend bool operator==(const ProviderCopyAdopted&, const ProviderCopyAdopted&) = default;
};

// The details are held in place, without a `Box`, so `EclipsedProviderCopyDto` counts towards the
// size of the variant: if it grew into the largest alternative, it would set the size of each
// `SyncEvent`.
struct ProviderEclipsed {
  providers::EclipsedProviderCopyDto eclipsed;
  friend bool operator==(const ProviderEclipsed&, const ProviderEclipsed&) = default;
};

// Closes the state opened by `ProviderEclipsed`. Its fields are flat while the opening event nests
// its details under `eclipsed`, so a reader has to match the two field by field.
struct ProviderEclipsedResolved {
  std::string provider;
  std::string context;
  std::string relative_path;
  std::optional<std::string> deployed_relative_path;  // none on entries logged before it was recorded
  std::string target_id;
  friend bool operator==(const ProviderEclipsedResolved&, const ProviderEclipsedResolved&) = default;
};

// Both sizes travel together so that a reader can work out the margin without knowing the budget:
// 30000 of 32768 bytes leaves 2768. The warning is about the whole chain in one target, which is
// why no single file is named.
struct ProviderDocChainLarge {
  std::string provider;
  std::string context;
  std::string target_id;
  std::uint32_t total_bytes = 0;
  std::uint32_t limit_bytes = 0;
  friend bool operator==(const ProviderDocChainLarge&, const ProviderDocChainLarge&) = default;
};

// No target is named, because the obstacle lies in the source: it cannot be translated for this
// provider, whatever the target. `provider` is part of what was skipped, and the event says
// nothing about the same file in other layouts.
struct ProviderDeploySkipped {
  std::string provider;
  std::string context;
  std::string relative_path;
  ArtifactIdDto artifact_id;
  std::string reason;  // free text, not an enumerated value
  friend bool operator==(const ProviderDeploySkipped&, const ProviderDeploySkipped&) = default;
};

inline auto provider_divergence_variant() {
  return veltrix::record::variant<ProviderDivergence>(
      "ProviderDivergence",
      " Historical: a provider copy differed from its expected source form. Not produced by\n"
      " this version, whose passes simply write such a copy; read so that old entries still\n"
      " load.",
      veltrix::record::field("divergence", &ProviderDivergence::divergence, " The divergence's details."));
}

inline auto provider_divergence_resolved_variant() {
  return veltrix::record::variant<ProviderDivergenceResolved>(
      "ProviderDivergenceResolved",
      " Historical: a provider divergence was no longer present (the copy was healed outside,\n"
      " or the file left the data folder); the interface clears the row and its count. Read\n"
      " so that old entries still load.",
      veltrix::record::field("provider", &ProviderDivergenceResolved::provider,
                             " The provider id of the copy's layout (\"codex\")."),
      veltrix::record::field("context", &ProviderDivergenceResolved::context, " The context slug."),
      veltrix::record::field("relative_path", &ProviderDivergenceResolved::relative_path,
                             " The source file's path relative to its context's folder."),
      veltrix::record::field("deployed_relative_path", &ProviderDivergenceResolved::deployed_relative_path,
                             " The copy's path relative to the target root; null on entries logged before\n"
                             " it was recorded.",
                             veltrix::record::defaulted),
      veltrix::record::field("target_id", &ProviderDivergenceResolved::target_id,
                             " The target whose copy was divergent."));
}

inline auto provider_copy_accepted_variant() {
  return veltrix::record::variant<ProviderCopyAccepted>(
      "ProviderCopyAccepted",
      " Historical: the acceptance of a provider copy. This version makes no acceptance\n"
      " decisions; read so that old entries still load.",
      veltrix::record::field("provider", &ProviderCopyAccepted::provider,
                             " The provider id of the copy's layout (\"codex\")."),
      veltrix::record::field("context", &ProviderCopyAccepted::context, " The context slug."),
      veltrix::record::field("relative_path", &ProviderCopyAccepted::relative_path,
                             " The source file's path relative to its context's folder."),
      veltrix::record::field("target_id", &ProviderCopyAccepted::target_id, " The target whose copy was accepted."));
}

inline auto provider_copy_adopted_variant() {
  return veltrix::record::variant<ProviderCopyAdopted>(
      "ProviderCopyAdopted",
      " Historical: the import of a provider copy into the data folder. This version adopts\n"
      " no copies; read so that old entries still load.",
      veltrix::record::field("provider", &ProviderCopyAdopted::provider,
                             " The provider id of the copy's layout (\"codex\")."),
      veltrix::record::field("context", &ProviderCopyAdopted::context, " The context slug."),
      veltrix::record::field("relative_path", &ProviderCopyAdopted::relative_path,
                             " The source file's path relative to its context's folder."),
      veltrix::record::field("target_id", &ProviderCopyAdopted::target_id, " The target whose copy was adopted."),
      veltrix::record::field("artifact_id", &ProviderCopyAdopted::artifact_id,
                             " The artifact whose data-folder file (or skill asset) was rewritten."),
      veltrix::record::field("data_changed", &ProviderCopyAdopted::data_changed,
                             " Whether the data-folder bytes actually changed: false when the copy already\n"
                             " matched apart from line endings and byte-order mark, and only the\n"
                             " re-derivation of the publishable files was skipped."));
}

inline auto provider_eclipsed_variant() {
  return veltrix::record::variant<ProviderEclipsed>(
      "ProviderEclipsed",
      " A deployed `AGENTS.md` is eclipsed: a sibling `AGENTS.override.md` in the same folder\n"
      " wins, so Codex ignores the deployed file. Not a conflict but an informational state.",
      veltrix::record::field("eclipsed", &ProviderEclipsed::eclipsed, " The eclipsed copy."));
}

// Two causes end the state and the event does not say which: the override file may be gone, or the
// memory itself. A reader can clear the row but cannot conclude that the deployed copy is now in
// use.
inline auto provider_eclipsed_resolved_variant() {
  return veltrix::record::variant<ProviderEclipsedResolved>(
      "ProviderEclipsedResolved",
      " A copy that was eclipsed no longer is: the override file left, or the memory left\n"
      " the data folder.",
      veltrix::record::field("provider", &ProviderEclipsedResolved::provider,
                             " The provider id of the copy's layout (\"codex\")."),
      veltrix::record::field("context", &ProviderEclipsedResolved::context, " The context slug."),
      veltrix::record::field("relative_path", &ProviderEclipsedResolved::relative_path,
                             " The source file's path relative to its context's folder."),
      veltrix::record::field("deployed_relative_path", &ProviderEclipsedResolved::deployed_relative_path,
                             " The copy's path relative to the target root; null on entries logged before\n"
                             " it was recorded.",
                             veltrix::record::defaulted),
      veltrix::record::field("target_id", &ProviderEclipsedResolved::target_id,
                             " The target whose copy was eclipsed."));
}

inline auto provider_doc_chain_large_variant() {
  return veltrix::record::variant<ProviderDocChainLarge>(
      "ProviderDocChainLarge",
      " The chain of `AGENTS.md` files deployed to one target approaches Codex's\n"
      " `project_doc_max_bytes` budget (32 KiB across the chain), so its tail will be\n"
      " truncated. Logged once per episode.",
      veltrix::record::field("provider", &ProviderDocChainLarge::provider, " The provider id (\"codex\")."),
      veltrix::record::field("context", &ProviderDocChainLarge::context, " The context slug."),
      veltrix::record::field("target_id", &ProviderDocChainLarge::target_id, " The target whose chain is large."),
      veltrix::record::field("total_bytes", &ProviderDocChainLarge::total_bytes,
                             " The chain's total size in bytes."),
      veltrix::record::field("limit_bytes", &ProviderDocChainLarge::limit_bytes,
                             " The budget the chain is measured against; Codex's default is 32768."));
}

// A skip does not mean that the target has no copy: an earlier one normally stays and may then be
// older than the source. `reason` is for people to read and is not a value to branch on.
inline auto provider_deploy_skipped_variant() {
  return veltrix::record::variant<ProviderDeploySkipped>(
      "ProviderDeploySkipped",
      " A provider deploy was skipped because the source cannot be translated: a parse or\n"
      " hard-validation failure, an agent name Codex reserves, or an agent-name collision. A\n"
      " previously deployed copy stays, except an Antigravity agent that lost its name\n"
      " collision, whose copy is withdrawn. Logged once per provider, context and path per\n"
      " episode.",
      veltrix::record::field("provider", &ProviderDeploySkipped::provider,
                             " The provider id (\"codex\" or \"antigravity\")."),
      veltrix::record::field("context", &ProviderDeploySkipped::context, " The context slug."),
      veltrix::record::field("relative_path", &ProviderDeploySkipped::relative_path,
                             " The skipped source's path relative to its context's folder."),
      veltrix::record::field("artifact_id", &ProviderDeploySkipped::artifact_id, " The artifact the skip is on."),
      veltrix::record::field("reason", &ProviderDeploySkipped::reason, " A short readable reason."));
}

// The legacy memory migration.

// What the migration did with one legacy `CLAUDE.md`. The fixed underlying type lets
// light headers declare it without this one.
enum class MemoryMigrationOutcome : std::uint8_t { Renamed, Dropped, Skipped, Failed };

struct MemoryMigrated {
  std::string path;  // relative to the data folder, "/" between components
  // `{}` is the first enumerator, `Renamed`, so a record whose producer leaves the outcome out
  // reports a success.
  MemoryMigrationOutcome outcome{};
  std::optional<std::string> error;  // why a failed outcome failed
  friend bool operator==(const MemoryMigrated&, const MemoryMigrated&) = default;
};

inline auto memory_migrated_variant() {
  return veltrix::record::variant<MemoryMigrated>(
      "MemoryMigrated",
      " The legacy memory migration handled one `CLAUDE.md` under a `memories` folder:\n"
      " renamed it to `AGENTS.md`, removed a link-only one, left one with an `AGENTS.md`\n"
      " beside it, or failed. One per file and run, at boot, at remount and after a pull.",
      veltrix::record::field("path", &MemoryMigrated::path,
                             " The legacy file's path relative to the data folder, with forward slashes,\n"
                             " or the folder that could not be listed."),
      veltrix::record::field("outcome", &MemoryMigrated::outcome),
      veltrix::record::field("error", &MemoryMigrated::error,
                             " Why a failed outcome failed; null otherwise and in entries logged without it.",
                             veltrix::record::defaulted));
}

// The sync event: one record per action of the sync side, sent on
// "repository-sync-event" and kept in the sync activity log. The alternatives stand
// in the kinds' declaration order, which is the wire's dispatch order.
struct SyncEvent {
  // An alternative's index is its kind's position in the table of sync_event_union(), so the two
  // lists change together. A default-constructed event is not empty: it holds the first
  // alternative, an `OutputRemoved` with an empty `target_id`. The variant needs room for its
  // largest alternative, which is why the bulky records are boxed.
  std::variant<OutputRemoved, Pushed, PushFailed, Pulled, PullFailed, ConflictDetected, ConflictResolved,
               TargetPaused, TargetResumed, GlobalPauseChanged, TargetReconfigured, TargetRepositoryFailed,
               TargetRepositoryRecovered, ProfileRecordKept, MemoryMigrated, InitialSyncCompleted, TargetDeduped,
               DeletePending, DeleteResolved, ContextTargetsKept, TargetAutoPaused, ImportedInvalid,
               DeletedDivergentTarget, PropagatedUpstreamDelete, UndeployedDraft, GlobalTargetChurning,
               TargetAutoAdded, TargetAutoRemoved, TargetReleased, TargetRegistered, TargetUnregistered,
               OriginsDiagnostic, ProviderDivergence, ProviderDivergenceResolved, ProviderCopyAccepted,
               ProviderCopyAdopted, ProviderEclipsed, ProviderEclipsedResolved, ProviderDocChainLarge,
               ProviderDeploySkipped, CycleCompleted>
      value;
  // Two events are equal only when they hold the same alternative with equal members:
  // `TargetPaused{"t1"}` and `TargetResumed{"t1"}` differ although their members match.
  friend bool operator==(const SyncEvent&, const SyncEvent&) = default;
};

// The kind's wire name ("pushed"), without building the event's value.
std::string_view kind_name(const SyncEvent& event);

// The kind's position (0 to 40) for its exact wire name, compared byte for byte; fails
// with the decoder's "unknown variant" text.
std::expected<std::size_t, std::string> kind_from_name(std::string_view name);

// One entry of the sync activity log `sync-log.json`.
struct SyncLogEntryDto {
  std::string at;                      // RFC 3339 UTC, when it was appended
  std::optional<std::string> context;  // the context slug it is filed under; none for no single one
  SyncEvent event;
  friend bool operator==(const SyncLogEntryDto&, const SyncLogEntryDto&) = default;
};

}  // namespace veltrix_lib::ipc::dto::sync_events

namespace veltrix_lib::ipc::dto {
// Ties the event type to its channel at compile time, so code that knows the type can find the
// channel without being told it.
template <>
struct EventChannelOf<sync_events::SyncEvent> {
  static constexpr EventChannel value = EventChannel::sync;
};
}  // namespace veltrix_lib::ipc::dto

namespace veltrix::record {

// The constraint makes this a partial specialisation, chosen for this one type, and it stays a
// template. Its initialiser is therefore instantiated only where the descriptor is used; as a full
// specialisation with `template <>` it would be an ordinary variable that including files have to
// compile and initialise.
template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::sync_events::MemoryMigrationOutcome>
inline const auto record_of<Self> = [] {
  using O = Self;
  // Enumerators and names are paired by hand, so a new enumerator needs a `unit` here. `Skipped`
  // and `Failed` both leave the file where it is; the difference is that a failed one is tried
  // again by the next run.
  return closed_set(
      "MemoryMigrationOutcome", veltrix_lib::ipc::dto::sync_events::kSyncEventsModule,
      doc(" What the legacy memory migration did with one `CLAUDE.md`."), rename_all(snake_case),
      unit("Renamed", O::Renamed, " Renamed to `AGENTS.md`."),
      unit("Dropped", O::Dropped, " Removed: its whole body was the one-line link to `AGENTS.md`."),
      unit("Skipped", O::Skipped, " Left in place: an `AGENTS.md` already existed beside it."),
      unit("Failed", O::Failed,
           " Left in place: it could not be read, renamed, removed or pruned; the next run tries it\n"
           " again."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::sync_events::SyncLogEntryDto>
inline const auto record_of<Self> = [] {
  using E = Self;
  // `context` is worked out once, on append, and stored, so an entry can still be filtered after
  // its target was removed. A member added to the struct without a `field` here would not reach
  // the log.
  return record<E>(
      "SyncLogEntryDto", veltrix_lib::ipc::dto::sync_events::kSyncEventsModule,
      doc(" One sync event as the sync activity log `sync-log.json` keeps it: when it was\n"
          " appended, the context it belongs to and the whole event. The log holds the newest\n"
          " 200 entries and drops older ones on append. The context is derived when the entry\n"
          " is appended, so that the activity panel filters per context without resolving\n"
          " targets or artifacts; an event of no single context, such as\n"
          " `global_pause_changed`, has none."),
      field("at", &E::at, " When the entry was appended (RFC 3339, UTC)."),
      field("context", &E::context,
            " The slug of the context the entry belongs to (\"global\" for the built-in one), or\n"
            " null when it belongs to none."),
      field("event", &E::event, " The sync event."));
}();

// Defined in the files of sync_event_union.hpp from the union's descriptor.
template <>
struct Codec<veltrix_lib::ipc::dto::sync_events::SyncEvent> {
  using Event = veltrix_lib::ipc::dto::sync_events::SyncEvent;
  // These five belong to a full specialisation and are thus ordinary functions: includers compile
  // none of the codec, and each needs exactly one definition among the files that include
  // sync_event_union.hpp.
  static void write(const Event& v, std::string& out);
  static json::Value to_value(const Event& v);
  static Decoded<Event> decode(const Input& in);
  static TypeDesc describe(TypeCollection& c);
  static void debug(const Event& v, std::string& out);
};

}  // namespace veltrix::record

// The codecs of this family's records are compiled once, in sync_events_codecs.cpp.
namespace veltrix::record {
// The codec takes its static functions from `CompiledCodec` by inheritance. The specialisation has
// to be declared before a use that would instantiate the general `Codec` for this type, so it
// stands in the header that defines the type.
template <>
struct Codec<veltrix_lib::ipc::dto::sync_events::MemoryMigrationOutcome>
    : CompiledCodec<veltrix_lib::ipc::dto::sync_events::MemoryMigrationOutcome> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::sync_events::MemoryMigrationOutcome>;
template <>
struct Codec<veltrix_lib::ipc::dto::sync_events::SyncLogEntryDto>
    : CompiledCodec<veltrix_lib::ipc::dto::sync_events::SyncLogEntryDto> {};
// A further record in this header needs the same steps: a descriptor, a `Codec` that derives from
// `CompiledCodec`, and this declaration together with its one instantiation in a source file.
// Without that instantiation the link fails.
extern template struct CompiledCodec<veltrix_lib::ipc::dto::sync_events::SyncLogEntryDto>;
}  // namespace veltrix::record
