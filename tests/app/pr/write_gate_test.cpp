// The write gate between pull-request writes and background reads, with tasks on a real
// asynchronous runtime, guards dropped on other threads, and the probe through the
// application's runtime.
#include "app/pr/write_gate.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "app/lib/runtime.hpp"
#include "app/run_task.hpp"
#include "app/pr/runtime.hpp"
#include "app/test_app.hpp"

namespace veltrix_lib::pr {
namespace {

using namespace std::chrono_literals;

using testing::run_task;

// Drives the gate from several threads and coroutines and checks who gets a hold, who is refused
// and who waits. A hold is an object that frees the gate when it is destroyed, so the tests steer
// the order of events by keeping, moving or resetting holds. Futures are polled with a time limit:
// a short one shows that a task is still waiting, and a long one keeps a stuck task from passing
// unnoticed.
template <class T>
bool ready(const std::future<T>& future, std::chrono::milliseconds wait) {
  return future.wait_for(wait) == std::future_status::ready;
}

TEST(WriteGate, TwoTryHoldWritesAtOnceLetExactlyOneWin) {
  // Repeated because a race between two threads may not show in a single round.
  for (int round = 0; round < 50; ++round) {
    auto gate = std::make_shared<WriteGate>();
    std::latch start(2);
    std::latch tried(2);
    auto attempt = [&] {
      // Both threads leave this latch together, so their tries fall as close to each other as
      // possible.
      start.arrive_and_wait();
      std::optional<WriteHold> hold = try_hold_write(*gate);
      // Nobody lets go before both have tried.
      tried.arrive_and_wait();
      return hold.has_value();
    };
    auto first = std::async(std::launch::async, attempt);
    auto second = std::async(std::launch::async, attempt);
    // The holds are locals of the attempts, so the winner's is gone by the time both results are
    // in.
    ASSERT_EQ(int(first.get()) + int(second.get()), 1);
    // The loser released `in_flight_write` again: the gate is free once the winner ends.
    ASSERT_TRUE(try_hold_write(*gate));
  }
}

TEST(WriteGate, TryBeginWriteWaitsForABackgroundReadWhileASecondAnswersAlreadyRunning) {
  lib::AsyncRuntime runtime({2, 2});
  auto gate = std::make_shared<WriteGate>();
  std::optional<ReadHold> read = try_begin_background_read(*gate);
  ASSERT_TRUE(read);
  auto first = run_task<bool>(runtime, [gate]() -> asio::awaitable<bool> {
    std::optional<WriteHold> hold = co_await try_begin_write(gate);
    co_return hold.has_value();
  });
  // Besides showing that the write waits, this pause gives it time to take `in_flight_write`
  // before the second write starts. Otherwise the second could become the one that waits.
  EXPECT_FALSE(ready(first, 100ms));
  // The waiting write holds `in_flight_write`: a second write and a new read are refused.
  auto second = run_task<bool>(runtime, [gate]() -> asio::awaitable<bool> {
    std::optional<WriteHold> hold = co_await try_begin_write(gate);
    co_return hold.has_value();
  });
  ASSERT_TRUE(ready(second, 5s));
  EXPECT_FALSE(second.get());
  EXPECT_FALSE(try_begin_background_read(*gate));
  // Dropping the read is the only thing the first write waits for.
  read.reset();
  ASSERT_TRUE(ready(first, 5s));
  EXPECT_TRUE(first.get());
  EXPECT_TRUE(try_hold_write(*gate));
}

TEST(WriteGate, WaitForWritesQueuesBehindAWriteAndServesWaitersInOrder) {
  lib::AsyncRuntime runtime({2, 2});
  auto gate = std::make_shared<WriteGate>();
  std::optional<WriteHold> write = try_hold_write(*gate);
  ASSERT_TRUE(write);
  std::mutex order_mutex;
  std::vector<int> order;
  std::vector<std::future<int>> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.push_back(run_task<int>(runtime, [gate, i, &order, &order_mutex]() -> asio::awaitable<int> {
      WriteHold hold = co_await wait_for_writes(gate);
      {
        // The waiters run on a runtime with several threads, so the shared list is guarded on its
        // own, apart from the gate being tested.
        std::lock_guard lock(order_mutex);
        order.push_back(i);
      }
      std::this_thread::sleep_for(10ms);
      co_return i;
    }));
    // Gives each waiter time to join the queue before the next one starts. Without the pause the
    // expected order 0, 1, 2 would depend on scheduling.
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_FALSE(ready(waiters[0], 50ms));
  // A background read during the write is skipped.
  EXPECT_FALSE(try_begin_background_read(*gate));
  write.reset();
  for (auto& waiter : waiters) ASSERT_TRUE(ready(waiter, 5s));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(try_begin_background_read(*gate));
}

TEST(WriteGate, AReadSkipsAnotherReadAndLeavesInFlightWriteFree) {
  auto gate = std::make_shared<WriteGate>();
  std::optional<ReadHold> read = try_begin_background_read(*gate);
  ASSERT_TRUE(read);
  EXPECT_FALSE(try_begin_background_read(*gate));
  EXPECT_FALSE(gate->in_flight_write->is_locked());
  // A write tries `in_flight_write` first and then meets the read. The check after it shows that
  // the refused try gave the first lock back.
  EXPECT_FALSE(try_hold_write(*gate));
  EXPECT_FALSE(gate->in_flight_write->is_locked());
}

TEST(WriteGate, AHoldReleasedInsideABlockingJobOrByItsThrowFreesTheGate) {
  lib::AsyncRuntime runtime({1, 2});
  auto gate = std::make_shared<WriteGate>();
  for (bool throws : {false, true}) {
    SCOPED_TRACE(throws);
    auto outcome = run_task<bool>(runtime, [&runtime, gate, throws]() -> asio::awaitable<bool> {
      WriteHold hold = co_await wait_for_writes(gate);
      // The hold moves into the job, so the gate is freed when the job is destroyed and not when
      // the coroutine ends.
      auto job = [held = std::move(hold), throws] {
        if (throws) throw std::runtime_error("write fault");
      };
      // A throw inside the job comes back as a result without a value, so the coroutine goes on
      // and returns false.
      auto result = co_await lib::spawn_blocking(runtime, std::move(job));
      co_return result.has_value();
    });
    ASSERT_TRUE(ready(outcome, 5s));
    EXPECT_EQ(outcome.get(), !throws);
    // The second round uses the same gate and would wait forever if the first had left it held.
    EXPECT_TRUE(try_hold_write(*gate));
  }
}

TEST(WriteInFlight, ProbesTheRuntimesGateAndLeavesNothingHeld) {
  testing::TestApp absent;
  EXPECT_FALSE(write_in_flight(absent.app()));

  testing::TestApp test_app;
  auto runtime = test_app.app().manage(
      std::make_shared<ManagedPrRuntime>(build_pr_runtime("pr-state.json", "pr-log.json", "rename-ledger.json")));
  // The handle is kept because the runtime is poisoned further down, after which the gate can no
  // longer be fetched through its lock.
  const WriteGateHandle gate = runtime->lock().value()->write_gate;
  EXPECT_FALSE(write_in_flight(test_app.app()));
  EXPECT_TRUE(try_hold_write(*gate));
  {
    std::optional<WriteHold> write = try_hold_write(*gate);
    EXPECT_TRUE(write_in_flight(test_app.app()));
  }
  {
    // A background read alone also counts as in flight for this probe.
    std::optional<ReadHold> read = try_begin_background_read(*gate);
    EXPECT_TRUE(write_in_flight(test_app.app()));
  }
  EXPECT_FALSE(write_in_flight(test_app.app()));
  EXPECT_FALSE(gate->in_flight_write->is_locked());
  EXPECT_FALSE(gate->background_read->is_locked());

  testing::poison(*runtime);
  // A write really is held here, yet the probe answers false: with a poisoned runtime it cannot
  // reach the gate and answers as it does when no runtime is managed.
  std::optional<WriteHold> write = try_hold_write(*gate);
  EXPECT_FALSE(write_in_flight(test_app.app()));
}

}  // namespace
}  // namespace veltrix_lib::pr
