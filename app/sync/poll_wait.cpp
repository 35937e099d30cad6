#include "app/sync/poll_wait.hpp"

#include <algorithm>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace veltrix_lib::sync::polling {
namespace {

constexpr std::chrono::milliseconds kLookEvery{20};

}  // namespace

asio::awaitable<void> wait_for_tick_or_wake(std::shared_ptr<PollWake> wake, std::chrono::milliseconds period) {
  const auto deadline = std::chrono::steady_clock::now() + period;
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    if (wake->try_take()) co_return;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) co_return;
    timer.expires_after(std::min<std::chrono::steady_clock::duration>(kLookEvery, deadline - now));
    co_await timer.async_wait(asio::use_awaitable);
  }
}

}  // namespace veltrix_lib::sync::polling
