/*
 * Passes requests to the sync poller task through the managed runtime: each function looks the
 * runtime up, takes its lock and works with the wake-up signal kept there. `start_sync_poller`
 * gives the task a shared pointer to that signal, and the other functions notify it. A missing
 * runtime or a lock that cannot be had ends the call without effect.
 */
#include "app/sync/polling.hpp"

#include <chrono>
#include <memory>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "app/lib/call_record.hpp"
#include "app/sync/pending_deletes.hpp"
#include "app/sync/poller.hpp"
#include "app/sync/quiet_cycle.hpp"
#include "app/sync/runtime.hpp"

namespace veltrix_lib::sync::polling {

void start_sync_poller(lib::App& app) {
  auto runtime = app.state<ManagedSyncRuntime>();
  if (!runtime) return;
  std::shared_ptr<lib::PollWake> wake;
  {
    auto held = runtime->lock();
    if (!held || (*held)->poller_started) return;
    if (!lib::record_call(app, "start_sync_poller")) return;
    (*held)->poller_started = true;
    // The shared copy keeps the signal alive for the task and lets the spawn wait until the lock
    // is released.
    wake = (*held)->poll_notify;
  }
  asio::co_spawn(app.runtime().tasks(), sync_poller(app, std::move(wake)), asio::detached);
}

void wake_sync_cycle(lib::App& app) {
  auto runtime = app.state<ManagedSyncRuntime>();
  if (!runtime) return;
  if (auto held = runtime->lock()) (*held)->poll_notify->notify();
}

void wake_sync_cycle_after_run(lib::App& app, std::string_view context) {
  auto runtime = app.state<ManagedSyncRuntime>();
  if (!runtime) return;
  auto held = runtime->lock();
  if (!held) return;
  // Recorded before the wake-up and under the same lock, so the woken cycle finds the run already
  // noted.
  quiet_cycle::hear_run(**held, context);
  // No changed files to name: the listeners of changes drop nothing for it.
  (*held)->poll_notify->notify_changed({});
}

void register_delete_approvals(lib::App& app, std::vector<DeleteApproval> approvals) {
  if (approvals.empty()) return;
  // Read before waiting for the lock, so a long wait does not make the approvals look newer.
  const auto now = pending_deletes::approval_now();
  auto runtime = app.state<ManagedSyncRuntime>();
  if (!runtime) return;
  std::shared_ptr<lib::PollWake> wake;
  {
    auto held = runtime->lock();
    if (!held) return;
    std::vector<DeleteApproval>& kept = (*held)->clone.delete_approvals;
    kept.reserve(kept.size() + approvals.size());
    for (DeleteApproval& approval : approvals) {
      approval.granted_at = now;
      kept.push_back(std::move(approval));
    }
    wake = (*held)->poll_notify;
  }
  wake->notify();
}

}  // namespace veltrix_lib::sync::polling
