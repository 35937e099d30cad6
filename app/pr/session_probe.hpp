#pragma once
// The reads that check a hosting session against its server, raced against the session
// watch so that a sign-out, a rebinding or a data-folder switch never waits for a slow
// server: the wait polls the watch first, then the work, then a time limit. And the
// corroboration of a git authentication suspicion, which reads the account with the
// session's token before the session's authentication is declared dead.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include <asio/awaitable.hpp>
#include <asio/post.hpp>

#include "app/ipc/dto/pr_account.hpp"
#include "app/lib/app.hpp"
#include "app/lib/concurrency.hpp"
#include "app/lib/runtime.hpp"
#include "app/pr/client/account.hpp"
#include "app/pr/client/error.hpp"
#include "app/pr/runtime.hpp"

namespace veltrix_lib::pr::session_probe {

// The session watch fired before the work ended.
struct Cancelled {};
// The time limit passed before the work ended.
struct TimedOut {};

using Instant = std::chrono::steady_clock::time_point;
using StopFlag = std::shared_ptr<std::atomic<bool>>;

enum class WaitEnd { work, cancelled, timed_out };

// Waits, polling every few milliseconds in this order, for `changes` to see a
// publication or a close (cancelled), for `ready` (work), and, with a deadline, for
// `clock` to reach it (timed out). Never awaits while a lock is held.
asio::awaitable<WaitEnd> wait_for_work(const lib::WatchSubscription<std::uint64_t>& changes,
                                       std::function<bool()> ready, MonotonicClock clock,
                                       std::optional<Instant> deadline);

// What a job given the stop flag answered, or how it threw.
template <class F>
using StopJobResult =
    std::expected<lib::runtime_detail::JobValue<std::invoke_result_t<F&, const StopFlag&>>, lib::JobPanicked>;
template <class F>
using RaceResult = std::variant<Cancelled, TimedOut, StopJobResult<F>>;

// Runs `job(stop)` on the blocking pool and waits as `wait_for_work` does. `stop` is
// raised as soon as the wait ends for any reason, so a request the job sends is dropped
// by the HTTP layer; a job left behind finishes on its own and its result is dropped.
// What the job captured (a repository lease) lives until the job returns.
template <class F>
asio::awaitable<RaceResult<F>> race_blocking(lib::App& app, const lib::WatchSubscription<std::uint64_t>& changes,
                                             F job, MonotonicClock clock = &std::chrono::steady_clock::now,
                                             std::optional<Instant> deadline = std::nullopt) {
  using Result = StopJobResult<F>;
  struct Slot {
    std::mutex mutex;
    std::optional<Result> result;
    std::atomic<bool> done{false};
  };
  auto slot = std::make_shared<Slot>();
  StopFlag stop = std::make_shared<std::atomic<bool>>(false);
  auto run = [slot, stop, job = std::move(job)]() mutable {
    auto bound = [&job, &stop] { return job(stop); };
    Result result = lib::runtime_detail::run_caught(bound);
    {
      std::lock_guard lock(slot->mutex);
      slot->result = std::move(result);
    }
    slot->done.store(true);
  };
  asio::post(app.runtime().blocking(), std::move(run));
  auto ready = [slot] { return slot->done.load(); };
  const WaitEnd end = co_await wait_for_work(changes, std::move(ready), std::move(clock), deadline);
  stop->store(true);
  if (end == WaitEnd::cancelled) co_return RaceResult<F>{Cancelled{}};
  if (end == WaitEnd::timed_out) co_return RaceResult<F>{TimedOut{}};
  std::lock_guard lock(slot->mutex);
  co_return RaceResult<F>{std::move(*slot->result)};
}

// The signed-in account with its scopes and the repository record, as one probe read.
struct ProbedRepository {
  client::AuthenticatedUser account;
  client::GhRepo repository;
};
using RepositoryRead = std::variant<Cancelled, std::expected<ProbedRepository, client::GhError>>;

// GET /user and, when it succeeded, GET /repos/<owner>/<repo> with `rest`, raced against
// `changes`; the first failure ends the read. A job that throws is the network failure
// "GitHub worker failed".
asio::awaitable<RepositoryRead> repository_probe_or_cancel(lib::App& app, client::GithubClient rest,
                                                           std::string owner, std::string repo,
                                                           const lib::WatchSubscription<std::uint64_t>& changes);

// What a failed GitHub read means for the session: 401 invalid; a credential category an
// Azure DevOps failure; 403 and 404 a GitHub failure; every other kind unreachable with
// its reason (a validation failure as an invalid response).
ipc::dto::pr::PatProbeDto classify_probe_failure(const client::GhError& error);

// How long the corroboration waits for GitHub.
inline constexpr std::chrono::seconds kSuspectProbeLimit{10};

inline constexpr std::string_view kTransportNotice =
    " \u2014 the stored GitHub token is valid, so this is a git transport problem (proxy, git < 2.31, or repo "
    "access), not a dead token";

// Corroborates the git authentication suspicion the runtime holds, once: discarded
// unsent for a signed-out, closing or Azure DevOps session; otherwise GET /user with the
// session's token (cached, else stored), raced against the session watch and limited to
// 10 seconds on the runtime's clock. A 401 invalidates the session's authentication; a
// success binds the account and, the first time only, sends "pr_polled_failed" with
// `transient` true; anything else, a changed session or the time limit has no effect.
// Never fails; the suspicion is gone afterwards.
asio::awaitable<void> resolve_git_auth_suspect(lib::App& app);

}  // namespace veltrix_lib::pr::session_probe
