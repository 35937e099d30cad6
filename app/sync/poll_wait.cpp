#include "app/sync/poll_wait.hpp"

#include <system_error>

#include <asio/error.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace veltrix_lib::sync::polling {
namespace {

// Both the timer and the wake-up post one value; the wait takes the first. The channel
// holds one value, so a late second one is dropped with it. (A signature of the error
// code alone is ambiguous to this asio's channel traits.)
using Ended = asio::experimental::concurrent_channel<void(std::error_code, int)>;

}  // namespace

asio::awaitable<void> wait_for_tick_or_wake(std::shared_ptr<PollWake> wake, std::chrono::milliseconds period) {
  auto executor = co_await asio::this_coro::executor;
  auto ended = std::make_shared<Ended>(executor, 1);
  // Weak handles: a wait dropped at shutdown must not be kept alive by the signal.
  const std::weak_ptr<Ended> weak = ended;
  auto signal = [weak] {
    if (auto channel = weak.lock()) (void)channel->try_send(std::error_code{}, 0);
  };
  if (!wake->arm(signal)) co_return;
  asio::steady_timer timer(executor, period);
  timer.async_wait([signal](std::error_code error) {
    if (!error) signal();
  });
  std::error_code ignored;
  co_await ended->async_receive(asio::redirect_error(asio::use_awaitable, ignored));
  wake->disarm();
  timer.cancel();
}

}  // namespace veltrix_lib::sync::polling
