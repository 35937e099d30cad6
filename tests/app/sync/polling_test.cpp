// What the pull-request side asks of the sync poller: a wake-up, and delete approvals
// handed over with one wake-up.
#include "app/sync/polling.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "app/sync/runtime.hpp"
#include "app/test_app.hpp"
#include "support/expected_matchers.hpp"

namespace veltrix_lib::sync::polling {
namespace {

using veltrix::testing::Succeeds;

using namespace std::chrono_literals;

// Member order matters: `runtime` is created through `test_app`, so it must be declared after it.
struct SyncApp {
  testing::TestApp test_app;
  std::shared_ptr<ManagedSyncRuntime> runtime = test_app.app().manage(std::make_shared<ManagedSyncRuntime>(
      SyncRuntime::create(std::nullopt, "sync-targets.json", "sync-state.json", "sync-log.json")));
  lib::App& app() { return test_app.app(); }
  std::shared_ptr<lib::PollWake> wake() { return runtime->lock().value()->poll_notify; }
};

// Two requests leave one pending wake-up, so the first take succeeds and the second finds nothing.
// The remaining calls need only return, first for an application without a runtime, then for one
// whose lock is poisoned.
TEST(SyncWakeUps, AWakeUpIsKeptOnceAndNothingHappensWithoutARuntime) {
  SyncApp s;
  wake_sync_cycle(s.app());
  wake_sync_cycle(s.app());
  EXPECT_TRUE(s.wake()->try_take());
  EXPECT_FALSE(s.wake()->try_take());
  testing::TestApp bare;
  wake_sync_cycle(bare.app());
  register_delete_approvals(bare.app(), {DeleteApproval{"team", "a.md", {}}});
  testing::poison(*s.runtime);
  wake_sync_cycle(s.app());
  register_delete_approvals(s.app(), {DeleteApproval{"team", "a.md", {}}});
}

// The approvals are passed without a time. The registration must fill in one shared instant, not
// earlier than the one read here before the call.
TEST(SyncWakeUps, ApprovalsAreStampedWithOneInstantAndWakeOnce) {
  SyncApp s;
  const auto before = std::chrono::steady_clock::now();
  register_delete_approvals(s.app(), {DeleteApproval{"team", "a.md", {}}, DeleteApproval{"team", "", {}}});
  // The guard stays held to the end of the test, which keeps the reference to the list below
  // valid.
  auto held = s.runtime->lock().value();
  const auto& approvals = held->clone.delete_approvals;
  ASSERT_EQ(approvals.size(), 2u);
  EXPECT_EQ(approvals[0].prefix, "a.md");
  EXPECT_EQ(approvals[1].context, "team");
  EXPECT_GE(approvals[0].granted_at, before);
  EXPECT_EQ(approvals[0].granted_at, approvals[1].granted_at);
  EXPECT_TRUE(held->poll_notify->try_take());
  EXPECT_FALSE(held->poll_notify->try_take());
}

TEST(SyncWakeUps, NoApprovalsTouchNeitherTheLockNorTheWakeUp) {
  SyncApp s;
  // Fetched first because `wake()` takes the runtime lock itself and would block once the lock is
  // held below.
  auto wake = s.wake();
  auto held = s.runtime->lock();
  ASSERT_THAT(held, Succeeds());
  // Runs on another thread against a held lock. If an empty list still asked for the lock, the
  // call would block and the wait below would time out.
  auto done = std::async(std::launch::async, [&] { register_delete_approvals(s.app(), {}); });
  EXPECT_EQ(done.wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(wake->try_take());
}

}  // namespace
}  // namespace veltrix_lib::sync::polling
