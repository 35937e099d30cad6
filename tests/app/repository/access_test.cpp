// The repository gate on its own: read permits, the exclusive lease with its queue,
// leases carried into blocking jobs, the background and token admissions, and the
// path helpers.
#include "app/repository/access.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "app/data_folder/boot.hpp"
#include "app/test_app.hpp"
#include "support/expected_matchers.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::repository_access {
namespace {

using veltrix::testing::Succeeds;
using veltrix::testing::FailsWith;
using testing::TestApp;

// Starts an exclusive wait on the task runtime; the future is ready once it is granted.
std::future<ExclusiveRepositoryLease> wait_exclusive(lib::App& app) {
  // The promise is shared because the coroutine may finish after this function has returned. The
  // app is captured by reference, so it must outlive the wait.
  auto granted = std::make_shared<std::promise<ExclusiveRepositoryLease>>();
  std::future<ExclusiveRepositoryLease> future = granted->get_future();
  asio::co_spawn(
      app.runtime().tasks(),
      [&app, granted]() -> asio::awaitable<void> { granted->set_value(co_await acquire_exclusive(app)); },
      asio::detached);
  return future;
}

// Waits until an exclusive request is queued (no read permit is handed out any more).
void until_queued(lib::App& app) {
  // A permit won by the probe is a temporary that is gone before the sleep, so the probe does not
  // hold back the request it waits for. The loop gives up after about 2 s (1000 rounds of 2 ms)
  // without reporting it, so the caller has to check the gate afterwards.
  for (int i = 0; i < 1000 && gate_state(app)->try_read(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

TEST(RepositoryGate, ReadLeasesShareAndExcludeTheExclusiveLease) {
  TestApp test_app;
  lib::App& app = test_app.app();
  auto first = read_lease(app);
  auto second = read_lease(app);
  ASSERT_TRUE(first && second);
  auto refused = try_exclusive_lease(app);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "A repository operation is still running.");
  { auto dropped = std::move(*second); }
  // Copying a lease shares its permit instead of taking another: the count is 2, one for `first`
  // and one for `copy`. Dropping `first` therefore still leaves the gate held for reading.
  RepositoryLease copy = *first;
  EXPECT_EQ(copy.use_count(), 2);
  { auto dropped = std::move(*first); }
  EXPECT_FALSE(try_exclusive_lease(app));
  { auto dropped = std::move(copy); }
  // With the last copy gone the exclusive lease is granted, and it must stay in this variable
  // while the read below is refused.
  auto exclusive = try_exclusive_lease(app);
  ASSERT_THAT(exclusive, Succeeds());
  auto busy = read_lease(app);
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error(), "The data repository is changing. Retry when the change finishes.");
}

TEST(RepositoryGate, AnExclusiveRequestGrantedAtOnceNeedsNoWait) {
  TestApp test_app;
  auto granted = wait_exclusive(test_app.app());
  // The limit turns a request that is not granted into a failed test instead of a hang.
  ASSERT_EQ(granted.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto lease = granted.get();
  EXPECT_FALSE(is_repository_available(test_app.app()));
}

TEST(RepositoryGate, QueuedExclusiveRequestsAreServedInOrder) {
  TestApp test_app;
  lib::App& app = test_app.app();
  auto reader = read_lease(app);
  ASSERT_THAT(reader, Succeeds());
  auto first = wait_exclusive(app);
  until_queued(app);
  EXPECT_FALSE(is_repository_available(app));
  auto second = wait_exclusive(app);
  // Reads are already refused because of the first request, so the second one's arrival in the
  // queue cannot be observed; the pause gives it time to get there.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  { auto dropped = std::move(*reader); }
  ASSERT_EQ(first.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // The first lease is granted but still sits inside its future, so the second request has to keep
  // waiting. Taking the lease out in the next block and dropping it lets the second one through.
  EXPECT_EQ(second.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  { auto lease = first.get(); }
  ASSERT_EQ(second.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  { auto lease = second.get(); }
  EXPECT_TRUE(is_repository_available(app));
  EXPECT_TRUE(try_exclusive_lease(app));
}

TEST(RepositoryGate, TheAvailabilityProbeLeavesNoPermit) {
  TestApp test_app;
  EXPECT_TRUE(is_repository_available(test_app.app()));
  // A read permit left behind by the probe would make this request fail, as any live read lease
  // does.
  EXPECT_TRUE(try_exclusive_lease(test_app.app()));
}

TEST(RepositoryGate, ABlockingJobKeepsItsLeaseUntilItEnds) {
  TestApp test_app;
  lib::App& app = test_app.app();
  std::promise<void> finish_job;
  std::shared_future<void> may_finish = finish_job.get_future().share();
  auto job_done = std::make_shared<std::promise<int>>();
  std::future<int> result = job_done->get_future();
  {
    // The block ends the test's own copy of the lease, so afterwards the copies carried by the
    // coroutine and its job are what hold off the exclusive request.
    auto lease = read_lease(app);
    ASSERT_THAT(lease, Succeeds());
    asio::co_spawn(
        app.runtime().tasks(),
        [&app, lease = *lease, may_finish, job_done]() -> asio::awaitable<void> {
          auto job = [may_finish] {
            may_finish.wait();
            return 7;
          };
          auto done = co_await spawn_leased_blocking(app, lease, std::move(job));
          // A job that could not be run is reported as -1, so the check for 7 fails at once
          // instead of waiting on a promise that is not set.
          job_done->set_value(done ? *done : -1);
        },
        asio::detached);
  }
  auto exclusive = wait_exclusive(app);
  // The job is blocked on `may_finish`, so this timeout shows that its lease is still held
  // although the block above has ended.
  EXPECT_EQ(exclusive.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  finish_job.set_value();
  ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(result.get(), 7);
  EXPECT_EQ(exclusive.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST(BackgroundAdmission, IgnoresTokensAndRefusesWithText) {
  TestApp test_app;
  lib::App& app = test_app.app();
  EXPECT_TRUE(admit_background(app));
  // Pending recovery refuses background work and also makes the repository unavailable, with no
  // lease taken by anyone.
  auto recovery = app.manage(std::make_shared<data_folder::boot::BootRecovery>(true));
  auto refused = admit_background(app);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "The saved repository selection requires recovery");
  EXPECT_FALSE(is_repository_available(app));
  // Recovery is cleared before the exclusive lease is taken, so the second refusal comes from the
  // gate and carries the gate's text.
  recovery->clear();
  auto exclusive = try_exclusive_lease(app);
  refused = admit_background(app);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "The data repository is changing. Retry when the change finishes.");
}

TEST(TokenAdmission, RefusesAChangedContext) {
  TestApp test_app;
  lib::App& app = test_app.app();
  const std::string token = repository_context::current_token(app);
  EXPECT_TRUE(admit_with_token(app, token));
  EXPECT_TRUE(ensure_context_unchanged(app, token));
  // Advancing the context makes the token taken above stale without touching the gate.
  repository_context::context(app)->advance();
  EXPECT_THAT(admit_with_token(app, token), FailsWith(AdmissionFailure::Stale));
  auto changed = ensure_context_unchanged(app, token);
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error(), "The repository context changed before activation");
  app.manage(std::make_shared<data_folder::boot::BootRecovery>(true));
  // A fresh token is read here so that staleness cannot be the reason for the refusal.
  EXPECT_THAT(admit_with_token(app, repository_context::current_token(app)), FailsWith(AdmissionFailure::Recovery));
  auto exclusive = try_exclusive_lease(app);
  // All three reasons now apply: the token is stale, recovery is pending and the gate is closed.
  // Busy is the one reported.
  EXPECT_THAT(admit_with_token(app, token), FailsWith(AdmissionFailure::Busy));
}

TEST(Refusal, IsTheRepositoryAccessObject) {
  EXPECT_EQ(refusal_value(AdmissionFailure::Busy), R"({"kind":"repository_access","reason":"busy"})");
  EXPECT_EQ(refusal_value(AdmissionFailure::Stale), R"({"kind":"repository_access","reason":"stale"})");
  EXPECT_EQ(refusal_value(AdmissionFailure::Recovery), R"({"kind":"repository_access","reason":"recovery"})");
}

TEST(ContextHeader, OnlyTabAndVisibleAsciiCount) {
  struct Case {
    std::string value;
    bool kept;
  };
  // The cases sit on the edges of the accepted range: space (0x20) and tilde (0x7e) pass, while
  // 0x1f and 0x7f, one step outside, do not. The last value needs its explicit length of 3, or the
  // string would end at the zero byte and pass as "a".
  for (const auto& [value, kept] : {Case{"abc/0", true}, Case{"a\tb ~", true}, Case{"", true},
                                    Case{"abc\x7f", false}, Case{"abc\x1f", false}, Case{"\xc3\xa9", false},
                                    Case{std::string("a\0b", 3), false}}) {
    SCOPED_TRACE(value);
    ipc::Headers headers{{"x-veltrix-repository-context", value}};
    EXPECT_EQ(context_header(headers).has_value(), kept);
  }
  // A missing header gives no value, unlike a header that is present but empty, which is kept.
  EXPECT_FALSE(context_header({}));
}

}  // namespace
}  // namespace veltrix_lib::repository_access
