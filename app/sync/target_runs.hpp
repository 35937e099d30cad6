#pragma once
// One sync of a target at a time. A run of one target ("Sync now", the first sync of an
// added target) and the poller's passes over it claim the target here. A run asked for
// while another run of the target is in flight waits for that run and answers its
// result, so each copy is written once and every request gets what was really done; a
// run asked for while the poller's passes hold the target waits for them and then runs
// (its pass then finds the copies in place); the poller leaves a target a run holds to
// that run. Thread-safe; waits block the calling thread (a blocking worker), never the
// holder, which is always running when anyone waits for it.
#include <condition_variable>
#include <exception>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/lib/app.hpp"
#include "app/sync/active_targets.hpp"
#include "app/sync/target_run.hpp"

namespace veltrix_lib::sync::target_runs {

using RunResult = std::expected<target_run::RunReport, std::string>;

class TargetRuns {
 public:
  // The poller's hold of the targets it claimed, released when dropped.
  class PassClaim {
   public:
    PassClaim(TargetRuns* runs, std::vector<std::string> ids) : runs_(runs), ids_(std::move(ids)) {}
    PassClaim(PassClaim&& other) noexcept : runs_(std::exchange(other.runs_, nullptr)), ids_(std::move(other.ids_)) {}
    PassClaim(const PassClaim&) = delete;
    PassClaim& operator=(const PassClaim&) = delete;
    PassClaim& operator=(PassClaim&&) = delete;
    ~PassClaim();

   private:
    TargetRuns* runs_;  // not owned; outlives the claim
    std::vector<std::string> ids_;
  };

  // Runs `run` as the run of `target_id`, or, while another run of it is in flight,
  // waits for that one and answers its result (a throw of that run is thrown here
  // too). Waits first for a hold of the poller's passes.
  RunResult run_or_join(std::string_view target_id, const std::function<RunResult()>& run);

  // Claims for the poller's passes the targets of `targets` that no run holds and
  // removes the others from it; a target the poller holds already stays with it.
  PassClaim claim_for_passes(std::vector<apply::ActiveTarget>& targets);

 private:
  struct Slot {
    bool passes = false;  // held by the poller's passes, which leave no result
    bool done = false;
    std::optional<RunResult> result;
    std::exception_ptr thrown;
  };
  void release(const std::vector<std::string>& ids);

  std::mutex mutex_;
  std::condition_variable changed_;
  // At most one slot per target; a slot leaves the map when its holder is done, and
  // waiters keep their own reference to read its result.
  std::map<std::string, std::shared_ptr<Slot>, std::less<>> slots_;
};

// The runs of the process's sync runtime ("sync runtime lock poisoned").
std::expected<std::shared_ptr<TargetRuns>, std::string> runs_of(ManagedSyncRuntime& runtime);

// The first sync of a target just added, where the poller runs: `sync_target_once` as
// the target's run, on a blocking worker under a background admission, so a "Sync now"
// sent meanwhile joins it instead of writing every copy again; then the first sync is
// reported once, the watched roots are refreshed and the poller is woken. Without the
// poller, under "Pause all" or without an admission it only wakes the poller, as
// before. A failed run is logged; the woken cycle takes the target up.
void start_first_sync(lib::App& app, std::string context, std::string target_id, std::filesystem::path root,
                      std::vector<std::string> worktree_dirs, std::filesystem::path data_root);

namespace testing {
// Runs when a request starts waiting for a run or the poller's passes of its target,
// outside the lock; empty in the application.
inline std::function<void()> waiting;
}  // namespace testing

}  // namespace veltrix_lib::sync::target_runs
