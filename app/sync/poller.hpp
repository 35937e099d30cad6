#pragma once
// The sync poller: one task per process that runs a cycle at once and then after every
// wait of 30 seconds (counted from the cycle's end) or an earlier wake-up. A cycle
// passes the repository gate's background admission, answers the companion tool and,
// once the ownership notice is accepted and unless all sync is paused or a pull-request
// write runs, distributes every context into its targets: the provider passes, then the
// native layout, then the removal of targets whose folder stayed missing and the
// settling of the repositories' exclude blocks, ending with `cycle_completed`. Every
// cycle runs on a blocking worker; the task itself only waits.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "app/lib/app.hpp"
#include "app/lib/repository_lease.hpp"
#include "app/sync/poll_target.hpp"
#include "app/sync/runtime.hpp"

namespace veltrix_lib::fs::self_writes {
class RecentSelfWrites;
}
namespace veltrix_lib::sync {
struct PassCounters;  // app/sync/pass_steps.hpp
}

namespace veltrix_lib::sync::polling {

inline constexpr const char* kLogTarget = "veltrix_lib::sync::polling";
inline constexpr std::chrono::milliseconds kPollPeriod = std::chrono::seconds{30};
// After a cycle that saw a deletion once, the next cycle, its second sighting, comes this
// soon rather than a period later.
inline constexpr std::chrono::milliseconds kDeleteRecheck{500};

// What tests place to drive the poller: a shorter wait, code run at the start of every
// admitted cycle (it may block or throw), and counters handed to every context's passes.
// Application-managed; absent in the application.
struct PollerSeams {
  std::chrono::milliseconds period = kPollPeriod;
  std::function<void()> cycle_admitted;
  PassCounters* counters = nullptr;
};

// What a cycle copies out of the runtime under its lock.
struct PollerSettings {
  std::filesystem::path targets_path;
  std::optional<std::filesystem::path> home;  // the global auto-target's root
  bool global_paused = false;
  bool profile_migration_pending = false;
};

// None without a runtime or with a poisoned one.
std::optional<PollerSettings> runtime_snapshot(lib::App& app);

// Drops from the sync state the comparisons of targets no longer configured (keeping
// "global-auto"), holding the runtime's lock throughout; writes nothing when nothing
// changed. A failed read stops it quietly; a failed commit is logged as "sync: could not
// prune comparisons of unconfigured targets: <error>".
void prune_unconfigured(lib::App& app, ManagedSyncRuntime& runtime);

// One context's passes in a cycle: planning, the repository guard, the codex and
// antigravity passes under a share of `lease` (a throw there is dropped), then the
// native layout. A target whose own run is in flight is left to that run, and the others
// are held against a run until the passes end (app/sync/target_runs.hpp). A poisoned
// runtime lock skips the context.
void pass_context(lib::App& app, ManagedSyncRuntime& runtime, const std::filesystem::path& data_root,
                  std::string_view context, const std::vector<PollTarget>& targets,
                  fs::self_writes::RecentSelfWrites& self_writes, const repository_access::RepositoryLease& lease);

// One cycle, on the calling thread (a blocking worker); every failure ends it quietly.
// When its passes created a target's ".claude" folder it refreshes the watched roots,
// since the watcher skips a root that does not exist.
void run_cycle(lib::App& app);

// The task body; never returns. A cycle that throws is logged and the loop goes on.
asio::awaitable<void> sync_poller(lib::App& app, std::shared_ptr<lib::PollWake> wake);

}  // namespace veltrix_lib::sync::polling
