#pragma once
// The sync runtime: where the sync files of the profile lie (the folder of
// `sync-targets.json` is the profile folder), the poller's wake-up signal and start
// flag, the shared locks and the pause-all switch, all kept while the process runs, and
// the working sets of the mounted clone, which every activation empties. The targets
// and the sync state live in their files. Application-managed behind one mutex ("sync
// runtime lock poisoned").
//
// Lock order: the context lifecycle lock, the conflict commit lock, the runtime mutex,
// then the mounted-clone and store locks inside it; the runtime mutex is never held with
// the workspace mutex (the whole order: app/lib/concurrency.hpp). The shared locks are
// cloned out under the runtime mutex and taken after its release.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/lib/app.hpp"
#include "app/lib/poll_wait.hpp"
#include "app/sync/managed_runtime.hpp"
#include "app/sync/working_sets.hpp"
#include "platform/guarded.hpp"

namespace veltrix::sync {
struct SyncState;  // core/sync/sync_state.hpp
}

namespace veltrix_lib::sync::quiet_cycle {
struct Memory;  // app/sync/quiet_cycle.cpp
}
namespace veltrix_lib::sync::target_runs {
class TargetRuns;  // app/sync/target_runs.hpp
}

namespace veltrix_lib::sync {

// A mutex that guards no data, behind the poisonable guard, shared by handle so that
// whoever cloned it keeps the same lock across rebuilds.
using SharedLock = std::shared_ptr<veltrix::platform::Guarded<std::monostate>>;

struct SyncRuntime {
  std::optional<std::filesystem::path> home;  // the user's home folder, when known
  std::filesystem::path targets_path;         // sync-targets.json
  std::filesystem::path state_path;           // sync-state.json
  std::filesystem::path log_path;             // sync-log.json
  std::shared_ptr<lib::PollWake> poll_notify = std::make_shared<lib::PollWake>();
  bool poller_started = false;
  // Up by one on every rebuild and every saved change of the targets; work started
  // under an older value notices the change.
  std::uint64_t config_generation = 0;
  bool paused_all = false;  // "Pause all sync": pushes and removals touch no target
  // Held while a conflict transition is committed and while a target is added,
  // reconfigured or removed ("conflict commit lock poisoned").
  SharedLock conflict_commit_lock = std::make_shared<SharedLock::element_type>();
  // Handed to the handling of the companion tool's target requests.
  SharedLock request_lock = std::make_shared<SharedLock::element_type>();
  // Serialises changes of the target configuration with a context's teardown ("context
  // lifecycle lock poisoned").
  SharedLock context_lifecycle_lock = std::make_shared<SharedLock::element_type>();
  CloneWorkingSets clone;  // the mounted clone's; emptied by every rebuild
  // The poller's looks of contexts whose passes found nothing to do (app/sync/quiet_cycle.hpp).
  std::shared_ptr<quiet_cycle::Memory> quiet;
  // The targets a run or the poller's passes hold now; kept across rebuilds.
  std::shared_ptr<target_runs::TargetRuns> runs;

  // A fresh runtime for these locations, with new shared handles.
  static SyncRuntime create(std::optional<std::filesystem::path> home, std::filesystem::path targets_path,
                            std::filesystem::path state_path, std::filesystem::path log_path);

  // Empties the working sets for a newly mounted clone, in place, keeping the
  // locations, the wake-up signal, the shared locks, the poller flag and `paused_all`,
  // so a running poller goes on with them and is not started twice; the generation goes
  // up by one. Called with the runtime's lock held. Fails with "Sync configuration
  // generation is exhausted" at the largest generation, changing nothing.
  std::expected<void, std::string> rebuild_for_clone();

  // One more saved change of the targets; stays at the largest value.
  void bump_config_generation();

  // The active clone's sync state: locks `runtime` ("sync runtime lock poisoned"),
  // checks that the mounted clone is still the physical one and loads the state file,
  // holding the lock throughout. The check's and the loader's texts come back as they
  // are; nothing is read when the check fails. Holders of the lock use
  // `storage::load_sync_state_checked` instead.
  static std::expected<veltrix::sync::SyncState, std::string> load_state(lib::App& app, ManagedSyncRuntime& runtime);

  // Notes `target_id` among the targets whose first complete pass was reported; only
  // when it was not noted yet, sends `initial_sync_completed` through the event choke
  // point (a failure of that is dropped) and answers true. A poisoned lock answers false.
  // Call it without holding the lock.
  static bool log_once_per_target(lib::App& app, ManagedSyncRuntime& runtime, std::string_view target_id);

  // Notes `target_id` as `log_once_per_target` does without sending anything: true when
  // it was not noted yet, and the caller then sends `initial_sync_completed` itself.
  static bool note_first_report(ManagedSyncRuntime& runtime, std::string_view target_id);

  // Drops every working-set entry of `target_id` kept per target; a poisoned lock
  // changes nothing. Called once the target has left the registry.
  static void purge_target(ManagedSyncRuntime& runtime, std::string_view target_id);
};

inline constexpr std::string_view kSyncRuntimePoisoned = "sync runtime lock poisoned";
inline constexpr std::string_view kConflictCommitLockPoisoned = "conflict commit lock poisoned";
inline constexpr std::string_view kContextLifecycleLockPoisoned = "context lifecycle lock poisoned";

}  // namespace veltrix_lib::sync

namespace veltrix_lib::lib {
template <>
inline constexpr std::string_view state_key<sync::ManagedSyncRuntime> = "runtime";
}
