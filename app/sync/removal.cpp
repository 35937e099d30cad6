/*
 * Removes synced copies from target folders when their source is gone, and keeps the snapshots and
 * events in step with what happened on disk. `sync_delete` decides about one copy;
 * `sync_delete_at` first looks up the repository state of the target's folder. Both change just
 * the state and event list they are given, so the caller has to commit and emit them.
 * `delete_asset_from_targets` does this for one skill asset across the active targets, with one
 * load and one commit under the runtime lock.
 */
#include "app/sync/removal.hpp"

#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <variant>

#include "app/data/artifact_ids.hpp"
#include "app/data/paths.hpp"
#include "app/data/skill_assets.hpp"
#include "app/data/target_layout.hpp"
#include "app/lib/integration.hpp"
#include "app/sync/active_targets.hpp"
#include "app/sync/apply.hpp"
#include "app/sync/clone_check.hpp"
#include "app/sync/copy_failure.hpp"
#include "app/sync/log.hpp"
#include "app/sync/pending_deletes.hpp"
#include "app/sync/profile_migration.hpp"
#include "app/sync/repository_screening.hpp"
#include "app/sync/runtime.hpp"
#include "app/sync/scan.hpp"
#include "app/sync/target.hpp"
#include "core/sync/sync_state.hpp"
#include "platform/log.hpp"

namespace veltrix_lib::sync::apply {
namespace {

namespace kinds = ipc::dto::sync_events;
using veltrix::sync::Provider;
using veltrix::sync::SyncState;

constexpr std::string_view kLogTarget = "veltrix_lib::sync::apply";

// The snapshot's provider key: none for the native layout.
std::optional<std::string_view> snapshot_key(const std::optional<std::string>& name) {
  // The view points into `name`, so the caller must keep that string alive as long as it uses the
  // key; `sync_delete` holds both as locals.
  if (!name) return std::nullopt;
  return std::string_view(*name);
}

// Whether the repository lets the removal go on; none: yes, else the answer.
std::optional<SyncDeleteResult> judge_repository(const repository_guard::RepositoryState* repository,
                                                 const std::filesystem::path& target_relative, bool& in_skill_folder) {
  // No repository state means nothing to judge, and the removal goes on.
  if (repository == nullptr) return std::nullopt;
  // When the repository could not be examined, the copy stays and so does its snapshot, which
  // leaves a later call free to try again.
  if (std::holds_alternative<repository_guard::Failed>(*repository)) return SyncDeleteResult::Blocked;
  const auto* guarded = std::get_if<repository_guard::Guarded>(repository);
  if (guarded == nullptr) return std::nullopt;
  const repository_guard::RepositoryView& view = *guarded->view;
  // The path set belongs to the index as it was when the view was made. If the index has changed
  // since, its answer cannot be relied on, so the removal is blocked.
  if (!repository_guard::index_unchanged(view)) return SyncDeleteResult::Blocked;
  switch (repository_guard::path_set_contains(view, target_relative)) {
    case repository_guard::PathSetAnswer::tracked:
      // A tracked file belongs to the repository: it stays on disk, and `sync_delete` drops its
      // snapshot.
      return SyncDeleteResult::Published;
    case repository_guard::PathSetAnswer::in_tracked_skill_folder:
      // The removal may go on, but the caller must know the folder is tracked in case the copy
      // turns out to be changed.
      in_skill_folder = true;
      return std::nullopt;
    case repository_guard::PathSetAnswer::not_tracked:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

// Removes one copy if a snapshot shows that the sync wrote it and the file still matches. The
// checks run from cheap to costly and end before the disk is changed. A dropped snapshot means the
// sync gives up its claim on the file; a kept one lets a later call try again, as after Blocked or
// Failed.
SyncDeleteResult sync_delete(lib::App& app, const std::filesystem::path& state_path, const DeleteTarget& target,
                             std::string_view context, Provider provider, std::string_view relative,
                             const ipc::dto::ArtifactIdDto& artifact, SyncState& state,
                             std::vector<kinds::SyncEvent>& events, EffectContext* pass_effects) {
  const std::optional<std::string> name = provider_name(provider);
  const auto key = snapshot_key(name);
  const auto place = commands::target_path_of_context_file(provider, context, relative);
  // The provider has no place for this file, so no copy can be located and just the record goes.
  if (!place) {
    state.remove_file_snapshot(context, target.target_id, key, relative);
    return SyncDeleteResult::Untouched;
  }
  const veltrix::sync::FileSyncSnapshot* recorded = state.file_snapshot(context, target.target_id, key, relative);
  // Without a snapshot nothing shows that the file came from the sync, so it is left alone.
  if (recorded == nullptr) return SyncDeleteResult::Untouched;
  if (target::is_skipped_path(target.root, *place, target.worktree_dirs)) {
    veltrix::platform::log_warn(kLogTarget, "sync delete: refusing to remove {} inside a nested git repo under {}",
                                relative, target.root.string());
    // Dropping the record means later calls stop at the missing snapshot and do not repeat the
    // warning.
    state.remove_file_snapshot(context, target.target_id, key, relative);
    return SyncDeleteResult::Untouched;
  }
  bool in_skill_folder = false;
  if (auto judged = judge_repository(target.repository, *place, in_skill_folder)) {
    // Of the two verdicts that end the call here, Published drops the record and Blocked keeps it.
    if (*judged == SyncDeleteResult::Published) state.remove_file_snapshot(context, target.target_id, key, relative);
    return *judged;
  }

  // Filled just when the caller passes no context of its own, and after the checks above, so a
  // call that ends early does not build one. It must live to the end of the function, since
  // `effects` refers to it.
  std::optional<EffectContext> own;
  if (pass_effects == nullptr) {
    auto made = effect_context(app, state_path);
    if (!made) {
      push_failure_event(events, target.target_id, artifact, provider,
                         CopyFailure{FailureKind::policy, std::move(made.error())});
      return SyncDeleteResult::Failed;
    }
    own.emplace(std::move(*made));
  }
  EffectContext& effects = pass_effects != nullptr ? *pass_effects : *own;
  // A copy, because `recorded` points into `state` and would dangle once the snapshot is removed.
  const veltrix::sync::FileSyncSnapshot previous = *recorded;
  const TargetWrite request{target.root, *place, context, relative, veltrix::sync::provider_id(provider),
                            target.target_id == kGlobalAutoTarget};
  veltrix::sync::SnapshotText::Spelling room;
  auto removed = remove_target_file(effects, request, &previous, previous.target_hash.view(room), target.target_id);
  // The snapshot stays, so the copy is still known to the sync after a failure.
  if (!removed) {
    push_failure_event(events, target.target_id, artifact, provider, std::move(removed.error()));
    return SyncDeleteResult::Failed;
  }
  switch (*removed) {
    // A copy that cannot be read cannot be compared with its snapshot. It is kept with its record,
    // and no event is raised.
    case CopyRemoval::unreadable:
      return SyncDeleteResult::Blocked;
    case CopyRemoval::changed:
      // In a published skill folder the copy is a leftover the guard keeps reporting.
      if (in_skill_folder) return SyncDeleteResult::Changed;
      // The edited copy stays on disk, but its record goes. The next call finds no snapshot and
      // returns Untouched, so the kept copy is reported once and not on each pass.
      state.remove_file_snapshot(context, target.target_id, key, relative);
      events.push_back({kinds::PushFailed{std::string(target.target_id), artifact, std::string(kChangedCopyKept), false,
                                          name}});
      return SyncDeleteResult::Changed;
    case CopyRemoval::removed:
      break;
  }
  // Dropped only after the file is gone; the other way round, a failed removal would leave a copy
  // without a record.
  state.remove_file_snapshot(context, target.target_id, key, relative);
  events.push_back({kinds::OutputRemoved{std::string(target.target_id), artifact, name}});
  return SyncDeleteResult::Removed;
}

SyncDeleteResult sync_delete_at(lib::App& app, const SyncRuntime& runtime, const std::filesystem::path& root,
                                std::string_view target_id, const std::vector<std::string>& worktree_dirs,
                                std::string_view context, Provider provider, std::string_view relative,
                                const ipc::dto::ArtifactIdDto& artifact, SyncState& state,
                                std::vector<kinds::SyncEvent>& events, EffectContext* effects) {
  // Must outlive the call below, since `DeleteTarget` keeps a pointer into it. When no state is
  // found, the pointer is null and `judge_repository` lets the removal go on.
  const std::optional<repository_guard::RepositoryState> repository = repository_guard::repository_state_of(runtime, root);
  const DeleteTarget target{root, target_id, worktree_dirs, repository ? &*repository : nullptr};
  return sync_delete(app, runtime.state_path, target, context, provider, relative, artifact, state, events, effects);
}

// Success does not mean that a copy was removed: an unseen notice, an asset without a mapping, a
// paused sync, an unfinished migration and an empty target list all end here without an error. Of
// these, the last three come after the approval is recorded.
std::expected<void, std::string> delete_asset_from_targets(lib::App& app,
                                                           ManagedSyncRuntime& runtime,
                                                           const std::filesystem::path& data_root,
                                                           const veltrix::model::ArtifactId& skill,
                                                           std::string_view asset) {
  if (!integration::ownership_notice_seen(app)) return {};
  const std::optional<std::string> key = commands::skill_assets::skill_asset_path(skill, asset);
  if (!key) return {};
  const std::optional<PushMapping> mapping = map_for_push(Provider::claude, *key);
  if (!mapping) return {};

  // The approval comes first, so the next cycle retires the other layouts' copies
  // even while sync is paused; a poisoned lock skips only this step.
  std::shared_ptr<lib::PollWake> wake;
  if (auto held = runtime.lock()) {
    (*held)->clone.delete_approvals.push_back(
        DeleteApproval{mapping->context, mapping->relative, pending_deletes::approval_now()});
    wake = (*held)->poll_notify;
  }
  // Woken after the lock is released, so the poller does not wake just to wait for it.
  if (wake) wake->notify();

  std::filesystem::path targets_path;
  std::filesystem::path state_path;
  std::optional<std::filesystem::path> home;
  {
    // Unlike the approval step, a poisoned lock is an error here. The paths are copied so that the
    // target list and the repository checks can be done without the lock.
    auto held = runtime.lock();
    if (!held) return std::unexpected(std::string(kSyncRuntimePoisoned));
    if ((*held)->paused_all || (*held)->clone.migration_unfinished) return {};
    targets_path = (*held)->targets_path;
    state_path = (*held)->state_path;
    home = (*held)->home;
  }
  profile_migration::place_target_copies(runtime);
  auto targets = list_active_targets(targets_path, mapping->context, home);
  if (!targets) return std::unexpected(std::move(targets.error()));
  if (targets->empty()) return {};
  // Ids of the targets that the guard excludes from the deletion; they are passed over in the loop
  // below.
  const std::set<std::string> skipped = guard_active_targets(app, runtime, *targets, mapping->target_relative);

  const ipc::dto::ArtifactIdDto artifact = commands::artifact_id_to_dto(skill);
  // Collected under the lock and emitted after it is released.
  std::vector<kinds::SyncEvent> events;
  {
    // Held from the load to the commit of the state, so no other holder of the lock can change the
    // state file in between and have its change overwritten.
    auto held = runtime.lock();
    if (!held) return std::unexpected(std::string(kSyncRuntimePoisoned));
    auto state = storage::load_sync_state_checked(app, state_path);
    if (!state) {
      // Without a readable state nothing can be matched to a snapshot, so no file is touched and a
      // failure is reported for each active target.
      for (const ActiveTarget& target : *targets) {
        push_failure_event(events, target.id, artifact, Provider::claude, CopyFailure{FailureKind::system, state.error()});
      }
    } else {
      for (const ActiveTarget& target : *targets) {
        if (skipped.contains(target.id)) continue;
        // Asked again before each target, so a source that stops being acceptable midway ends the
        // deletion for the targets still to come, each with its own failure event.
        if (auto may = scan::inspect_source(data_root, mapping->context, mapping->relative); !may) {
          push_failure_event(events, target.id, artifact, Provider::claude, std::move(may.error()));
          continue;
        }
        (void)sync_delete_at(app, **held, target.root, target.id, target.worktree_dirs, mapping->context,
                             Provider::claude, mapping->relative, artifact, *state, events);
      }
      // One commit for all targets. By now the copies may be gone, so if the snapshots cannot be
      // saved, the collected events are turned over with the error before they are emitted.
      if (auto committed = storage::commit_sync_state_checked(app, state_path, *state); !committed) {
        fail_unrecorded_events(events, committed.error());
      }
    }
  }
  return log::log_and_emit_all(app, std::move(events));
}

}  // namespace veltrix_lib::sync::apply
