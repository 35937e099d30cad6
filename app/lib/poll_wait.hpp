#pragma once
// A poller's wake-up signal and its wait between two cycles: the period's timer raced
// against the signal, shared by the sync and the pull-request pollers.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>

namespace veltrix_lib::lib {

// Wakes the waiting sync poller, or, when it is not waiting, keeps one wake-up for its
// next wait (wake-ups do not add up). Thread-safe.
class PollWake {
 public:
  void notify();
  // Wakes as `notify` does, for a change of the files `paths` (absolute) alone: the
  // listeners of changes learn them (none, for a wake-up whose cause they learn otherwise).
  void notify_changed(std::vector<std::filesystem::path> paths);
  // Takes the kept wake-up without waiting; true when there was one.
  bool try_take();
  // Waits at most `limit` for a wake-up and takes it; true when there was one.
  bool wait_for(std::chrono::milliseconds limit);
  // Calls `listener` at every later `notify`, on the notifying thread and under the
  // signal's lock (so it must not call back into the signal), until `unlisten` of the
  // answered id returns. A waiting coroutine listens instead of blocking a thread.
  std::uint64_t listen(std::function<void()> listener);
  // The same for a listener of changes: it gets the paths of a `notify_changed`, or null
  // for a plain `notify`, which may stand for any change.
  std::uint64_t listen_to_changes(std::function<void(const std::vector<std::filesystem::path>*)> listener);
  void unlisten(std::uint64_t id);
  // Whether anyone listens now (a waiting coroutine).
  bool listened();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool pending_ = false;
  std::uint64_t next_listener_ = 0;
  std::vector<std::pair<std::uint64_t, std::function<void()>>> listeners_;
  std::vector<std::pair<std::uint64_t, std::function<void(const std::vector<std::filesystem::path>*)>>>
      change_listeners_;
  void wake(const std::vector<std::filesystem::path>* paths);
};

// Ends once `period` has passed or `wake` is notified, whichever comes first; a wake-up
// kept from before the wait ends it at once. Takes the wake-up that ends it; the caller
// does not learn which of the two it was. The wait listens to the signal and blocks no
// thread.
asio::awaitable<void> wait_for_tick_or_wake(std::shared_ptr<PollWake> wake, std::chrono::milliseconds period);

}  // namespace veltrix_lib::lib
