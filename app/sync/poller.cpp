/*
 * Drives the sync poller: an endless coroutine runs one blocking cycle at a time, then sleeps
 * until the period ends or a wake-up comes. A cycle first goes through a row of gates (admission,
 * ownership notice, pause, profile migration, mounted root), and one that does not open ends it
 * early. It then sorts the configured targets into work and missing roots, prunes the saved state,
 * runs the passes context by context, and ends with watch roots, missing roots and the repository
 * guard. The runtime lock is taken for short steps, while a single repository lease covers the
 * whole cycle.
 */
#include "app/sync/poller.hpp"

#include <algorithm>
#include <map>
#include <string>
#include <system_error>
#include <utility>

#include "app/data/publication_writes.hpp"
#include "app/data/workspace_state.hpp"
#include "app/fs/self_writes.hpp"
#include "app/git/runner.hpp"
#include "app/ipc/dto/sync_events.hpp"
#include "app/lib/integration.hpp"
#include "app/lib/runtime.hpp"
#include "app/repository/access.hpp"
#include "app/sync/active_targets.hpp"
#include "app/sync/apply.hpp"
#include "app/sync/clone_check.hpp"
#include "app/sync/context_passes.hpp"
#include "app/sync/free_memory.hpp"
#include "app/sync/log.hpp"
#include "app/sync/missing_roots.hpp"
#include "app/sync/outcomes.hpp"
#include "app/sync/pending_deletes.hpp"
#include "app/lib/poll_wait.hpp"
#include "app/sync/profile_migration.hpp"
#include "app/sync/quiet_cycle.hpp"
#include "app/sync/release.hpp"
#include "app/sync/storage.hpp"
#include "app/sync/target.hpp"
#include "app/sync/target_dedup.hpp"
#include "app/sync/target_repository_guard.hpp"
#include "app/sync/target_requests.hpp"
#include "app/sync/target_runs.hpp"
#include "app/sync/workflow_types.hpp"
#include "app/sync/watch_roots.hpp"
#include "core/sync/sync_state.hpp"
#include "platform/log.hpp"

namespace veltrix_lib::sync::polling {
namespace {

using missing_roots::MissingRoot;

// The error_code overload does not throw for a failed lookup: a path that cannot be examined gives
// false, so sort_targets files such a target under the missing roots.
bool is_directory(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

void cycle_completed(lib::App& app) {
  (void)log::log_and_emit(app, {ipc::dto::sync_events::CycleCompleted{}});
}

std::shared_ptr<PollerSeams> seams(lib::App& app) { return app.state<PollerSeams>(); }

// The targets that get passes, and the configured ones whose folder is not a directory
// (paused or not); the global auto-target is neither tested nor collected.
void sort_targets(const SyncTargetsBlob& targets, const std::optional<std::filesystem::path>& home, WorkMap& work,
                  std::vector<MissingRoot>& missing) {
  // Added before the configured targets, so it heads the "global" list and any configured target
  // of that context follows it in the same list.
  if (home) work["global"].push_back(PollTarget{std::string(apply::kGlobalAutoTarget), *home, {}, std::nullopt});
  for (const auto& [context, list] : targets.by_context) {
    for (const PersistedTarget& target : list) {
      if (!is_directory(target.path)) {
        missing.push_back(MissingRoot{context, target, 0});
      } else if (!target.paused) {
        // The context's entry is created here, so a context whose targets are all paused or
        // missing gets no entry in the work map.
        work[context].push_back(PollTarget{target.id, target.path, target.worktree_dirs, target.added_at});
      }
    }
  }
}

// The native-layout folders of the targets that do not exist yet: the watcher skips a
// missing root, so one the passes create is watched only after a refresh.
std::vector<std::filesystem::path> unwatched_roots(const WorkMap& work) {
  std::vector<std::filesystem::path> missing;
  for (const auto& [context, list] : work) {
    for (const PollTarget& target : list) {
      std::filesystem::path root = target.path / ".claude";
      std::error_code error;
      if (!std::filesystem::is_directory(root, error)) missing.push_back(std::move(root));
    }
  }
  return missing;
}

// Unlike the work map, this list keeps paused targets, with their flag, and those whose folder is
// gone.
std::vector<repository_guard::PolledTarget> configured_targets(const SyncTargetsBlob& targets) {
  std::vector<repository_guard::PolledTarget> all;
  for (const auto& [context, list] : targets.by_context) {
    for (const PersistedTarget& target : list) all.push_back({target.id, context, target.path, target.paused});
  }
  return all;
}

}  // namespace

// Copies the settings out under the lock, so the cycle can go on without holding it. Gives none
// when no runtime is registered or its lock cannot be had, and the cycle then ends.
std::optional<PollerSettings> runtime_snapshot(lib::App& app) {
  auto runtime = app.state<ManagedSyncRuntime>();
  if (!runtime) return std::nullopt;
  auto held = runtime->lock();
  if (!held) return std::nullopt;
  const SyncRuntime& r = **held;
  return PollerSettings{r.targets_path, r.home, r.paused_all, r.clone.migration_unfinished};
}

// Holds the runtime lock from the first read to the commit, so no other holder of that lock can
// change the state between the comparison and the write.
void prune_unconfigured(lib::App& app, ManagedSyncRuntime& runtime) {
  auto held = runtime.lock();
  if (!held) return;
  auto targets = storage::load_targets((*held)->targets_path);
  if (!targets) return;
  // Only the contexts and target ids decide; the state is copied only when one goes.
  bool unconfigured = false;
  auto read = storage::read_sync_state_checked(app, (*held)->state_path, [&](const veltrix::sync::SyncState& state) {
    // A skeleton with the same contexts and target ids but empty file records. With targets a and
    // b in the state and only a configured, the trial run on the skeleton drops b and answers
    // true, without one snapshot being copied.
    veltrix::sync::SyncState ids = veltrix::sync::SyncState::empty();
    for (const auto& [context, kept] : state.contexts) {
      auto& listed = ids.contexts[context];
      for (const auto& [target_id, files] : kept.targets) listed.targets[target_id];
    }
    unconfigured = retain_configured_targets(ids, *targets);
  });
  if (!read || !unconfigured) return;
  auto state = storage::load_sync_state_checked(app, (*held)->state_path);
  if (!state) return;
  // Repeated on the full copy, since the first run changed only the skeleton; nothing is committed
  // when it removes nothing.
  if (!retain_configured_targets(*state, *targets)) return;
  if (auto committed = storage::commit_sync_state_checked(app, (*held)->state_path, *state); !committed) {
    veltrix::platform::log_warn(kLogTarget, "sync: could not prune comparisons of unconfigured targets: {}",
                                committed.error());
  }
}

namespace {

// `pass_context`; false when the context's passes were skipped. `free_first` hands free
// memory back before the passes: the trim walks the whole heap, so a cycle does it before
// its first passing context only, not once per context.
bool pass_context_unless_quiet(lib::App& app, ManagedSyncRuntime& runtime, const std::filesystem::path& data_root,
                               std::string_view context, const std::vector<PollTarget>& targets,
                               fs::self_writes::RecentSelfWrites& self_writes,
                               const repository_access::RepositoryLease& lease, bool free_first) {
  std::vector<apply::ActiveTarget> active;
  active.reserve(targets.size());
  for (const PollTarget& target : targets) active.push_back({target.id, target.path, target.worktree_dirs});
  // A target whose own run is in flight is that run's; the cycle it wakes looks again.
  auto runs = target_runs::runs_of(runtime);
  if (!runs) return false;
  // Must come before the empty test, as it can take targets out of the list. The claim is a named
  // local so that it lasts until quiet_cycle::finish has returned.
  const target_runs::TargetRuns::PassClaim claim = (*runs)->claim_for_passes(active);
  if (active.empty()) return false;
  PassCounters* counters = nullptr;
  if (auto placed = seams(app)) counters = placed->counters;
  quiet_cycle::Begun begun = quiet_cycle::begin(app, runtime, data_root, context, active);
  if (begun.skip) return false;
  // What a run on another thread left free goes back before this pass takes its own.
  if (free_first) return_free_memory();
  passes::run_context_passes(app, runtime, data_root, context, active, self_writes, lease, counters);
  quiet_cycle::finish(app, runtime, data_root, context, active, std::move(begun));
  return true;
}

}  // namespace

void pass_context(lib::App& app, ManagedSyncRuntime& runtime, const std::filesystem::path& data_root, std::string_view context,
                  const std::vector<PollTarget>& targets, fs::self_writes::RecentSelfWrites& self_writes,
                  const repository_access::RepositoryLease& lease) {
  (void)pass_context_unless_quiet(app, runtime, data_root, context, targets, self_writes, lease, true);
}

void run_cycle(lib::App& app) {
  auto admitted = repository_access::admit_background(app);
  if (!admitted) return;
  // Kept until the cycle returns; the passes and the missing-root step borrow this lease instead
  // of asking for their own.
  const repository_access::RepositoryLease lease = std::move(*admitted);
  if (auto placed = seams(app); placed && placed->cycle_admitted) placed->cycle_admitted();

  // Stands ahead of the pause test, so release requests are handled even while syncing is paused
  // globally.
  release::process_release_requests(app);
  if (integration::corvane_integration_enabled(app)) {
    target_requests::process_target_requests(app);
    workflow_types::publish_workflow_types(app);
  }
  // Ends the cycle before any target is looked at but still reports it completed; the early
  // returns below report nothing.
  if (!integration::ownership_notice_seen(app)) {
    cycle_completed(app);
    return;
  }

  const std::optional<PollerSettings> settings = runtime_snapshot(app);
  if (!settings || settings->global_paused) return;
  if (settings->profile_migration_pending && !profile_migration::migrate_profile_copies(app)) return;
  const std::optional<std::filesystem::path> data_root = commands::mounted_workspace_root(app);
  if (!data_root) return;
  auto targets = storage::load_targets(settings->targets_path);
  if (!targets) return;
  target::refresh_target_git_kinds(settings->targets_path, *targets);

  WorkMap work;
  std::vector<MissingRoot> missing;
  sort_targets(*targets, settings->home, work, missing);

  auto runtime = app.state<ManagedSyncRuntime>();
  auto self_writes = app.state<fs::self_writes::RecentSelfWrites>();
  if (!runtime || !self_writes) return;
  target_dedup::dedup_targets(app, *runtime, work);
  // A pull or a revert batch wakes the poller once its write is done.
  if (pr::write_in_flight(app)) return;

  prune_unconfigured(app, *runtime);
  profile_migration::place_target_copies(*runtime);
  // Taken before the passes, so that the test after them can tell which roots appeared meanwhile.
  const std::vector<std::filesystem::path> unwatched = unwatched_roots(work);
  quiet_cycle::start_cycle(*runtime);
  bool passed = false;
  for (const auto& [context, list] : work) {
    if (!list.empty()) {
      // The call stands left of the "or" so that it runs for each context; the other way round,
      // the first pass would short-circuit the rest. If the first context is quiet and the next
      // two pass, free_first is true, true, then false.
      passed = pass_context_unless_quiet(app, *runtime, *data_root, context, list, *self_writes, lease, !passed) ||
               passed;
    }
  }
  if (std::ranges::any_of(unwatched, [](const std::filesystem::path& root) { return is_directory(root.string()); })) {
    watcher::notify::refresh_watch_roots(app);
  }
  missing_roots::process_missing_roots(app, *runtime, lease, std::move(missing));
  repository_guard::guard_target_repository(app, *runtime, git::GitRunner(), configured_targets(*targets));
  cycle_completed(app);
  // A full pass frees what it planned with: the process stays small until the next cycle.
  if (passed) return_free_memory();
}

namespace {

// Whether a deletion waits for its second sighting.
bool deletion_waiting(lib::App& app) {
  // Without a runtime or its lock the answer is false, and the poller keeps its normal period.
  auto runtime = app.state<ManagedSyncRuntime>();
  if (!runtime) return false;
  auto held = runtime->lock();
  if (!held) return false;
  return std::ranges::any_of((*held)->clone.withdrawal_debounce, [](const auto& seen) {
    return seen.second < pending_deletes::kCleanDeleteDebounceCycles;
  });
}

}  // namespace

// The wake-up is held by value, so the coroutine keeps it alive across suspensions; app is only a
// reference and must outlive the loop.
asio::awaitable<void> sync_poller(lib::App& app, std::shared_ptr<lib::PollWake> wake) {
  for (;;) {
    auto cycle = [&app] { run_cycle(app); };
    auto ran = co_await lib::spawn_blocking(app.runtime(), std::move(cycle));
    // A failed cycle is logged and the loop goes on to its usual wait, so one failure does not end
    // polling.
    if (!ran) veltrix::platform::log_warn(kLogTarget, "a sync cycle failed: {}", ran.error().message);
    const auto placed = seams(app);
    const std::chrono::milliseconds period = placed ? placed->period : kPollPeriod;
    // The recheck can only shorten the wait: a placed period already below kDeleteRecheck stays as
    // it is.
    co_await lib::wait_for_tick_or_wake(wake, deletion_waiting(app) ? std::min(period, kDeleteRecheck) : period);
  }
}

}  // namespace veltrix_lib::sync::polling
