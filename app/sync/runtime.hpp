#pragma once
// The sync runtime, as far as the application shell needs it so far: where the sync
// files of the profile lie (the folder of `sync-targets.json` is the profile folder)
// and the sync poller's wake-up signal. The engine's working sets join it with the sync
// engine. Application-managed behind one mutex ("sync runtime lock poisoned").
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/lib/app.hpp"
#include "platform/guarded.hpp"

namespace veltrix_lib::sync {

// Wakes the waiting sync poller, or, when it is not waiting, keeps one wake-up for its
// next wait (wake-ups do not add up). Thread-safe.
class PollWake {
 public:
  void notify();
  // Takes the kept wake-up without waiting; true when there was one.
  bool try_take();
  // Waits at most `limit` for a wake-up and takes it; true when there was one.
  bool wait_for(std::chrono::milliseconds limit);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool pending_ = false;
};

struct SyncRuntime {
  std::optional<std::filesystem::path> home;  // the user's home folder, when known
  std::filesystem::path targets_path;         // sync-targets.json
  std::filesystem::path state_path;           // sync-state.json
  std::filesystem::path log_path;             // sync-log.json
  std::shared_ptr<PollWake> poll_notify = std::make_shared<PollWake>();
  bool poller_started = false;
  std::uint64_t config_generation = 0;

  // A fresh runtime for these locations, with a new wake-up signal.
  static SyncRuntime create(std::optional<std::filesystem::path> home, std::filesystem::path targets_path,
                            std::filesystem::path state_path, std::filesystem::path log_path);

  // Replaces this runtime, in place, with a fresh one for the same four locations that
  // keeps the poller's wake-up signal and started flag, so a running poller goes on
  // with it and is not started twice; the generation goes up by one. Called with the
  // runtime's lock held. Fails with "Sync configuration generation is exhausted" at the
  // largest generation, changing nothing.
  std::expected<void, std::string> rebuild_for_clone();
};

using ManagedSyncRuntime = veltrix::platform::Guarded<SyncRuntime>;

inline constexpr std::string_view kSyncRuntimePoisoned = "sync runtime lock poisoned";

}  // namespace veltrix_lib::sync

namespace veltrix_lib::lib {
template <>
inline constexpr std::string_view state_key<sync::ManagedSyncRuntime> = "runtime";
}
