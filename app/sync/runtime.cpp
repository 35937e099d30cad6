#include "app/sync/runtime.hpp"

#include <limits>
#include <utility>

namespace veltrix_lib::sync {

void PollWake::notify() {
  {
    std::lock_guard lock(mutex_);
    pending_ = true;
  }
  changed_.notify_one();
}

bool PollWake::try_take() {
  std::lock_guard lock(mutex_);
  return std::exchange(pending_, false);
}

bool PollWake::wait_for(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, limit, [&] { return pending_; });
  return std::exchange(pending_, false);
}

SyncRuntime SyncRuntime::create(std::optional<std::filesystem::path> home, std::filesystem::path targets_path,
                                std::filesystem::path state_path, std::filesystem::path log_path) {
  SyncRuntime runtime;
  runtime.home = std::move(home);
  runtime.targets_path = std::move(targets_path);
  runtime.state_path = std::move(state_path);
  runtime.log_path = std::move(log_path);
  return runtime;
}

std::expected<void, std::string> SyncRuntime::rebuild_for_clone() {
  if (config_generation == std::numeric_limits<std::uint64_t>::max()) {
    return std::unexpected(std::string("Sync configuration generation is exhausted"));
  }
  SyncRuntime fresh = create(home, targets_path, state_path, log_path);
  fresh.poll_notify = poll_notify;
  fresh.poller_started = poller_started;
  fresh.config_generation = config_generation + 1;
  *this = std::move(fresh);
  return {};
}

}  // namespace veltrix_lib::sync
