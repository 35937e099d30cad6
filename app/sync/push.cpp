// The save-time push of one deployable (`push_file`, declared in app/sync/apply.hpp).
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <variant>

#include "app/data/artifact_ids.hpp"
#include "app/data/context_relative_path.hpp"
#include "app/data/paths.hpp"
#include "app/data/target_layout.hpp"
#include "app/fs/self_writes.hpp"
#include "app/lib/integration.hpp"
#include "app/sync/active_targets.hpp"
#include "app/sync/apply.hpp"
#include "app/sync/clone_check.hpp"
#include "app/sync/copy_failure.hpp"
#include "app/sync/log.hpp"
#include "app/sync/pending_deletes.hpp"
#include "app/sync/profile_migration.hpp"
#include "app/sync/repository_screening.hpp"
#include "app/sync/scan.hpp"
#include "app/sync/snapshot_time.hpp"
#include "app/sync/state_cache.hpp"
#include "app/sync/target.hpp"
#include "core/content_hash.hpp"
#include "platform/beneath.hpp"

namespace veltrix_lib::sync::apply {
namespace {

namespace kinds = ipc::dto::sync_events;
using veltrix::sync::Provider;

// The source's modification time in snapshot form, its status read beneath the data
// root without following a link. Fails with "stat <path>: <text>".
std::expected<struct stat, std::string> source_status(const std::filesystem::path& data_root,
                                                      std::string_view data_relative) {
  const std::filesystem::path path = data_root / std::string(data_relative);
  auto root = veltrix::platform::open_folder(data_root);
  if (!root) return std::unexpected("stat " + path.string() + ": " + system_failure_text(root.error()));
  // The lookup starts from the opened root, not from `path`, which serves only the failure texts.
  auto status = veltrix::platform::stat_beneath(root->get(), data_relative);
  if (!status) return std::unexpected("stat " + path.string() + ": " + system_failure_text(status.error()));
  return *status;
}

// What the push reads of the runtime in one short hold.
struct PushSettings {
  std::filesystem::path targets_path;
  std::filesystem::path state_path;
  std::optional<std::filesystem::path> home;
  // Shared ownership, so the wake can still be notified after the runtime's lock is released.
  std::shared_ptr<lib::PollWake> wake;
};

// Whether the copy may be written into `target`; false skips it without a word.
bool admits(const SyncRuntime& runtime, const ActiveTarget& target, const PushMapping& mapping) {
  const auto view = repository_guard::repository_view(runtime, target.root);
  // A null view means there is no repository to ask, and the remaining checks decide alone.
  if (view && !repository_guard::copy_writable(view.get(), mapping.target_relative)) return false;
  // The global auto-target is exempt: its folder may not exist yet and that alone does not rule
  // the copy out.
  if (target.id != kGlobalAutoTarget && !target::is_folder(target.root)) return false;
  if (target::is_skipped_path(target.root, mapping.target_relative, target.worktree_dirs)) return false;
  if (!agents_md_sibling_present(mapping.context, mapping.relative, target.root, mapping.target_relative)) return false;
  return !is_agents_pointer_copy(mapping.context, mapping.relative, target.root / mapping.target_relative);
}

}  // namespace

// Works in three stages: checks that may end the push early, the writes with their commit under
// the runtime's lock, then the events once it is released. Success does not mean a copy was
// written. A missing notice, an unmapped path, a vanished source, a pause and an empty target list
// all return success, and a failed write or commit is told through the events. An error is
// returned when the lock, the source, the target list, the state or the emission fails.
std::expected<void, std::string> push_file(lib::App& app, ManagedSyncRuntime& runtime,
                                           const std::filesystem::path& data_root,
                                           const veltrix::model::ArtifactId& artifact, std::string_view data_relative) {
  // Comes ahead of every early return, so a push that writes nothing is recorded too, provided the
  // app holds a `PushRecord`.
  if (auto record = app.state<PushRecord>()) record->add(PushedFile{data_root, artifact});
  if (!integration::ownership_notice_seen(app)) return {};
  const std::optional<PushMapping> mapping = map_for_push(Provider::claude, data_relative);
  if (!mapping) return {};
  auto source = scan::read_source(data_root, mapping->context, mapping->relative);
  // Gone since the save: the next pass finds what took its place.
  if (!source && source.error().kind == FailureKind::source_gone) return {};
  if (!source) return std::unexpected(std::move(source.error().text));

  // A draft is not copied anywhere. Its place is queued as a delete approval instead, and the
  // poller is woken to act on the working sets.
  if (commands::is_draft_context_file(data_root, mapping->context, mapping->relative) ==
      commands::DraftAnswer::draft) {
    std::shared_ptr<lib::PollWake> wake;
    {
      // The inner scope releases the lock before `notify` is called, which is why `wake` is copied
      // out here.
      auto held = runtime.lock();
      if (!held) return std::unexpected(std::string(kSyncRuntimePoisoned));
      if (auto place = commands::context_relative_path(artifact)) {
        (*held)->clone.delete_approvals.push_back(
            DeleteApproval{place->context, place->prefix, pending_deletes::approval_now()});
      }
      wake = (*held)->poll_notify;
    }
    wake->notify();
    return {};
  }

  PushSettings settings;
  {
    auto held = runtime.lock();
    if (!held) return std::unexpected(std::string(kSyncRuntimePoisoned));
    if ((*held)->paused_all || (*held)->clone.migration_unfinished) return {};
    // Copied so that the target listing and the guard below run without this hold of the lock.
    settings = {(*held)->targets_path, (*held)->state_path, (*held)->home, (*held)->poll_notify};
  }
  profile_migration::place_target_copies(runtime);

  auto data_status = source_status(data_root, data_relative);
  if (!data_status) return std::unexpected(std::move(data_status.error()));
  const std::string data_mtime = snapshot_time(*data_status);
  const std::string data_hash = veltrix::file_hash_for_sync(*source);
  auto targets = list_active_targets(settings.targets_path, mapping->context, settings.home);
  if (!targets) return std::unexpected(std::move(targets.error()));
  if (targets->empty()) return {};
  // Called before the lock is taken again below, as it is handed the managed runtime itself.
  // Targets whose ids it returns are passed over in the loop.
  const std::set<std::string> blocked = guard_active_targets(app, runtime, *targets, mapping->target_relative);

  // May be null when the app holds no such record, hence the check before `record` and the plain
  // pointer given to the write.
  const auto self_writes = app.state<fs::self_writes::RecentSelfWrites>();
  const ipc::dto::ArtifactIdDto artifact_dto = commands::artifact_id_to_dto(artifact);
  const bool pointer = veltrix::sync::is_context_memory_path(mapping->context, mapping->relative);
  // A context memory path gets the fixed pointer text in place of the source's bytes. `content`
  // only views its text, so `source` must stay alive and unmoved until the last write.
  const std::string_view content = pointer ? kAgentsPointerText : std::string_view(*source);
  const std::string copy_hash = expected_claude_copy_hash(mapping->context, mapping->relative, data_hash);
  std::vector<kinds::SyncEvent> events;
  {
    // Held from reading the previous snapshots to the commit, so no other holder of the lock can
    // come between the two.
    auto held = runtime.lock();
    if (!held) return std::unexpected(std::string(kSyncRuntimePoisoned));
    // The copies' snapshots as the state holds them, read in place.
    std::map<std::string, veltrix::sync::FileSyncSnapshot, std::less<>> previous;
    auto read = storage::read_sync_state_checked(app, settings.state_path, [&](const veltrix::sync::SyncState& state) {
      for (const ActiveTarget& target : *targets) {
        if (const auto* found = state.file_snapshot(mapping->context, target.id, std::nullopt, mapping->relative)) {
          // Copied out of the state, since `found` points into an object lent only to this
          // callback. A target without a snapshot gets no entry and later passes a null `before`.
          previous.insert_or_assign(target.id, *found);
        }
      }
    });
    if (!read) return std::unexpected(std::move(read.error()));
    // Two layers: the outer is empty until a target is admitted, the inner holds the context or
    // the reason it could not be made. It is made at most once, so all the copies share one batch,
    // and a push with no admitted target never makes it.
    std::optional<std::expected<EffectContext, std::string>> effects;
    for (const ActiveTarget& target : *targets) {
      if (blocked.contains(target.id) || !admits(**held, target, *mapping)) continue;
      // Recorded ahead of the write, so the entry is already there when the file changes.
      if (self_writes) self_writes->record(target.root / mapping->target_relative);
      if (!effects) effects = effect_context(app, settings.state_path);
      if (!*effects) {
        // A failed context is not retried: each admitted target gets its own failure event with
        // the same text.
        push_failure_event(events, target.id, artifact_dto, Provider::claude,
                           CopyFailure{FailureKind::policy, effects->error()});
        continue;
      }
      const auto found = previous.find(target.id);
      const veltrix::sync::FileSyncSnapshot* before = found == previous.end() ? nullptr : &found->second;
      TargetWrite request{target.root,       mapping->target_relative, mapping->context,
                          mapping->relative, "claude",                 target.id == kGlobalAutoTarget};
      // The mode bits belong to the source's bytes, so a pointer copy, whose text is not the
      // source's, leaves the field as it was.
      if (!pointer) request.executable = veltrix::sync::executable_bits(data_status->st_mode);
      auto written = write_target_file(**effects, request, content, before, target.id, self_writes.get());
      if (!written) {
        push_failure_event(events, target.id, artifact_dto, Provider::claude, std::move(written.error()));
        // One target's failure does not stop the others. With three targets, one blocked, one
        // failing and one written, `events` holds two entries here.
        continue;
      }
      // The receipt carries the snapshot the state takes when it is folded in.
      (*effects)->batch.set_last_after(snapshot_from_outcome(*written, data_mtime, copy_hash));
      kinds::Pushed pushed{target.id, artifact_dto, std::nullopt};
      pushed.backup = written->backup;
      if (written->backup_of_user_file) pushed.user_file = true;
      events.push_back({std::move(pushed)});
    }
    // Skipped when no target was admitted or the context could not be made, as there is then no
    // batch to commit.
    if (effects && *effects) {
      // The copies are flushed before their receipts are recorded; the state file
      // takes them at the next pass's durable point.
      std::expected<void, std::string> committed = storage::verify_active_clone(app);
      // Commits only if the clone check passed. A failure of either reaches the events through the
      // next line, before they are counted or sent.
      if (committed) committed = storage::commit_through_journal(app, settings.state_path, **effects);
      if (!committed) fail_unrecorded_events(events, committed.error());
    }
  }
  // Has to be worked out before `events` is moved into the emission, and after the commit has had
  // its say on them.
  const bool reached = std::ranges::any_of(
      events, [](const kinds::SyncEvent& event) { return std::holds_alternative<kinds::Pushed>(event.value); });
  auto emitted = log::log_and_emit_all(app, std::move(events));
  // The Codex and Antigravity copies follow in the next cycle.
  if (reached) settings.wake->notify();
  // Checked after the wake, so a failed emission does not hold back the cycle that follows the
  // written copies.
  if (!emitted) return std::unexpected(std::move(emitted.error()));
  return {};
}

}  // namespace veltrix_lib::sync::apply
