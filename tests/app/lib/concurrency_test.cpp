// The asynchronous mutex and the watch channel, driven from tasks of a real asynchronous
// runtime and from plain threads.
#include "app/lib/concurrency.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <source_location>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/lib/runtime.hpp"
#include "app/run_task.hpp"
#include "support/expected_matchers.hpp"

namespace veltrix_lib::lib {
namespace {

using veltrix::testing::Succeeds;
using namespace std::chrono_literals;

using testing::run_task;

// The wait ends as soon as the future is ready, so a long limit such as 5s costs time only when a
// test fails. Where a future is expected not to be ready, the whole limit is spent, which is why
// those calls pass a short one.
template <class T>
bool ready_soon(const std::future<T>& future, std::chrono::milliseconds wait = 200ms) {
  return future.wait_for(wait) == std::future_status::ready;
}

TEST(AsyncMutex, TryLockRefusesWhileHeldAndTheGuardFreesIt) {
  auto mutex = AsyncMutex::create();
  std::optional<AsyncMutexGuard> first = mutex->try_lock();
  ASSERT_TRUE(first);
  EXPECT_FALSE(mutex->try_lock());
  EXPECT_TRUE(mutex->is_locked());
  // Emptying the optional destroys the guard, and that is what frees the mutex.
  first.reset();
  EXPECT_FALSE(mutex->is_locked());
  // The guard returned here is a temporary, so the mutex is free again at the end of the
  // statement.
  EXPECT_TRUE(mutex->try_lock());
}

TEST(AsyncMutex, WaitersAreServedInTheOrderTheyQueuedAndTryLockDoesNotJumpTheQueue) {
  AsyncRuntime runtime({1, 2});
  auto mutex = AsyncMutex::create();
  // The test holds the mutex itself, so all three tasks have to queue behind it.
  std::optional<AsyncMutexGuard> held = mutex->try_lock();
  std::mutex order_mutex;
  std::vector<int> order;
  std::vector<std::future<int>> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.push_back(run_task<int>(runtime, [mutex, i, &order, &order_mutex]() -> asio::awaitable<int> {
      AsyncMutexGuard guard = co_await mutex->lock();
      // A plain mutex protects the vector, so push_back has no data race even if the lock under
      // test let two waiters in together.
      std::lock_guard lock(order_mutex);
      order.push_back(i);
      co_return i;
    }));
    // Each waiter queues before the next one starts.
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_FALSE(mutex->try_lock());
  EXPECT_FALSE(ready_soon(waiters[0], 50ms));
  // One release is enough for all three: each waiter's guard goes when its coroutine ends and
  // passes the mutex to the next in the queue.
  held.reset();
  for (auto& waiter : waiters) ASSERT_TRUE(ready_soon(waiter, 5s));
  // Reading without order_mutex is fine here, since every task has finished by now.
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_FALSE(mutex->is_locked());
}

TEST(AsyncMutex, AGuardMovedIntoABlockingJobIsReleasedThereEvenWhenTheJobThrows) {
  AsyncRuntime runtime({1, 2});
  auto mutex = AsyncMutex::create();
  // Both passes use the same mutex, so a guard left behind by the first would keep the second from
  // getting its lock.
  for (bool throws : {false, true}) {
    SCOPED_TRACE(throws);
    auto outcome = run_task<bool>(runtime, [&runtime, mutex, throws]() -> asio::awaitable<bool> {
      AsyncMutexGuard guard = co_await mutex->lock();
      // The guard moves into the job's closure, so the job and no longer the coroutine owns the
      // lock. It is released when the closure is destroyed, whether the call returned or threw.
      auto job = [held = std::move(guard), throws] {
        if (throws) throw std::runtime_error("job fault");
        std::this_thread::sleep_for(20ms);
      };
      auto result = co_await spawn_blocking(runtime, std::move(job));
      co_return result.has_value();
    });
    ASSERT_TRUE(ready_soon(outcome, 5s));
    // An exception in the job arrives as a result without a value instead of leaving the task, so
    // the outcome is true for the normal job and false for the throwing one.
    EXPECT_EQ(outcome.get(), !throws);
    EXPECT_TRUE(mutex->try_lock());
  }
}

TEST(AsyncMutex, ALockTakenOnOneThreadIsGrantedToATaskWhenAnotherThreadReleasesIt) {
  AsyncRuntime runtime({1, 1});
  auto mutex = AsyncMutex::create();
  // The guard sits in a shared optional so that another thread can destroy it by emptying the
  // optional.
  auto held = std::make_shared<std::optional<AsyncMutexGuard>>(mutex->try_lock());
  auto waiter = run_task<bool>(runtime, [mutex]() -> asio::awaitable<bool> {
    AsyncMutexGuard guard = co_await mutex->lock();
    co_return true;
  });
  EXPECT_FALSE(ready_soon(waiter, 50ms));
  // The thread is joined at once, so the release has happened before the waiter is checked.
  std::thread([held] { held->reset(); }).join();
  ASSERT_TRUE(ready_soon(waiter, 5s));
}

TEST(WatchChannel, EveryPublicationWakesEveryWaiterAlsoForAnUnchangedValue) {
  AsyncRuntime runtime({2, 1});
  WatchChannel<std::uint64_t> channel(7);
  std::vector<std::future<bool>> waiters;
  // Each waiter has its own subscription, made before the publication. Even a task that starts
  // late then finds the publication unseen and does not hang.
  for (int i = 0; i < 2; ++i) {
    auto subscription = std::make_shared<WatchSubscription<std::uint64_t>>(channel.subscribe());
    waiters.push_back(
        run_task<bool>(runtime, [subscription]() -> asio::awaitable<bool> { co_return co_await subscription->changed(); }));
  }
  EXPECT_FALSE(ready_soon(waiters[0], 50ms));
  // The value equals the initial 7: waking depends on the act of publishing, not on a difference
  // in value.
  channel.publish(7);
  for (auto& waiter : waiters) {
    ASSERT_TRUE(ready_soon(waiter, 5s));
    EXPECT_TRUE(waiter.get());
  }
  // The initial value does not count as a publication.
  EXPECT_EQ(channel.publications(), 1u);
}

TEST(WatchChannel, ASubscriptionAnswersWithoutWaitingAndSeesTheLatestValue) {
  AsyncRuntime runtime({1, 1});
  WatchChannel<std::uint64_t> channel(0);
  auto subscription = channel.subscribe();
  // A new subscription counts the current value as seen.
  EXPECT_FALSE(subscription.has_changed());
  channel.publish(3);
  channel.publish(4);
  EXPECT_TRUE(subscription.has_changed());
  // Two publications before one read leave only the latest: 4 is returned, 3 is skipped, and a
  // single read marks both as seen.
  EXPECT_EQ(subscription.borrow_and_mark_seen(), 4u);
  EXPECT_FALSE(subscription.has_changed());

  // A publication before the wait ends the wait at once.
  channel.publish(5);
  // The subscription moves into shared ownership so that the task and the test can both use it.
  // The local one is not used after this.
  auto shared = std::make_shared<WatchSubscription<std::uint64_t>>(std::move(subscription));
  auto waited = run_task<bool>(runtime, [shared]() -> asio::awaitable<bool> { co_return co_await shared->changed(); });
  ASSERT_TRUE(ready_soon(waited, 5s));
  EXPECT_TRUE(waited.get());
  // The finished wait has marked the publication as seen by itself, with no read of the value.
  EXPECT_FALSE(shared->has_changed());
}

TEST(WatchChannel, CancelFlagsRiseWithTheNextPublicationOrAtOnceWhenOneCameAlready) {
  WatchChannel<std::uint64_t> channel(0);
  auto subscription = channel.subscribe();
  auto flag = subscription.cancel_flag();
  auto second = subscription.cancel_flag();
  EXPECT_FALSE(flag->load());
  // Publishing the unchanged value 0 raises both flags, as it would wake a waiter.
  channel.publish(0);
  EXPECT_TRUE(flag->load());
  EXPECT_TRUE(second->load());
  // The subscription has not seen that publication: a new flag is raised at once.
  EXPECT_TRUE(subscription.cancel_flag()->load());
  // Marking the value as seen is what lets the next flag start low again.
  subscription.borrow_and_mark_seen();
  EXPECT_FALSE(subscription.cancel_flag()->load());
}

TEST(WatchChannel, ClosingWakesWaitersWithFalseAndRaisesFlags) {
  AsyncRuntime runtime({1, 1});
  // The channel is held by a pointer so that the test can destroy it, which closes it, while the
  // subscription lives on.
  auto channel = std::make_unique<WatchChannel<std::uint64_t>>(0);
  auto subscription = std::make_shared<WatchSubscription<std::uint64_t>>(channel->subscribe());
  auto flag = subscription->cancel_flag();
  auto waited = run_task<bool>(runtime, [subscription]() -> asio::awaitable<bool> { co_return co_await subscription->changed(); });
  EXPECT_FALSE(ready_soon(waited, 50ms));
  channel.reset();
  ASSERT_TRUE(ready_soon(waited, 5s));
  // The false result is how a waiter tells a close from a publication, which gives true.
  EXPECT_FALSE(waited.get());
  EXPECT_TRUE(flag->load());
  // After a close has_changed is true as well, so that call alone cannot tell the two apart.
  EXPECT_TRUE(subscription->has_changed());
}

TEST(HoldMarks, CountPerThreadAndFollowTheAccess) {
  MarkedGuarded<int, HeldLock::session> guarded(1);
  EXPECT_EQ(holds_on_this_thread(HeldLock::session), 0);
  {
    auto access = guarded.lock();
    ASSERT_THAT(access, Succeeds());
    EXPECT_EQ(holds_on_this_thread(HeldLock::session), 1);
    EXPECT_EQ(holds_on_this_thread(HeldLock::pr_runtime), 0);
    // Moving the access carries its mark along: the count stays at 1, and it must drop by one in
    // total when both objects go, leaving 0.
    auto moved = std::move(*access);
    EXPECT_EQ(holds_on_this_thread(HeldLock::session), 1);
    // The count belongs to the thread, so another thread sees 0 while the lock is still held here.
    std::thread([] { EXPECT_EQ(holds_on_this_thread(HeldLock::session), 0); }).join();
  }
  EXPECT_EQ(holds_on_this_thread(HeldLock::session), 0);
}

// The guard against a wait or an event under a synchronous lock, which can deadlock.
TEST(HoldMarksDeathTest, AWaitOrAnEventUnderAHeldLockStops) {
  // With the checks off nothing would stop the statements, and every EXPECT_DEATH would fail, so
  // the test is skipped.
  if (!lock_checks_enabled()) GTEST_SKIP() << "this build has the lock checks off";
  // The threadsafe style runs the test binary again for each death statement instead of only
  // forking, which matters because some statements start threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  MarkedGuarded<int, HeldLock::pr_runtime> guarded(1);
  // The statement runs in a child process, so the lock it takes is not held in the test itself
  // afterwards.
  EXPECT_DEATH(
      {
        auto access = guarded.lock();
        expect_not_held({HeldLock::session, HeldLock::pr_runtime}, "a test's wait");
      },
      "a test's wait while a synchronous lock is held");
  // Another lock held, or this one released, passes.
  {
    auto access = guarded.lock();
    ASSERT_THAT(access, Succeeds());
    expect_not_held({HeldLock::session, HeldLock::activity_log}, "a test's event");
  }
  expect_not_held({HeldLock::pr_runtime}, "a test's wait");

  // A task that waits on a watch with the lock taken on its own thread.
  EXPECT_DEATH(
      {
        AsyncRuntime runtime({1, 1});
        WatchChannel<int> channel(0);
        auto subscription = std::make_shared<WatchSubscription<int>>(channel.subscribe());
        run_task<bool>(runtime, [&guarded, subscription]() -> asio::awaitable<bool> {
          // The lock has to be taken inside the task. Marks are kept per thread, so one taken in
          // the test body would not be seen by the check on the runtime's thread.
          auto access = guarded.lock();
          co_return co_await subscription->changed();
        }).wait();
      },
      "a watch wait while a synchronous lock is held");
}

// The lock order: a lock is taken only while every lock the thread holds comes before
// it, and the workspace's is never held with a runtime's. Each pair is checked as the
// marked guards check it.
TEST(LockOrder, EachPairOfLocksIsAllowedOneWayOrNeither) {
  using enum HeldLock;
  struct Pair {
    HeldLock held;
    HeldLock taking;
    bool allowed;
  };
  // The rows give the order session, sync_runtime, pr_runtime, activity_log. The workspace comes
  // after the session and before the activity log, but is refused with both runtimes in either
  // direction. The last row allows a second hold of the same kind.
  const Pair pairs[] = {
      {session, workspace, true},        {workspace, session, false},
      {session, pr_runtime, true},       {pr_runtime, session, false},
      {session, sync_runtime, true},     {sync_runtime, session, false},
      {sync_runtime, pr_runtime, true},  {pr_runtime, sync_runtime, false},
      {pr_runtime, activity_log, true},  {activity_log, pr_runtime, false},
      {workspace, activity_log, true},   {activity_log, workspace, false},
      {workspace, pr_runtime, false},    {pr_runtime, workspace, false},
      {workspace, sync_runtime, false},  {sync_runtime, workspace, false},
      {activity_log, session, false},    {workspace, workspace, true},
  };
  for (const Pair& pair : pairs) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(pair.held) << " then " << static_cast<int>(pair.taking));
    EXPECT_EQ(may_take_while_holding(pair.held, pair.taking), pair.allowed);
  }
}

// A lock taken out of order stops, naming the lock taken and the one held with the
// places each was taken; the last poll snapshot of the pull-request side and a list
// deadlocked this way.
TEST(LockOrderDeathTest, ALockTakenOutOfOrderStopsNamingBothPlaces) {
  if (!lock_checks_enabled()) GTEST_SKIP() << "this build has the lock checks off";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  MarkedGuarded<int, HeldLock::pr_runtime> runtime(1);
  MarkedGuarded<int, HeldLock::workspace> workspace(2);
  MarkedGuarded<int, HeldLock::session> session(3);
  // These are separate mutexes, so nothing really blocks: the stop comes from the order check
  // alone. The message names the lock being taken first and the held one second. The pattern
  // accepts any path prefix and any line number, so moving the code does not break it.
  EXPECT_DEATH(
      {
        auto polling = runtime.lock();
        auto listing = workspace.lock();
      },
      "the workspace lock taken at [^ ]*tests/app/lib/concurrency_test.cpp:[0-9]+ while the pull-request runtime "
      "lock taken at [^ ]*tests/app/lib/concurrency_test.cpp:[0-9]+ is held");
  EXPECT_DEATH(
      {
        auto listing = workspace.lock();
        auto polling = runtime.lock();
      },
      "the pull-request runtime lock taken at .* while the workspace lock taken at .* is held");
  // The variant that ignores poisoning leaves a mark too, so a later lock is checked against it.
  EXPECT_DEATH(
      {
        auto listing = workspace.lock_even_if_poisoned();
        auto transition = session.lock();
      },
      "the session lock taken at .* while the workspace lock taken at .* is held");
  // Of two holds of one kind (two runtimes), the outer one's place is named.
  MarkedGuarded<int, HeldLock::pr_runtime> other_runtime(4);
  // Handing this location to the outer lock gives it a known line. The inner lock records its own
  // line, so the pattern matches only if the outer place is the one reported as held.
  const std::source_location outer_at = std::source_location::current();
  EXPECT_DEATH(
      {
        auto outer = runtime.lock(outer_at);
        auto inner = other_runtime.lock_even_if_poisoned();
        auto listing = workspace.lock();
      },
      "concurrency_test.cpp:" + std::to_string(outer_at.line()) + " is held");

  // In order, or one at a time, passes.
  {
    auto transition = session.lock();
    ASSERT_THAT(transition, Succeeds());
    {
      // The inner scope frees the workspace before the runtime is taken, since those two may not
      // be held together. The session stays held across both.
      auto listing = workspace.lock();
      ASSERT_THAT(listing, Succeeds());
    }
    auto polling = runtime.lock();
    ASSERT_THAT(polling, Succeeds());
  }
  auto listing = workspace.lock();
  ASSERT_THAT(listing, Succeeds());
}

// The write gate comes before the workspace and both runtimes: waiting for it while one
// of them is held stops, as a wait under the session lock does.
TEST(LockOrderDeathTest, AnAwaitedLockUnderTheWorkspaceOrARuntimeStops) {
  if (!lock_checks_enabled()) GTEST_SKIP() << "this build has the lock checks off";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  MarkedGuarded<int, HeldLock::workspace> workspace(1);
  MarkedGuarded<int, HeldLock::sync_runtime> sync(2);
  // The parameter is generic because the two guarded values have different lock kinds in their
  // types. The runtime and the gate are made inside the call, so they exist only in the child
  // process.
  const auto waits_under = [](auto& guarded) {
    AsyncRuntime runtime({1, 1});
    auto gate = AsyncMutex::create();
    run_task<bool>(runtime, [&guarded, gate]() -> asio::awaitable<bool> {
      auto access = guarded.lock();
      // Nobody holds the gate, so this would not have to wait, yet it must still stop. The check
      // looks at what the thread holds and not at whether the gate is busy.
      auto write = co_await gate->lock();
      co_return true;
    }).wait();
  };
  EXPECT_DEATH(waits_under(workspace), "an asynchronous lock while a synchronous lock is held");
  EXPECT_DEATH(waits_under(sync), "an asynchronous lock while a synchronous lock is held");
}

}  // namespace
}  // namespace veltrix_lib::lib
