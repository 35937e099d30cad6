// The pull-request runtime's accessors and registers, and the signal an exclusive
// repository request sends to running pull-request work: real leases, real blocking
// jobs, a real file written while the request waits.
#include "app/pr/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "app/repository/access.hpp"
#include "app/run_task.hpp"
#include "app/test_app.hpp"
#include "support/expected_matchers.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::pr {
namespace {

using veltrix::testing::Succeeds;
using veltrix::testing::FailsWith;

using namespace std::chrono_literals;
using ipc::dto::pr_publication::PrPublicationFailure;
namespace fs = std::filesystem;

// The member order matters: runtime is initialised through test_app.app(), so test_app must be
// declared first. The pointer kept here is the one the app manages, so a field a test sets through
// held() is what the accessors read when they are given app().
struct RuntimeApp {
  testing::TestApp test_app;
  std::shared_ptr<ManagedPrRuntime> runtime = test_app.app().manage(
      std::make_shared<ManagedPrRuntime>(build_pr_runtime("pr-state.json", "pr-log.json", "rename-ledger.json")));
  lib::App& app() { return test_app.app(); }
  // Written as r.held()->field, the Access ends with its full expression. A test that names it
  // does so in a block of its own, because the accessors called next lock the same runtime.
  ManagedPrRuntime::Access held() { return runtime->lock().value(); }
};

// Builds a whole expected value, so that EXPECT_EQ checks both that a call failed and its exact
// text.
std::expected<void, std::string> failed(std::string_view text) { return std::unexpected(std::string(text)); }

// Epoch 0 is that of a fresh runtime and passes. Raising the epoch makes the earlier stamp fail,
// and a close makes even the current stamp fail with the same text.
TEST(PrRuntimeAccessors, EnsureSessionCurrentRefusesAnEarlierEpochAndAClosingSession) {
  RuntimeApp r;
  EXPECT_EQ(ensure_session_current(r.app(), 0), (std::expected<void, std::string>{}));
  const std::uint64_t before = session_stamp(r.app()).value().session_epoch;
  {
    auto held = r.held();
    ++held->session_epoch;  // a sign-out replaced the session
  }
  EXPECT_EQ(ensure_session_current(r.app(), before), failed(kSessionChanged));
  ASSERT_TRUE(begin_close(r.app()));
  // before + 1 is the current epoch here, so the stamp itself matches and only the close can cause
  // this refusal.
  EXPECT_EQ(ensure_session_current(r.app(), before + 1), failed(kSessionChanged));
  EXPECT_EQ(ensure_signed_in(r.app()), failed(kSignedOut));
}

// Two attempts are used: one still open, which the close must cancel, and one already resolved as
// completed, which a later close must leave as it is.
TEST(PrRuntimeAccessors, BeginCloseTwiceRefusesTheSecondAndCancelsARunningSignIn) {
  RuntimeApp r;
  auto attempt = std::make_shared<SignInAttempt>();
  auto claimed = std::make_shared<SignInAttempt>();
  claimed->resolution = SignInAttempt::Resolution::completed;
  auto subscription = r.held()->session_watch.subscribe();
  r.held()->active_sign_in = attempt;

  auto closing = begin_close(r.app());
  ASSERT_THAT(closing, Succeeds());
  EXPECT_EQ(closing->session_epoch, 0u);
  EXPECT_TRUE(attempt->is_cancelled());
  // The close publishes without advancing the epoch: the watcher is woken by the publication
  // itself, and the value it then reads is still 0.
  EXPECT_TRUE(subscription.has_changed());
  EXPECT_EQ(subscription.borrow_and_mark_seen(), 0u);
  EXPECT_THAT(begin_close(r.app()), FailsWith(kAlreadyClosing));

  // Only a running attempt is cancelled.
  r.held()->closing = false;
  // With closing reset by hand, begin_close gets past the check that refused the call before it,
  // and this time finds an attempt that has already been resolved.
  r.held()->active_sign_in = claimed;
  ASSERT_TRUE(begin_close(r.app()));
  EXPECT_EQ(claimed->resolution.load(), SignInAttempt::Resolution::completed);
}

TEST(PrRuntimeAccessors, PublicationAccessAndTheBoundStatePath) {
  RuntimeApp r;
  EXPECT_EQ(publication_access_failure(r.app()), std::nullopt);
  EXPECT_THAT(bound_state_path(r.app()), FailsWith(PrPublicationFailure::RepositoryChanged));
  // A default Scope is enough, since bound_state_path needs an identity to be present before it
  // gives out state_path. Without one it answered RepositoryChanged above.
  r.held()->session_identity = attribution_scope::Scope{};
  r.held()->state_path = "pr-attribution-v1-x.json";
  EXPECT_EQ(bound_state_path(r.app()).value(), fs::path("pr-attribution-v1-x.json"));
  r.held()->closing = true;
  EXPECT_EQ(publication_access_failure(r.app()), PrPublicationFailure::AccessRequired);

  // closing is still true from the step before, yet the answer changes from AccessRequired to
  // Storage: a runtime that cannot be locked is reported ahead of anything its fields say.
  testing::poison(*r.runtime);
  EXPECT_EQ(publication_access_failure(r.app()), PrPublicationFailure::Storage);
  EXPECT_THAT(bound_state_path(r.app()), FailsWith(PrPublicationFailure::Storage));
  const auto unavailable = FailsWith(kPrStateUnavailable);
  EXPECT_THAT(session_stamp(r.app()), unavailable);
  EXPECT_THAT(session_lock(r.app()), unavailable);
  EXPECT_THAT(begin_close(r.app()), unavailable);
  EXPECT_THAT(ensure_signed_in(r.app()), unavailable);
  EXPECT_THAT(ensure_session_current(r.app(), 0), unavailable);
}

TEST(PrRuntimeRegisters, ARecentlyClosedEntryLivesThirtySeconds) {
  PrRuntime runtime = build_pr_runtime("pr-state.json", "pr-log.json", "rename-ledger.json");
  // The clock lambda copies the shared pointer, so advancing *now moves the runtime's time and the
  // test never sleeps.
  auto now = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::time_point{} + 1h);
  runtime.clock = [now] { return *now; };
  mark_recently_closed(runtime, 7);
  *now += 100ms;
  mark_recently_closed(runtime, 8);
  *now += 29s + 800ms;  // 7 is 29.9 s old
  // Entry 7 was marked at 0 s and entry 8 at 0.1 s. The time is now 29.9 s, so their ages are 29.9
  // s and 29.8 s and both stay.
  prune_recently_closed(runtime);
  EXPECT_EQ(runtime.recently_closed.size(), 2u);
  *now += 100ms;  // 7 is 30 s old, 8 29.9 s
  // The limit is exclusive: an entry exactly 30 s old is dropped, one of 29.9 s is kept.
  prune_recently_closed(runtime);
  ASSERT_EQ(runtime.recently_closed.size(), 1u);
  EXPECT_TRUE(runtime.recently_closed.contains(8));
  // Marking again restarts the entry.
  mark_recently_closed(runtime, 8);
  *now += 29s;
  // Entry 8 was first marked 58.9 s ago and marked again 29 s ago, so it survives only because the
  // second mark replaced the first time.
  prune_recently_closed(runtime);
  EXPECT_TRUE(runtime.recently_closed.contains(8));
  // The runtime's window decides: at 29 s an entry of 29 s goes.
  runtime.timings.recently_closed = 29s;
  // The clock has not moved since the last prune. Shortening the window to 29 s is enough to drop
  // the entry, so the window is read at each prune and not fixed when an entry is marked.
  prune_recently_closed(runtime);
  EXPECT_TRUE(runtime.recently_closed.empty());
}

TEST(PrRuntimeRegisters, AnAuthenticationSuspicionIsKeptOnlyWhenNothingElseSpeaks) {
  PrRuntime runtime = build_pr_runtime("pr-state.json", "pr-log.json", "rename-ledger.json");
  runtime.auth_blocked = true;
  // A refused suspicion must not be stored either, as the next check shows; otherwise it would
  // surface once the block is lifted.
  EXPECT_FALSE(record_auth_suspect(runtime, "401"));
  EXPECT_FALSE(runtime.auth_suspect);
  runtime.auth_blocked = false;
  EXPECT_TRUE(record_auth_suspect(runtime, "first"));
  // The register holds one suspicion and the earliest wins: the second call returns false and
  // leaves the message "first" in place.
  EXPECT_FALSE(record_auth_suspect(runtime, "second"));
  // Both values are set after the suspicion was recorded and still appear in the taken one, so
  // take_auth_suspect reads them at the time of taking.
  runtime.api_base = "http://127.0.0.1:1";
  runtime.cached_token = "token";
  auto taken = take_auth_suspect(runtime);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->message, "first");
  EXPECT_EQ(taken->api_base, "http://127.0.0.1:1");
  EXPECT_EQ(taken->cached_token, "token");
  EXPECT_FALSE(take_auth_suspect(runtime));
  runtime.git_transport_warned = true;
  // The take above emptied the register and auth_blocked is false, so the transport warning alone
  // causes this refusal.
  EXPECT_FALSE(record_auth_suspect(runtime, "third"));
}

TEST(PrRuntime, AFreshRuntimeHasItsFilesAndNothingElse) {
  PrRuntime runtime = build_pr_runtime("/p/pr-state.json", "/p/pr-log.json", "/p/rename-ledger.json");
  // The session path is not passed in; it is derived from the folder of the other files.
  EXPECT_EQ(runtime.session_path, fs::path("/p/repository-session.json"));
  EXPECT_EQ(runtime.scope_state_path, runtime.state_path);
  EXPECT_EQ(runtime.scope_ledger_path, runtime.ledger_path);
  EXPECT_EQ(runtime.session_watch.publications(), 0u);
  EXPECT_FALSE(runtime.poller_started);
  EXPECT_FALSE(runtime.write_gate->in_flight_write->is_locked());
  EXPECT_FALSE(runtime.write_gate->background_read->is_locked());
  EXPECT_FALSE(runtime.closing || runtime.signed_out || runtime.session_loaded);
}

// Starts an exclusive request on the task runtime; ready once it is granted.
std::future<repository_access::ExclusiveRepositoryLease> wait_exclusive(lib::App& app) {
  // The request runs on the app's own task runtime, which leaves the test thread free to poll the
  // future. The lambda keeps only a reference, so app must outlive the request.
  return testing::run_task<repository_access::ExclusiveRepositoryLease>(
      app.runtime(), [&app] { return repository_access::acquire_exclusive(app); });
}

TEST(GateSignal, StopsRacingWorkButWaitsForTheWriteToFinishItsFile) {
  RuntimeApp r;
  veltrix::testing::TempDir dir;
  const fs::path written = dir / "written.txt";
  auto attempt = std::make_shared<SignInAttempt>();
  r.held()->active_sign_in = attempt;
  auto subscription = std::make_shared<lib::WatchSubscription<std::uint64_t>>(r.held()->session_watch.subscribe());
  std::shared_ptr<std::atomic<bool>> cancel = subscription->cancel_flag();
  const WriteGateHandle gate = r.held()->write_gate;

  auto lease = repository_access::read_lease(r.app());
  ASSERT_THAT(lease, Succeeds());
  // The hold is moved into the writing job below and lives as long as that job, which is why the
  // gate can be taken again at the end of the test.
  std::optional<WriteHold> write = try_hold_write(*gate);
  ASSERT_TRUE(write);

  // A write that runs to its end, slowly, and a read that polls its cancel flag, both
  // blocking jobs with a clone of the lease.
  auto write_started = std::make_shared<std::promise<void>>();
  auto writing = testing::run_task<std::uintmax_t>(
      r.app().runtime(),
      [&app = r.app(), lease = *lease, hold = std::move(*write), written,
       write_started]() mutable -> asio::awaitable<std::uintmax_t> {
        auto job = [hold = std::move(hold), written, write_started] {
          std::ofstream out(written);
          // Tells the test that the job is running and has its file open, so the exclusive request
          // cannot come before the write has begun.
          write_started->set_value();
          // Ten rounds of 60 ms keep the write going for at least 0.6 s, while the read polls
          // every 5 ms and so has time to stop first.
          for (int i = 0; i < 10; ++i) {
            out << "line " << i << "\n" << std::flush;
            std::this_thread::sleep_for(60ms);
          }
          out.close();
          return fs::file_size(written);
        };
        auto result = co_await repository_access::spawn_leased_blocking(app, lease, std::move(job));
        // A job that could not run counts as 0 bytes, which fails the size check at the end.
        co_return result ? *result : 0;
      });
  write_started->get_future().wait();
  auto reading = testing::run_task<bool>(
      r.app().runtime(), [&app = r.app(), lease = *lease, cancel]() -> asio::awaitable<bool> {
        auto job = [cancel] {
          // The loop is bounded at 1000 polls of 5 ms, so a signal that never comes ends as false
          // after some 5 s and not as a hang.
          for (int i = 0; i < 1000; ++i) {
            if (cancel->load()) return true;
            std::this_thread::sleep_for(5ms);
          }
          return false;
        };
        auto result = co_await repository_access::spawn_leased_blocking(app, lease, std::move(job));
        co_return result && *result;
      });
  auto woken_future = testing::run_task<bool>(r.app().runtime(), [subscription] { return subscription->changed(); });
  // Only the jobs' clones hold the gate now.
  lease = std::unexpected(std::string("released"));

  // The request must start after the test has given up its own lease. Otherwise it would wait for
  // that lease too, and the grant would say nothing about the jobs.
  auto exclusive = wait_exclusive(r.app());
  ASSERT_EQ(woken_future.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(woken_future.get());
  EXPECT_TRUE(attempt->is_cancelled());
  EXPECT_EQ(ensure_session_current(r.app(), 0), failed(kRepositoryChanging));
  ASSERT_EQ(reading.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(reading.get());
  // The read gave up while the write still runs, and the request still waits for it.
  EXPECT_EQ(writing.wait_for(0s), std::future_status::timeout);
  EXPECT_EQ(exclusive.wait_for(0s), std::future_status::timeout);

  ASSERT_EQ(exclusive.wait_for(10s), std::future_status::ready);
  // Checked without waiting: once the request is granted, the write's result must already be
  // there.
  ASSERT_EQ(writing.wait_for(0s), std::future_status::ready);
  // Each line is "line ", one digit and a newline, 7 bytes, and ten of them make 70. A write cut
  // short would give less.
  EXPECT_EQ(writing.get(), 70u);
  EXPECT_TRUE(try_hold_write(*gate));
}

TEST(GateSignal, AGrantedExclusiveLeaseWithdrawsAnOpenSignInAndKeepsAClaimedOne) {
  for (bool waits : {false, true}) {
    SCOPED_TRACE(waits);
    RuntimeApp r;
    auto open = std::make_shared<SignInAttempt>();
    r.held()->active_sign_in = open;
    // The optional lets one loop body serve both rounds: without a lease the request has nothing
    // to wait for, and the reset below does nothing.
    std::optional<std::expected<repository_access::RepositoryLease, std::string>> lease;
    if (waits) lease = repository_access::read_lease(r.app());
    auto exclusive = wait_exclusive(r.app());
    lease.reset();
    ASSERT_EQ(exclusive.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(open->is_cancelled());
    // An open attempt is removed from the runtime as well as cancelled, whereas the completed one
    // below keeps both its place and its resolution.
    EXPECT_FALSE(r.held()->active_sign_in);
  }
  RuntimeApp r;
  auto claimed = std::make_shared<SignInAttempt>();
  claimed->resolution = SignInAttempt::Resolution::completed;
  r.held()->active_sign_in = claimed;
  ASSERT_EQ(wait_exclusive(r.app()).wait_for(5s), std::future_status::ready);
  EXPECT_EQ(r.held()->active_sign_in, claimed);
  EXPECT_EQ(claimed->resolution.load(), SignInAttempt::Resolution::completed);
}

TEST(GateSignal, WithoutARuntimeOrWithAPoisonedOneTheRequestIsStillGranted) {
  for (bool poisoned : {false, true}) {
    SCOPED_TRACE(poisoned);
    // The app without a managed runtime is used in the first round, the poisoned one in the
    // second. Signalling pull-request work is impossible in both, and neither may block the grant.
    testing::TestApp absent;
    RuntimeApp r;
    lib::App& app = poisoned ? r.app() : absent.app();
    if (poisoned) testing::poison(*r.runtime);
    auto lease = repository_access::read_lease(app);
    ASSERT_THAT(lease, Succeeds());
    auto exclusive = wait_exclusive(app);
    // The timeout shows that the request still respects the read lease; the grant must follow only
    // after its release.
    EXPECT_EQ(exclusive.wait_for(50ms), std::future_status::timeout);
    lease = std::unexpected(std::string("released"));
    EXPECT_EQ(exclusive.wait_for(5s), std::future_status::ready);
  }
}

}  // namespace
}  // namespace veltrix_lib::pr
