#pragma once
// How a poll cycle is let go: its time limit or a session change drops it at whatever
// await it has reached. The awaited work goes on as a task of its own, so a blocking
// request never holds the waiter; the cycle's cancel flag ends the GitHub requests and
// the Azure DevOps listing left behind, and a dropped cycle commits nothing: each
// commit first claims the right to, and dropping waits for a claimed commit to end.
#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "app/lib/app.hpp"
#include "app/pr/runtime.hpp"

namespace veltrix_lib::pr::polling {

// Shared by one cycle and everything that waits for it. Thread-safe.
class CycleControl {
 public:
  // Raised when the cycle is dropped; the cycle's GitHub client and Azure DevOps listing
  // poll it.
  const std::shared_ptr<std::atomic<bool>>& cancel() const { return cancel_; }
  bool dropped() const { return state_.load() == kDropped; }

  // Claims the right to commit; false once the cycle is dropped. Pair with `end_commit`
  // (`CommitClaim` does).
  bool begin_commit();
  void end_commit();
  // Drops the cycle and raises the cancel flag, first waiting for a claimed commit.
  void drop();

  // The session the cycle verified against, written only under a commit claim.
  void observe(SessionStamp stamp);
  std::optional<SessionStamp> observed() const;

 private:
  static constexpr int kRunning = 0;
  static constexpr int kCommitting = 1;
  static constexpr int kDropped = 2;
  std::atomic<int> state_{kRunning};
  std::shared_ptr<std::atomic<bool>> cancel_ = std::make_shared<std::atomic<bool>>(false);
  mutable std::mutex mutex_;
  std::optional<SessionStamp> observed_;
};

using CycleControlHandle = std::shared_ptr<CycleControl>;

// A claimed commit for one scope; `held` is false when the cycle was dropped.
class CommitClaim {
 public:
  explicit CommitClaim(CycleControl& control) : control_(control), held_(control.begin_commit()) {}
  ~CommitClaim() {
    if (held_) control_.end_commit();
  }
  CommitClaim(const CommitClaim&) = delete;
  CommitClaim& operator=(const CommitClaim&) = delete;
  bool held() const { return held_; }

 private:
  CycleControl& control_;
  bool held_;
};

// How often a waiter looks at its work and its reasons to give up.
inline constexpr std::chrono::milliseconds kRacePollEvery{5};

// `work`'s value, or none when `give_up` answered true first (asked before the work at
// every look) or the work threw. The work runs as a task on the application's task
// workers and keeps running after the waiter gave up; it must own what it uses.
template <class T>
asio::awaitable<std::optional<T>> await_unless(lib::App& app, asio::awaitable<T> work, std::function<bool()> give_up) {
  struct Slot {
    std::mutex mutex;
    std::optional<T> value;
    std::atomic<bool> done{false};
  };
  auto slot = std::make_shared<Slot>();
  auto run = [slot, work = std::move(work)]() mutable -> asio::awaitable<void> {
    try {
      T value = co_await std::move(work);
      std::lock_guard lock(slot->mutex);
      slot->value = std::move(value);
    } catch (...) {
    }
    slot->done.store(true);
  };
  asio::co_spawn(app.runtime().tasks(), std::move(run), asio::detached);
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    if (give_up()) co_return std::nullopt;
    if (slot->done.load()) {
      std::lock_guard lock(slot->mutex);
      co_return std::move(slot->value);
    }
    timer.expires_after(kRacePollEvery);
    co_await timer.async_wait(asio::use_awaitable);
  }
}

}  // namespace veltrix_lib::pr::polling
