#include "app/sync/runtime.hpp"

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

}  // namespace veltrix_lib::sync
