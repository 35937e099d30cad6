// Target removal: the target leaves "sync-targets.json", its snapshots leave
// "sync-state.json" (best effort), the runtime forgets it and its active conflicts are
// re-issued without it or resolved. The folder and every copy in it stay.
#include <algorithm>
#include <set>
#include <utility>

#include "app/sync/registry.hpp"
#include "app/sync/registry_checks.hpp"
#include "app/ipc/dto/sync_events.hpp"
#include "app/sync/clone_check.hpp"
#include "app/sync/log.hpp"
#include "app/sync/state.hpp"
#include "app/sync/withdrawal_records.hpp"
#include "app/sync/watch_roots.hpp"
#include "platform/log.hpp"

namespace veltrix_lib::commands::target {
namespace {

namespace kinds = ipc::dto::sync_events;
namespace storage = veltrix_lib::sync::storage;
using ipc::dto::sync::ConflictParticipant;
using ipc::dto::sync::FileDivergenceDto;
using ipc::dto::sync::SyncConflictDto;
using ipc::dto::sync::SyncFileStateDto;
using veltrix_lib::sync::ManagedSyncRuntime;

// Passes the name of a finished stage to the test hook, when one is set. "targets saved" is
// reached inside `unlink_target`, which `remove_target_inner` calls with the runtime lock held;
// "unlinked" comes after that lock is released, with the commit lock still held.
void step(std::string_view name) {
  if (testing::on_removal_step) testing::on_removal_step(name);
}

// Conflict counts as a change on the target's side here, though `still_conflicting` has already
// returned by the time it could matter there.
bool target_changed(FileDivergenceDto divergence) {
  return divergence == FileDivergenceDto::InboundOnly || divergence == FileDivergenceDto::Conflict ||
         divergence == FileDivergenceDto::InboundNew;
}

// The outbound counterpart of `target_changed`. A divergence that neither function names, such as
// Synced, counts as no change on either side.
bool data_changed(FileDivergenceDto divergence) {
  return divergence == FileDivergenceDto::OutboundOnly || divergence == FileDivergenceDto::OutboundNew;
}

// Whether the remaining participants still disagree: one of them conflicts, the
// changed targets carry different contents, or a target and the data folder both changed.
bool still_conflicting(const std::vector<ConflictParticipant>& participants) {
  // Distinct contents among the changed targets. Two InboundOnly participants with hashes a and b
  // leave two entries and so a conflict; if both carry a, one entry is left and they agree. A
  // participant without a hash still sets `targets` but cannot add a differing content.
  std::set<std::string> hashes;
  bool targets = false;
  bool data = false;
  for (const ConflictParticipant& participant : participants) {
    if (participant.divergence == FileDivergenceDto::Conflict) return true;
    if (target_changed(participant.divergence)) {
      targets = true;
      if (participant.hash) hashes.insert(*participant.hash);
    }
    data = data || data_changed(participant.divergence);
  }
  // One InboundOnly beside one OutboundOnly is a conflict even with a single hash, since both
  // sides moved. One InboundOnly alone is not, and an empty list gives false, so a conflict whose
  // last participant left gets resolved.
  return hashes.size() > 1 || (targets && data);
}

// Holds the runtime lock just for this read and gives none when the lock is poisoned. It must be
// called without that lock held, as `prune_conflicts` does between its emissions.
std::optional<std::uint64_t> generation_of(ManagedSyncRuntime& runtime) {
  auto held = runtime.lock();
  if (!held) return std::nullopt;
  return (*held)->config_generation;
}

// A conflict taken out of the runtime's mirror, so that it can be edited and emitted after the
// runtime lock is released.
struct CopiedConflict {
  SyncConflictDto conflict;
  std::uint64_t revision = 0;  // the key's last committed one
};

// Re-issues or resolves each active conflict that `target_id` took part in, under the
// conflict commit lock the caller holds; the commit drops a transition that another
// one overtook. A failed record is passed over.
void prune_conflicts(lib::App& app, ManagedSyncRuntime& runtime,
                     const veltrix_lib::sync::log::ConflictCommitHeld& commit_held, std::string_view target_id,
                     const UnlinkedTarget& unlinked) {
  std::vector<CopiedConflict> copied;
  {
    auto held = runtime.lock();
    if (!held) {
      veltrix::platform::log_warn(kTargetModule, "remove_target: runtime lock poisoned; conflicts of {} not pruned",
                                  target_id);
      return;
    }
    const auto& mirror = (*held)->clone;
    for (const auto& [key, active] : mirror.active_conflicts) {
      // A key without a committed revision counts as 0. The number is read under the same lock as
      // the conflict, so the two belong together when the commit compares them.
      const auto revision = mirror.conflict_revisions.find(key);
      copied.push_back({active.conflict, revision == mirror.conflict_revisions.end() ? 0 : revision->second});
    }
  }
  for (CopiedConflict& entry : copied) {
    SyncConflictDto& conflict = entry.conflict;
    auto& participants = conflict.participants;
    // A conflict the target had no part in is neither re-issued nor resolved, and keeps its
    // revision.
    if (std::ranges::none_of(participants, [&](const auto& p) { return p.target_id == target_id; })) continue;
    // The target must leave both lists: the participants decide below whether the conflict goes
    // on, and `targets` travels with the re-issued event.
    std::erase_if(participants, [&](const auto& p) { return p.target_id == target_id; });
    std::erase_if(conflict.targets, [&](const auto& side) { return side.target_id == target_id; });

    if (still_conflicting(participants)) {
      // Read afresh for each conflict, after `remove_target_inner` has bumped the generation, so
      // the event carries the configuration without the removed target.
      const auto generation = generation_of(runtime);
      if (!generation) {
        veltrix::platform::log_warn(kTargetModule, "remove_target: runtime lock poisoned; bundle {} not re-emitted",
                                    conflict.relative_path);
        continue;
      }
      conflict.target_config_revision = *generation;
      conflict.expected_revision = entry.revision;
      (void)veltrix_lib::sync::log::log_and_emit_locked(app, runtime, commit_held,
                                                        {kinds::ConflictDetected{std::move(conflict), 0}}, true);
      continue;
    }
    // An empty list that outlives the loop, so the choice below can bind a reference without
    // copying the targets. It serves a context that `unlink_target` dropped because its last
    // target went; the resolved event then carries no target states.
    static const std::vector<PersistedTarget> kNone;
    const auto listed = unlinked.targets.by_context.find(conflict.context);
    auto states = resolved_target_states(listed == unlinked.targets.by_context.end() ? kNone : listed->second,
                                         conflict.context, conflict.artifact_id, participants, unlinked.state);
    const auto generation = generation_of(runtime);
    if (!generation) {
      veltrix::platform::log_warn(kTargetModule, "remove_target: runtime lock poisoned; bundle {} not resolved",
                                  conflict.relative_path);
      continue;
    }
    (void)veltrix_lib::sync::log::log_and_emit_locked(
        app, runtime, commit_held,
        {kinds::ConflictResolved{conflict.context, conflict.relative_path, conflict.artifact_id, std::move(states),
                                 false, 0, entry.revision, *generation}},
        true);
  }
}

}  // namespace

// Gives one state for each of `targets`, in their order. What a participant reports wins over the
// saved snapshots, which are consulted just for targets that took no part in the conflict.
// `prune_conflicts` passes the lists from after the removal, so the removed target does not
// appear.
std::vector<ipc::dto::sync::ResolvedTargetStateDto> resolved_target_states(
    const std::vector<PersistedTarget>& targets, std::string_view context, const ipc::dto::ArtifactIdDto& artifact,
    const std::vector<ConflictParticipant>& participants, const veltrix::sync::SyncState& state) {
  std::vector<ipc::dto::sync::ResolvedTargetStateDto> states;
  const auto saved = state.contexts.find(std::string(context));
  for (const PersistedTarget& target : targets) {
    const auto participant =
        std::ranges::find_if(participants, [&](const auto& p) { return p.target_id == target.id; });
    SyncFileStateDto value = SyncFileStateDto::NeverSynced;
    if (participant != participants.end()) {
      // Any divergence other than Synced or Conflict becomes Pending: a participant that is
      // InboundOnly is Pending even when a snapshot of the artifact exists.
      value = participant->divergence == FileDivergenceDto::Synced     ? SyncFileStateDto::Synced
              : participant->divergence == FileDivergenceDto::Conflict ? SyncFileStateDto::Conflict
                                                                       : SyncFileStateDto::Pending;
    } else if (saved != state.contexts.end()) {
      // A target outside the conflict is Synced if its snapshots hold the artifact, and otherwise
      // stays NeverSynced.
      const auto snapshots = saved->second.targets.find(target.id);
      if (snapshots != saved->second.targets.end() &&
          veltrix_lib::sync::state::target_has_artifact_snapshot(snapshots->second, context, artifact)) {
        value = SyncFileStateDto::Synced;
      }
    }
    states.push_back({target.id, value});
  }
  return states;
}

// Changes the files alone; the running state is left to the caller. The removal counts once the
// targets file is saved: errors before that are returned, while later ones are logged, because the
// target is already gone.
std::expected<UnlinkedTarget, std::string> unlink_target(lib::App& app, const std::filesystem::path& targets_file,
                                                         const std::filesystem::path& state_file,
                                                         std::string_view target_id, bool dismiss) {
  auto targets = storage::load_targets(targets_file);
  if (!targets) return std::unexpected(std::move(targets.error()));
  auto found = find_target(*targets, target_id);
  if (!found) return std::unexpected(unknown_target(target_id));
  // Loaded before the targets file is written, so an unreadable state file refuses the removal
  // while nothing has changed yet.
  auto state = storage::load_sync_state_checked(app, state_file);
  if (!state) return std::unexpected(std::move(state.error()));
  // Prunes the copy in memory; it reaches the disk further down, after the targets file is saved.
  state->remove_target(found->context, target_id);

  // Looks for the id again in the blob being updated, which need not equal the one loaded above.
  // If the id is no longer there, the update is refused with the same text as an unknown id.
  auto saved = storage::update_targets(targets_file, [&](SyncTargetsBlob& blob) -> std::expected<void, std::string> {
    for (auto list = blob.by_context.begin(); list != blob.by_context.end(); ++list) {
      if (std::erase_if(list->second, [&](const PersistedTarget& t) { return t.id == target_id; }) == 0) continue;
      // A context without targets keeps no empty entry. The erase invalidates `list`, so the loop
      // has to return here and must not advance.
      if (list->second.empty()) blob.by_context.erase(list);
      return {};
    }
    return std::unexpected(unknown_target(target_id));
  });
  if (!saved) return std::unexpected(std::move(saved.error()));
  step("targets saved");

  if (dismiss) {
    if (auto dismissed = storage::dismiss_candidate(targets_file, found->context, found->target.path); !dismissed) {
      veltrix::platform::log_warn(kTargetModule, "remove_target: failed to record dismissed candidate: {}",
                                  dismissed.error());
    }
  }
  // If this fails, the old snapshots stay on disk, but the state returned below is pruned all the
  // same, and the conflict states are computed from that one.
  if (auto pruned = storage::commit_sync_state_checked(app, state_file, *state); !pruned) {
    veltrix::platform::log_warn(kTargetModule, "remove_target: failed to prune sync state after unlink: {}",
                                pruned.error());
  }
  return UnlinkedTarget{found->context, found->target.path, std::move(*saved), std::move(*state)};
}

// The removal shared by the command, the context removal and the release requests. It takes the
// conflict commit lock first and the runtime lock inside it, in short holds; taking the commit
// lock while holding the runtime lock would reverse that order and could deadlock. The watched
// roots are left to the caller.
std::expected<RemovedTarget, std::string> remove_target_inner(lib::App& app, ManagedSyncRuntime& runtime,
                                                              const std::filesystem::path& targets_file,
                                                              const std::filesystem::path& state_file,
                                                              std::string_view target_id, bool dismiss) {
  // A shared handle, so the lock can be waited for after the runtime that lent it is unlocked.
  veltrix_lib::sync::SharedLock commit_lock;
  {
    auto held = runtime.lock();
    if (!held) return std::unexpected(std::string(veltrix_lib::sync::kSyncRuntimePoisoned));
    commit_lock = (*held)->conflict_commit_lock;
  }  // released before waiting for the commit lock
  auto commit_held = commit_lock->lock();
  if (!commit_held) return std::unexpected(std::string(veltrix_lib::sync::kConflictCommitLockPoisoned));

  std::expected<UnlinkedTarget, std::string> unlinked;
  {
    // The file change and the generation bump share one hold, so nobody who takes the runtime lock
    // sees the new target list with the old generation. A failed unlink returns before the bump.
    auto held = runtime.lock();
    if (!held) return std::unexpected(std::string(veltrix_lib::sync::kSyncRuntimePoisoned));
    unlinked = unlink_target(app, targets_file, state_file, target_id, dismiss);
    if (!unlinked) return std::unexpected(std::move(unlinked.error()));
    (*held)->bump_config_generation();
  }
  step("unlinked");
  // Runs after the block above has released the runtime lock, because it is given the runtime
  // itself and not the held state.
  veltrix_lib::sync::SyncRuntime::purge_target(runtime, target_id);
  // The lock is held just while the records are purged. If it is poisoned, this step is passed
  // over and the removal still succeeds.
  if (auto held = runtime.lock()) veltrix_lib::sync::withdrawal_records(app)->purge_target(target_id);
  // Needs the list and state from after the unlink, and must come before the moves below empty
  // parts of `unlinked`.
  prune_conflicts(app, runtime, *commit_held, target_id, *unlinked);
  return RemovedTarget{std::move(unlinked->context), std::move(unlinked->path)};
}

// Removes the context's targets one by one and dismisses each folder. The first real failure ends
// the loop: with three targets and a failure at the second, the first stays removed and the third
// is not tried. A context without targets succeeds.
std::expected<void, std::string> remove_context_targets(lib::App& app, ManagedSyncRuntime& runtime,
                                                        const std::filesystem::path& targets_file,
                                                        const std::filesystem::path& state_file,
                                                        std::string_view context) {
  auto targets = storage::load_targets(targets_file);
  if (!targets) return std::unexpected(std::move(targets.error()));
  // The ids are copied first because each removal loads and rewrites the targets file itself.
  std::vector<std::string> ids;
  if (const auto list = targets->by_context.find(std::string(context)); list != targets->by_context.end()) {
    for (const PersistedTarget& target : list->second) ids.push_back(target.id);
  }
  for (const std::string& id : ids) {
    auto removed = remove_target_inner(app, runtime, targets_file, state_file, id, true);
    // A target that vanished after the list was read is already in the wanted state, so its
    // refusal is passed over. The match depends on the wording of `unknown_target`; changing that
    // text would turn this case into a failure.
    if (!removed && removed.error().find("unknown target id") == std::string::npos) {
      return std::unexpected(std::move(removed.error()));
    }
  }
  return {};
}

std::expected<std::monostate, std::string> remove_target(repository_access::RepositoryGuard, lib::App& app,
                                                         SyncRuntime runtime, Workspace workspace,
                                                         std::string target_id,
                                                         std::optional<std::string> data_folder_path) {
  // Refused before any lock is taken or file is read.
  if (target_id == kGlobalAutoTargetId) return std::unexpected(std::string(kGlobalReadOnly));
  auto handles = runtime_handles(*runtime);
  if (!handles) return std::unexpected(std::move(handles.error()));
  auto data_root = resolve_data_root(data_folder_path, *workspace);
  if (!data_root) return std::unexpected(std::move(data_root.error()));
  {
    // The outermost lock: the commit lock and the runtime lock are taken inside it by
    // `remove_target_inner`. It also spans the folder check below, so the answer and the removal
    // fall under one hold.
    auto lifecycle = handles->context_lifecycle_lock->lock();
    if (!lifecycle) return std::unexpected(std::string(veltrix_lib::sync::kContextLifecycleLockPoisoned));
    auto targets = storage::load_targets(handles->targets_file);
    if (!targets) return std::unexpected(std::move(targets.error()));
    auto found = find_target(*targets, target_id);
    if (!found) return std::unexpected(unknown_target(target_id));
    // The folder is recorded as dismissed just when its context still exists in the data folder; a
    // target left over from a missing context is removed without that record.
    const bool dismiss = context_folder_exists(*data_root, found->context);
    auto removed =
        remove_target_inner(app, *runtime, handles->targets_file, handles->state_file, target_id, dismiss);
    if (!removed) return std::unexpected(std::move(removed.error()));
  }
  // Runs after the lifecycle lock is released, and only when the removal succeeded.
  watcher::notify::refresh_watch_roots(app);
  return std::monostate{};
}

}  // namespace veltrix_lib::commands::target
