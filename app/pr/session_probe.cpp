#include "app/pr/session_probe.hpp"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "app/git/credentials.hpp"
#include "app/lib/test_network.hpp"
#include "app/pr/log.hpp"
#include "app/pr/repository_resolution.hpp"
#include "app/pr/session.hpp"
#include "app/pr/session_token.hpp"

namespace veltrix_lib::pr::session_probe {
namespace {

using client::GhError;
using ipc::dto::github_auth::GithubSignInFailure;
using ipc::dto::pr::PatProbeDto;

constexpr std::chrono::milliseconds kPollEvery{5};

PatProbeDto unreachable(GithubSignInFailure reason) { return PatProbeDto{PatProbeDto::Unreachable{reason}}; }

}  // namespace

asio::awaitable<WaitEnd> wait_for_work(const lib::WatchSubscription<std::uint64_t>& changes,
                                       std::function<bool()> ready, MonotonicClock clock,
                                       std::optional<Instant> deadline) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    if (changes.has_changed()) co_return WaitEnd::cancelled;
    if (ready()) co_return WaitEnd::work;
    if (deadline && clock() >= *deadline) co_return WaitEnd::timed_out;
    timer.expires_after(kPollEvery);
    co_await timer.async_wait(asio::use_awaitable);
  }
}

asio::awaitable<RepositoryRead> repository_probe_or_cancel(lib::App& app, client::GithubClient rest,
                                                           std::string owner, std::string repo,
                                                           const lib::WatchSubscription<std::uint64_t>& changes) {
  auto job = [rest = std::move(rest), owner = std::move(owner),
              repo = std::move(repo)](const StopFlag& stop) -> std::expected<ProbedRepository, GhError> {
    auto account = client::get_authenticated_user(rest, stop);
    if (!account) return std::unexpected(std::move(account.error()));
    auto repository = client::get_repository(rest, owner, repo, stop);
    if (!repository) return std::unexpected(std::move(repository.error()));
    return ProbedRepository{std::move(*account), std::move(*repository)};
  };
  auto raced = co_await race_blocking(app, changes, std::move(job));
  if (raced.index() != 2) co_return RepositoryRead{Cancelled{}};
  auto& finished = std::get<2>(raced);
  if (!finished) {
    co_return RepositoryRead{std::expected<ProbedRepository, GhError>(std::unexpected(
        GhError{GhError::Network{client::GhErrorText{std::string(repository::kGithubWorkerFailedText), {}}}}))};
  }
  co_return RepositoryRead{std::move(*finished)};
}

PatProbeDto classify_probe_failure(const GhError& error) {
  using ipc::dto::pr::GithubAccessFailure;
  return std::visit(
      [](const auto& kind) -> PatProbeDto {
        using K = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<K, GhError::Auth>) {
          return PatProbeDto{PatProbeDto::Invalid{}};
        } else if constexpr (std::is_same_v<K, GhError::CredentialUnavailable>) {
          return PatProbeDto{PatProbeDto::AzureFailure{kind.reason}};
        } else if constexpr (std::is_same_v<K, GhError::Tls>) {
          return unreachable(GithubSignInFailure::Certificate);
        } else if constexpr (std::is_same_v<K, GhError::RepositoryChanged>) {
          return unreachable(GithubSignInFailure::RepositoryChanged);
        } else if constexpr (std::is_same_v<K, GhError::InvalidResponse> || std::is_same_v<K, GhError::Validation>) {
          return unreachable(GithubSignInFailure::InvalidResponse);
        } else if constexpr (std::is_same_v<K, GhError::AccessDenied>) {
          return PatProbeDto{PatProbeDto::GithubFailure{GithubAccessFailure::Forbidden}};
        } else if constexpr (std::is_same_v<K, GhError::NotFound>) {
          return PatProbeDto{PatProbeDto::GithubFailure{GithubAccessFailure::NotFound}};
        } else if constexpr (std::is_same_v<K, GhError::RateLimit>) {
          return unreachable(GithubSignInFailure::RateLimit);
        } else {
          static_assert(std::is_same_v<K, GhError::Network>);
          return unreachable(GithubSignInFailure::Network);
        }
      },
      error.value);
}

asio::awaitable<void> resolve_git_auth_suspect(lib::App& app) {
  auto runtime = app.state<ManagedPrRuntime>();
  if (!runtime) co_return;
  std::optional<AuthSuspect> suspect;
  std::optional<git::RepoOrigin> origin;
  SessionStamp marks;
  MonotonicClock clock;
  std::optional<SessionWatchStart> watch;
  {
    auto held = runtime->lock();
    if (!held) co_return;
    PrRuntime& r = **held;
    if (r.signed_out || r.closing || (r.origin && r.origin->azure_url)) {
      r.auth_suspect.reset();
      co_return;
    }
    suspect = take_auth_suspect(r);
    if (!suspect) co_return;
    origin = r.origin;
    marks = SessionStamp{r.session_epoch, r.status_generation};
    clock = r.clock;
    watch = watch_session_changes(r);
  }

  std::optional<veltrix::platform::SecretText> token;
  if (suspect->cached_token) {
    token.emplace(*suspect->cached_token);
  } else {
    if (!origin) co_return;
    auto read = [&app, origin = *origin] {
      return git::credentials::read_repository_credential(*git::credentials::credential_store(app), origin);
    };
    auto stored = co_await lib::spawn_blocking(app.runtime(), std::move(read));
    if (!stored || !*stored || !**stored) co_return;
    token = std::move(***stored);
  }
  auto rest = client::GithubClient::create(client::rest_base(suspect->api_base), std::move(*token),
                                           lib::placed_test_network(app));
  if (!rest) co_return;
  if (!ensure_session_current(app, marks.session_epoch)) co_return;

  auto job = [rest = std::move(*rest)](const StopFlag& stop) { return client::get_authenticated_user(rest, stop); };
  const Instant deadline = clock() + kSuspectProbeLimit;
  auto raced = co_await race_blocking(app, watch->changes, std::move(job), clock, deadline);
  if (raced.index() != 2 || !std::get<2>(raced)) co_return;
  if (!ensure_session_current(app, marks.session_epoch)) co_return;
  auto& answered = *std::get<2>(raced);
  if (!answered) {
    if (std::holds_alternative<GhError::Auth>(answered.error().value)) {
      session::invalidate_auth(app, marks.session_epoch, marks.status_generation, std::move(suspect->message));
    }
    co_return;
  }

  auto handle = session_lock(app);
  if (!handle) co_return;
  auto transition = (*handle)->lock();
  if (!transition) co_return;
  bool notify = false;
  {
    auto held = runtime->lock();
    if (!held) co_return;
    PrRuntime& r = **held;
    if (SessionStamp{r.session_epoch, r.status_generation} != marks || r.signed_out || r.closing) co_return;
    session::bind_verified_account(r, client::user_dto(answered->user));
    notify = !r.git_transport_warned;
    r.git_transport_warned = true;
  }
  if (!notify) co_return;
  (void)log::log_and_emit(app, {ipc::dto::pr_events::PrPolledFailed{suspect->message + std::string(kTransportNotice), true}});
}

}  // namespace veltrix_lib::pr::session_probe
