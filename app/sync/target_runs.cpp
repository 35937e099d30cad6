/*
 * Keeps one slot per busy target in a map under one mutex, so that requested runs and the poller's
 * passes over the same target never overlap. A requested run publishes its slot, works with the
 * mutex released, then stores its outcome in the slot, takes it out of the map and wakes the
 * waiters. The passes claim many targets at once and free them when the claim is destroyed. A
 * first sync goes through the same slots from a detached coroutine, which hands the blocking work
 * to a worker.
 */
#include "app/sync/target_runs.hpp"

#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "app/fs/self_writes.hpp"
#include "app/lib/runtime.hpp"
#include "app/repository/access.hpp"
#include "app/sync/watch_roots.hpp"
#include "platform/log.hpp"

namespace veltrix_lib::sync::target_runs {
namespace {

constexpr const char* kLogTarget = "veltrix_lib::sync::target_runs";

// The job wakes the poller itself when it finishes; the wake here covers a job that ended in an
// error, such as a throw passed on by the run it joined.
template <class F>
asio::awaitable<void> run_detached(lib::App& app, F job, std::shared_ptr<lib::PollWake> wake) {
  auto ran = co_await lib::spawn_blocking(app.runtime(), std::move(job));
  if (!ran) {
    veltrix::platform::log_warn(kLogTarget, "a first sync failed: {}", ran.error().message);
    wake->notify();
  }
}

}  // namespace

// A moved-from claim has a null `runs_`, so the targets are released once, by the last owner.
TargetRuns::PassClaim::~PassClaim() {
  if (runs_ != nullptr) runs_->release(ids_);
}

RunResult TargetRuns::run_or_join(std::string_view target_id, const std::function<RunResult()>& run) {
  std::unique_lock lock(mutex_);
  for (;;) {
    const auto found = slots_.find(target_id);
    if (found == slots_.end()) break;
    // This reference keeps the slot readable after its holder has erased it from the map.
    const std::shared_ptr<Slot> slot = found->second;
    if (testing::waiting) {
      lock.unlock();
      testing::waiting();
      lock.lock();
    }
    // A holder that finished while the lock was dropped for the hook has already set `done`, so
    // its missed notification does no harm.
    changed_.wait(lock, [&] { return slot->done; });
    // The lookup starts over because another waiter may have taken the target first; this request
    // then joins that run.
    if (slot->passes) continue;  // the poller's passes leave no result: run after them
    if (slot->thrown) std::rethrow_exception(slot->thrown);
    return *slot->result;
  }
  const auto slot = std::make_shared<Slot>();
  slots_.emplace(std::string(target_id), slot);
  lock.unlock();
  std::optional<RunResult> result;
  std::exception_ptr thrown;
  // A throw must still reach the cleanup below, or the slot would stay and its waiters would block
  // forever.
  try {
    result = run();
  } catch (...) {
    thrown = std::current_exception();
  }
  lock.lock();
  slot->done = true;
  slot->result = result;
  slot->thrown = thrown;
  slots_.erase(slots_.find(target_id));
  lock.unlock();
  changed_.notify_all();
  if (thrown) std::rethrow_exception(thrown);
  return std::move(*result);
}

TargetRuns::PassClaim TargetRuns::claim_for_passes(std::vector<apply::ActiveTarget>& targets) {
  std::vector<std::string> claimed;
  std::lock_guard lock(mutex_);
  // An id listed twice is kept once: with B running, [A, B, A] becomes [A], as the second A meets
  // the slot just made for the first.
  std::erase_if(targets, [&](const apply::ActiveTarget& target) {
    if (slots_.contains(target.id)) return true;
    auto slot = std::make_shared<Slot>();
    slot->passes = true;
    slots_.emplace(target.id, std::move(slot));
    claimed.push_back(target.id);
    return false;
  });
  return PassClaim(this, std::move(claimed));
}

void TargetRuns::release(const std::vector<std::string>& ids) {
  {
    std::lock_guard lock(mutex_);
    for (const std::string& id : ids) {
      // The lookup needs no check: a claim's ids were inserted by it, and only its release erases
      // them.
      const auto found = slots_.find(id);
      found->second->done = true;
      slots_.erase(found);
    }
  }
  changed_.notify_all();
}

std::expected<std::shared_ptr<TargetRuns>, std::string> runs_of(ManagedSyncRuntime& runtime) {
  auto held = runtime.lock();
  if (!held) return std::unexpected(std::string(kSyncRuntimePoisoned));
  return (*held)->runs;
}

void start_first_sync(lib::App& app, std::string context, std::string target_id, std::filesystem::path root,
                      std::vector<std::string> worktree_dirs, std::filesystem::path data_root) {
  const std::shared_ptr<ManagedSyncRuntime> runtime = app.state<ManagedSyncRuntime>();
  const auto self_writes = app.state<fs::self_writes::RecentSelfWrites>();
  if (!runtime) return;
  std::shared_ptr<lib::PollWake> wake;
  std::shared_ptr<TargetRuns> runs;
  bool runs_here = false;
  {
    auto held = runtime->lock();
    if (!held) return;
    wake = (*held)->poll_notify;
    runs = (*held)->runs;
    runs_here = (*held)->poller_started && !(*held)->paused_all;
  }
  // The empty error only stands for "not to be run here" and takes the same path as a refused
  // admission.
  auto admitted = runs_here && self_writes ? repository_access::admit_background(app)
                                           : std::expected<repository_access::RepositoryLease, std::string>(
                                                 std::unexpected(std::string()));
  if (!admitted) {
    wake->notify();
    return;
  }
  // The lease lives in the job, so the admission lasts as long as the job does.
  auto job = [&app, runtime, self_writes, runs, wake, context = std::move(context), target_id = std::move(target_id),
              root = std::move(root), worktree_dirs = std::move(worktree_dirs), data_root = std::move(data_root),
              lease = std::move(*admitted)] {
    const RunResult ran = runs->run_or_join(target_id, [&] {
      return target_run::sync_target_once(app, *runtime, data_root, context, target_id, root, *self_writes,
                                          worktree_dirs);
    });
    if (!ran) {
      veltrix::platform::log_warn(kLogTarget, "first sync of target {}: {}", target_id, ran.error());
    } else if (ran->end == target_run::RunEnd::completed && ran->failed.empty()) {
      SyncRuntime::log_once_per_target(app, *runtime, target_id);
    }
    // The run may have created the target's `.claude`, which the watcher skipped.
    watcher::notify::refresh_watch_roots(app);
    wake->notify();
  };
  asio::co_spawn(app.runtime().tasks(), run_detached(app, std::move(job), wake), asio::detached);
}

}  // namespace veltrix_lib::sync::target_runs
