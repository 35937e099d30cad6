/*
 * Runs the polling loop and its single tick. The loop takes a background lease, runs a tick, then
 * sleeps until the period ends or a wake-up arrives, sooner if a tick is owed. A tick fetches,
 * checks that the session may be polled, claims the read gate and races the cycle against its time
 * limit. The outcome is then booked under the session lock, where the failure count and the
 * reported kinds decide which events go out. Runtime locks are taken in short scopes and released
 * before each await.
 */
#include "app/pr/polling.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "app/data/publication_writes.hpp"
#include "app/ipc/dto/pr_events.hpp"
#include "app/lib/call_record.hpp"
#include "app/pr/fetch.hpp"
#include "app/pr/log.hpp"
#include "app/pr/poll_cycle.hpp"
#include "app/pr/poll_race.hpp"
#include "app/pr/poll_support.hpp"
#include "app/pr/repository_resolution.hpp"
#include "app/pr/runtime.hpp"
#include "app/pr/session_probe.hpp"
#include "app/pr/write_gate.hpp"
#include "app/repository/access.hpp"
#include "app/lib/poll_wait.hpp"
#include "platform/log.hpp"

namespace veltrix_lib::pr::polling {
namespace {

using client::GhError;
using client::GhErrorText;
using ipc::dto::pr_events::PrEvent;
using Result = std::expected<void, GhError>;
using Clock = std::chrono::steady_clock;

constexpr const char* kLogModule = "veltrix_lib::pr::polling";

GhError network(std::string_view text) { return GhError{GhError::Network{GhErrorText{std::string(text), {}}}}; }

bool is_transient(const GhError& error) {
  return std::holds_alternative<GhError::RateLimit>(error.value) || std::holds_alternative<GhError::Network>(error.value);
}

// Clamps instead of casting directly, since 4,294,967,296 ms would otherwise wrap to 0.
std::uint32_t whole_milliseconds(Clock::duration elapsed) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  if (ms < 0) return 0;
  if (ms > std::numeric_limits<std::uint32_t>::max()) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(ms);
}

void emit(lib::App& app, PrEvent event) { (void)log::log_and_emit(app, std::move(event)); }

// Steps 10 and 11 of a tick once the cycle has ended: the caller holds the session lock.
void account_for(lib::App& app, ManagedPrRuntime& runtime, const Result& result, std::optional<SessionStamp> observed,
                 TickOrigin origin, std::uint32_t duration_ms) {
  if (result) {
    if (auto held = runtime.lock()) {
      (*held)->consecutive_failures = 0;
      (*held)->reported_failure_kinds.clear();
    }
  } else {
    const GhError& error = result.error();
    bool concerns_session = false;
    if (auto held = runtime.lock()) {
      const PrRuntime& r = **held;
      // A 401 counts against the session only if the cycle recorded a stamp and both counters
      // still match it. If either counter moved during the cycle, the new session is not blocked
      // for the old one's failure.
      concerns_session =
          observed && *observed == SessionStamp{r.session_epoch, r.status_generation} && !r.closing;
    }
    if (concerns_session && std::holds_alternative<GhError::Auth>(error.value)) {
      emit(app, {ipc::dto::pr_events::AuthInvalidated{client::display_text(error)}});
      if (auto held = runtime.lock()) (*held)->auth_blocked = true;
    }
    bool report = true;
    if (auto held = runtime.lock()) {
      PrRuntime& r = **held;
      // A count that went back to 0 (a healthy tick, a cleared session) starts a new episode.
      if (r.consecutive_failures == 0) r.reported_failure_kinds.clear();
      // Stops at the maximum, because wrapping to 0 would look like a new episode and clear the
      // reported kinds.
      if (r.consecutive_failures != std::numeric_limits<std::uint32_t>::max()) ++r.consecutive_failures;
      // The kind is inserted for requested ticks too, so a later background failure of that kind
      // stays quiet. Background failures of network, network, rate limit report the first and
      // third.
      const bool first_of_kind = r.reported_failure_kinds.insert(error.value.index()).second;
      report = origin == TickOrigin::requested || first_of_kind;
    }
    if (report) emit(app, {ipc::dto::pr_events::PrPolledFailed{client::display_text(error), is_transient(error)}});
  }
  std::uint32_t failures = 0;
  if (auto held = runtime.lock()) failures = (*held)->consecutive_failures;
  emit(app, {ipc::dto::pr_events::PrRefreshComplete{duration_ms, failures}});
}

}  // namespace

asio::awaitable<TickRun> run_poll_tick(lib::App& app, repository_access::RepositoryLease lease, TickOrigin origin) {
  auto runtime = app.state<ManagedPrRuntime>();
  if (!runtime) co_return TickRun{};
  {
    auto held = runtime->lock();
    if (!held || (*held)->signed_out || (*held)->closing) co_return TickRun{};
  }

  auto fetching = [&app] { return fetch::fetch_and_signal(app); };
  // harmless: a failed fetch is logged and the tick goes on with the main fetched last.
  (void)co_await repository_access::spawn_leased_blocking(app, lease, std::move(fetching));
  co_await session_probe::resolve_git_auth_suspect(app);
  {
    // Read after the suspicion is settled, so a block set by then is seen. `origin` is not
    // consulted: a blocked session stops a requested tick here as well.
    auto held = runtime->lock();
    if (held && (*held)->auth_blocked) co_return TickRun{};
  }

  const PollTimings timings = poll_timings(app);
  WriteGateHandle gate;
  std::shared_ptr<lib::PollWake> poller;
  {
    auto held = runtime->lock();
    if (!held) co_return TickRun{std::unexpected(network(kPrStateUnavailable))};
    gate = (*held)->write_gate;
    poller = (*held)->poll_notify;
  }
  // The hold lives until the tick returns, so it also covers the accounting below.
  std::optional<ReadHold> reading = try_begin_background_read(*gate);
  if (!reading) {
    // A refresh the user asked for is owed like the poller's own tick: the poller's
    // next tick meets the same busy repository, and runs once it is free.
    if (origin == TickOrigin::requested && poller) poller->notify();
    co_return TickRun{.result = {}, .busy = true};
  }

  const Clock::time_point start = Clock::now();
  emit(app, {ipc::dto::pr_events::PrRefreshing{}});

  auto control = std::make_shared<CycleControl>();
  // The limit counts from `start`, so the time spent on the fetch and the authentication check is
  // not charged to the cycle.
  const Clock::time_point deadline = start + timings.cycle_limit;
  auto cycle = poll_pr_session(app, lease, control);
  const std::function<bool()> past_limit = [deadline] { return Clock::now() >= deadline; };
  auto ended = co_await await_unless(app, std::move(cycle), past_limit);
  Result result;
  if (ended) {
    result = std::move(*ended);
  } else {
    // No value means the limit passed or the cycle threw. Dropping waits out a claimed commit and
    // refuses later ones, so the stamp read below can no longer change under a claim.
    control->drop();
    // The clock tells the two cases apart: with a 60 s limit, a throw noticed at 3 s gives the
    // worker text, while anything noticed from 60 s on counts as a timeout.
    result = std::unexpected(network(Clock::now() >= deadline ? kRefreshTimedOut : repository::kGithubWorkerFailedText));
  }
  const std::uint32_t duration_ms = whole_milliseconds(Clock::now() - start);

  auto handle = session_lock(app);
  if (!handle) co_return std::unexpected(network(handle.error()));
  // Kept until return, with no await after it, so the check below and the accounting see one
  // session state.
  auto transition = (*handle)->lock();
  if (!transition) co_return std::unexpected(network(kPrStateUnavailable));
  {
    // The session may have ended while the cycle ran; its result is then returned but neither
    // counted nor announced.
    auto held = runtime->lock();
    if (!held || (*held)->signed_out || (*held)->closing) co_return result;
  }
  account_for(app, *runtime, result, control->observed(), origin, duration_ms);
  co_return result;
}

asio::awaitable<void> pr_poller(lib::App& app, std::shared_ptr<lib::PollWake> wake) {
  bool owed = false;  // a tick that could not run, tried again once the repository is free
  for (;;) {
    // While a tick is owed, a running write skips the attempt and leaves the debt standing, which
    // saves a lease and a fetch.
    if (!owed || !write_in_flight(app)) {
      // Cleared before the attempt, so a tick that throws waits a full period instead of retrying
      // at the short interval.
      owed = false;
      if (auto lease = repository_access::admit_background(app)) {
        try {
          owed = (co_await run_poll_tick(app, std::move(*lease), TickOrigin::background)).busy;
        } catch (...) {
          veltrix::platform::log_warn(kLogModule, "a pull-request poll tick failed: {}", lib::current_exception_text());
        }
      } else {
        // Only a refusal because the repository is changing is retried soon; any other waits for
        // the next period or wake-up.
        owed = lease.error() == repository_access::kChangingText;
      }
    }
    const auto period = poll_timings(app).period;
    // With a 60 s period an owed tick is retried after 500 ms; a period shorter than that is used
    // as it is.
    co_await lib::wait_for_tick_or_wake(wake, owed ? std::min(kBusyRetry, period) : period);
  }
}

void start_pr_polling(lib::App& app) {
  auto runtime = app.state<ManagedPrRuntime>();
  if (!runtime) return;
  std::shared_ptr<lib::PollWake> wake;
  {
    auto held = runtime->lock();
    if (!held) return;
    // Set under the lock before the call is recorded, so two callers cannot both start a poller.
    if (!(*held)->poller_started.set_once()) return;
    if (!lib::record_call(app, "start_pr_polling")) {
      (*held)->poller_started.clear();
      return;
    }
    wake = (*held)->poll_notify;
  }
  asio::co_spawn(app.runtime().tasks(), pr_poller(app, std::move(wake)), asio::detached);
}

}  // namespace veltrix_lib::pr::polling
