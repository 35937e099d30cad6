// The wait between two poll cycles: the period raced against the wake-up signal, on
// the caller's executor and without a thread of its own.
#include "app/lib/poll_wait.hpp"

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>

namespace veltrix_lib::lib {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::size_t threads_of_the_process() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

struct Wait {
  asio::io_context io;
  std::shared_ptr<PollWake> wake = std::make_shared<PollWake>();
  bool ended = false;

  void start(std::chrono::milliseconds period) {
    asio::co_spawn(
        io, [this, period]() -> asio::awaitable<void> {
          co_await wait_for_tick_or_wake(wake, period);
          ended = true;
        },
        asio::detached);
  }
  // Runs the context until the wait has ended or `limit` has passed.
  Clock::duration run_for(Clock::duration limit) {
    const auto started = Clock::now();
    while (!ended && Clock::now() - started < limit) io.run_one_for(10ms);
    return Clock::now() - started;
  }
};

TEST(PollWait, AWakeUpKeptFromBeforeEndsTheWaitAtOnceAndIsTaken) {
  Wait w;
  w.wake->notify();
  w.start(60s);
  w.run_for(5s);
  EXPECT_TRUE(w.ended);
  EXPECT_FALSE(w.wake->try_take());
}

TEST(PollWait, AWakeUpFromAnotherThreadEndsItLongBeforeThePeriodWithoutAThreadOfItsOwn) {
  Wait w;
  const std::size_t threads = threads_of_the_process();
  w.start(60s);
  w.io.poll();  // the wait is listening now
  ASSERT_FALSE(w.ended);
  EXPECT_EQ(threads_of_the_process(), threads);
  std::thread notifier([&] {
    std::this_thread::sleep_for(50ms);
    w.wake->notify();
  });
  EXPECT_LT(w.run_for(20s), 10s);
  notifier.join();
  EXPECT_TRUE(w.ended);
  EXPECT_FALSE(w.wake->try_take());
}

TEST(PollWait, ThePeriodEndsItWithoutAWakeUpAndALaterOneIsKeptForTheNextWait) {
  Wait w;
  w.start(100ms);
  const auto took = w.run_for(20s);
  EXPECT_TRUE(w.ended);
  EXPECT_GE(took, 100ms);
  w.wake->notify();
  EXPECT_TRUE(w.wake->try_take());
}

TEST(PollWait, AWaitDroppedUnfinishedStopsListeningAndLeavesTheWakeUpKept) {
  auto w = std::make_unique<Wait>();
  const std::shared_ptr<PollWake> wake = w->wake;
  w->start(60s);
  w->io.poll();
  ASSERT_FALSE(w->ended);
  w.reset();  // the context goes with its unfinished wait, as at shutdown
  wake->notify();
  EXPECT_TRUE(wake->try_take());
}

}  // namespace
}  // namespace veltrix_lib::lib
