#include "app/sync/poll_wait.hpp"

#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include <asio/error.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace veltrix_lib::sync::polling {
namespace {

// The waiter thread posts one value when its wait ends. (A signature of the error code
// alone is ambiguous to this asio's channel traits.)
using Ended = asio::experimental::concurrent_channel<void(std::error_code, int)>;

// The thread that blocks in the signal's own timed wait for the coroutine, which cannot
// block. Owned by the wait: when the wait is dropped unfinished (the runtime shuts
// down), the thread is told to stop touching the channel, woken and joined.
class Waiter {
 public:
  Waiter(std::shared_ptr<PollWake> wake, std::chrono::milliseconds period, std::weak_ptr<Ended> ended)
      : wake_(std::move(wake)), stop_(std::make_shared<Stop>()) {
    thread_ = std::thread([wake = wake_, period, ended = std::move(ended), stop = stop_] {
      (void)wake->wait_for(period);
      std::lock_guard lock(stop->mutex);
      if (stop->dropped) return;
      if (auto channel = ended.lock()) (void)channel->try_send(std::error_code{}, 0);
    });
  }
  ~Waiter() {
    {
      std::lock_guard lock(stop_->mutex);
      stop_->dropped = true;
    }
    // Ends a wait still running; a wait dropped at shutdown leaves its wake-up unused.
    if (!finished_) wake_->notify();
    thread_.join();
  }
  Waiter(const Waiter&) = delete;
  Waiter& operator=(const Waiter&) = delete;

  void finished() { finished_ = true; }

 private:
  struct Stop {
    std::mutex mutex;
    bool dropped = false;
  };
  std::shared_ptr<PollWake> wake_;
  std::shared_ptr<Stop> stop_;
  bool finished_ = false;
  std::thread thread_;
};

}  // namespace

asio::awaitable<void> wait_for_tick_or_wake(std::shared_ptr<PollWake> wake, std::chrono::milliseconds period) {
  auto executor = co_await asio::this_coro::executor;
  if (wake->try_take()) co_return;
  auto ended = std::make_shared<Ended>(executor, 1);
  std::optional<Waiter> waiter;
  bool no_thread = false;
  try {
    waiter.emplace(wake, period, ended);
  } catch (const std::system_error&) {
    no_thread = true;
  }
  if (no_thread) {
    // No thread to spare: the period alone; a wake-up waits for the next wait.
    asio::steady_timer timer(executor, period);
    std::error_code ignored;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    co_return;
  }
  std::error_code ignored;
  co_await ended->async_receive(asio::redirect_error(asio::use_awaitable, ignored));
  waiter->finished();
}

}  // namespace veltrix_lib::sync::polling
