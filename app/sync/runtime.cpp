/*
 * Sets up the sync runtime, resets its per-clone part and tracks which targets had their first
 * report. The non-static members take no lock and leave that to the caller; the static helpers
 * given the managed runtime lock it themselves.
 */
#include "app/sync/runtime.hpp"

#include <limits>
#include <utility>

#include "app/ipc/dto/sync_events.hpp"
#include "app/sync/clone_check.hpp"
#include "app/sync/log.hpp"
#include "app/sync/state_file.hpp"
#include "app/sync/target_runs.hpp"

namespace veltrix_lib::sync {

SyncRuntime SyncRuntime::create(std::optional<std::filesystem::path> home, std::filesystem::path targets_path,
                                std::filesystem::path state_path, std::filesystem::path log_path) {
  SyncRuntime runtime;
  runtime.home = std::move(home);
  runtime.targets_path = std::move(targets_path);
  runtime.state_path = std::move(state_path);
  runtime.log_path = std::move(log_path);
  // Unlike the wake-up signal and the shared locks, `runs` has no default in the struct, so it is
  // null until set here; `quiet` stays null.
  runtime.runs = std::make_shared<target_runs::TargetRuns>();
  return runtime;
}

std::expected<void, std::string> SyncRuntime::rebuild_for_clone() {
  // Tested before anything changes: wrapping to 0 would let work from an old generation match a
  // later one.
  if (config_generation == std::numeric_limits<std::uint64_t>::max()) {
    return std::unexpected(std::string("Sync configuration generation is exhausted"));
  }
  // This also forgets the reported targets, so each can report its first pass again.
  clone = CloneWorkingSets{};
  ++config_generation;
  return {};
}

void SyncRuntime::bump_config_generation() {
  if (config_generation != std::numeric_limits<std::uint64_t>::max()) ++config_generation;
}

std::expected<veltrix::sync::SyncState, std::string> SyncRuntime::load_state(lib::App& app,
                                                                             ManagedSyncRuntime& runtime) {
  auto held = runtime.lock();
  if (!held) return std::unexpected(std::string(kSyncRuntimePoisoned));
  return storage::load_sync_state_checked(app, (*held)->state_path);
}

bool SyncRuntime::note_first_report(ManagedSyncRuntime& runtime, std::string_view target_id) {
  auto held = runtime.lock();
  // Insertion and test are one step under the lock, so of two concurrent callers only one gets
  // true.
  return held && (*held)->clone.reported_targets.emplace(target_id).second;
}

bool SyncRuntime::log_once_per_target(lib::App& app, ManagedSyncRuntime& runtime, std::string_view target_id) {
  if (!note_first_report(runtime, target_id)) return false;  // the choke point takes the lock itself
  (void)log::log_and_emit(app, {ipc::dto::sync_events::InitialSyncCompleted{std::string(target_id)}});
  // The note outlasts a failed send, so later calls do not retry it.
  return true;
}

void SyncRuntime::purge_target(ManagedSyncRuntime& runtime, std::string_view target_id) {
  auto held = runtime.lock();
  if (!held) return;
  (*held)->clone.purge_target(target_id);
}

}  // namespace veltrix_lib::sync
