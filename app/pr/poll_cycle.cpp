/*
 * Runs one polling cycle of the pull-request session: bind the clone, stamp the session, find a
 * token, verify the repository and account, commit the result, then refresh. Runtime state is
 * touched in short sections under the session and runtime locks, never across a network wait, so
 * the session may change between steps. The stamp taken before verification is therefore compared
 * again at commit, and the epoch is checked around the network work. The lease goes with each
 * blocking job, and the cycle control can drop the cycle in between. A cycle with nothing to do
 * ends as success.
 */
#include "app/pr/poll_cycle.hpp"

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>
#include <variant>

#include "app/git/app_runner.hpp"
#include "app/ipc/dto/pr_origin.hpp"
#include "app/lib/test_network.hpp"
#include "app/pr/attribution_scope.hpp"
#include "app/pr/client/account.hpp"
#include "app/pr/poll_support.hpp"
#include "app/pr/refresh.hpp"
#include "app/pr/repository_resolution.hpp"
#include "app/pr/session.hpp"
#include "app/repository/access.hpp"

namespace veltrix_lib::pr::polling {
namespace {

using client::GhError;
using client::GhErrorText;
using Result = std::expected<void, GhError>;

// Local failures, such as a poisoned lock, a changed session or a failed worker, also travel as
// Network errors, because the cycle's result can carry only a GhError.
GhError network(std::string text) { return GhError{GhError::Network{GhErrorText{std::move(text), {}}}}; }
// Kept for the account's identity: one that cannot be built, or one that differs from the
// session's.
GhError validation(std::string text) { return GhError{GhError::Validation{GhErrorText{std::move(text), {}}}}; }

ManagedPrRuntime& placed_runtime(lib::App& app) {
  auto runtime = app.state<ManagedPrRuntime>();
  // A missing runtime is a programming error here and throws, unlike a poisoned lock, which is
  // returned as an error.
  if (!runtime) throw std::logic_error("the pull-request runtime is placed at start-up");
  return *runtime;
}

// `body` on the runtime under the session lock and then the runtime's, with a commit of
// the cycle claimed: "PR state unavailable" for a poisoned lock, "The repository session
// changed" once the cycle is dropped.
template <class Body>
auto under_session_locks(lib::App& app, CycleControl& control, Body body) -> decltype(body(std::declval<PrRuntime&>())) {
  using Out = decltype(body(std::declval<PrRuntime&>()));
  // Each early return builds an `Out` from an unexpected, so `body` must return an expected whose
  // error is GhError. The locals end in reverse order: the claim first, then the runtime guard,
  // then the session guard, and last the handle that guard came from.
  auto handle = session_lock(app);
  if (!handle) return Out(std::unexpected(network(std::move(handle.error()))));
  auto transition = (*handle)->lock();
  if (!transition) return Out(std::unexpected(network(std::string(kPrStateUnavailable))));
  auto held = placed_runtime(app).lock();
  if (!held) return Out(std::unexpected(network(std::string(kPrStateUnavailable))));
  // Claimed once both locks are held, so a cycle dropped while it waited for them is noticed. The
  // claim lasts until `body` has returned.
  CommitClaim claim(control);
  if (!claim.held()) return Out(std::unexpected(network(std::string(kSessionChanged))));
  return body(**held);
}

// The session bound to the clone and its origin (blocking: the binding reads the clone
// and the saved files).
Result bind_clone(lib::App& app, CycleControl& control, const git::RepoOrigin& origin,
                  const std::filesystem::path& root) {
  return under_session_locks(app, control, [&](PrRuntime& r) -> Result {
    if (auto bound = session::bind_session_clone(r, origin, root); !bound) {
      return std::unexpected(network(std::move(bound.error())));
    }
    return {};
  });
}

// Step 3: none when signed out or closing (nothing to do).
struct Verification {
  // Compared with the runtime at commit; a moved epoch or generation refuses the commit.
  SessionStamp stamp;
  lib::WatchSubscription<std::uint64_t> changes;
};
std::expected<std::optional<Verification>, GhError> begin_verification(lib::App& app, CycleControl& control) {
  return under_session_locks(app, control, [&](PrRuntime& r) -> std::expected<std::optional<Verification>, GhError> {
    // An empty optional inside a successful result: the caller ends the cycle without an error.
    if (r.signed_out || r.closing) return std::optional<Verification>{};
    SessionWatchStart watch = watch_session_changes(r);
    // Raising the generation makes every earlier stamp of this epoch stale. If one cycle holds
    // generation 7 and another begins, the runtime moves to 8 and the first cycle's commit is
    // refused.
    ++r.status_generation;
    const SessionStamp stamp{watch.session_epoch, r.status_generation};
    control.observe(stamp);
    return std::optional<Verification>(Verification{stamp, std::move(watch.changes)});
  });
}

struct Verified {
  ProviderClient provider;
  repository::AccessResult access;
};

// Steps 5a and 5b, owning their inputs: they may be let go of. A GitHub client asks
// under the cycle's cancel flag, so a dropped cycle leaves no request running.
asio::awaitable<std::expected<Verified, GhError>> resolve_and_verify(lib::App& app, repository::ResolutionInput input,
                                                                    ipc::dto::pr::RepoOriginDto origin,
                                                                    std::shared_ptr<const std::atomic<bool>> cancel) {
  // Copied before `input` is moved into the resolver, because the access check needs the lease as
  // well.
  const repository_access::RepositoryLease lease = input.lease;
  auto provider = co_await repository::resolve_repository(app, std::move(input));
  if (!provider) co_return std::unexpected(std::move(provider.error()));
  if (auto* github = std::get_if<client::GithubClient>(&*provider)) github->cancel = std::move(cancel);
  auto access = co_await repository::verify_repository_access(app, lease, *provider, origin);
  if (!access) co_return std::unexpected(std::move(access.error()));
  co_return Verified{std::move(*provider), std::move(*access)};
}

// What step 7 hands to the refresh.
struct Committed {
  // A fresh subscription, taken after the binding, so the refresh does not watch from the older
  // starting point.
  lib::WatchSubscription<std::uint64_t> changes;
  std::uint64_t session_epoch = 0;
  std::filesystem::path state_path;
};

// Step 7 (blocking: binding the scope reads and creates its PR state file).
std::expected<Committed, GhError> commit_verification(lib::App& app, CycleControl& control, SessionStamp stamp,
                                                      const git::RepoOrigin& origin,
                                                      const std::filesystem::path& root,
                                                      const VerifiedAccount& account,
                                                      const attribution_scope::Scope& identity) {
  return under_session_locks(app, control, [&](PrRuntime& r) -> std::expected<Committed, GhError> {
    // The locks were free during the network work, so a sign-out, a closing session or a newer
    // verification may have come first; the result then belongs to a session that is gone.
    if (r.signed_out || r.closing || SessionStamp{r.session_epoch, r.status_generation} != stamp) {
      return std::unexpected(network(std::string(kSessionChanged)));
    }
    // Three cases: a session without an identity is bound in full, one with another identity is
    // refused and left as it is, and one with the same identity only has its verified account
    // renewed.
    if (!r.session_identity) {
      if (auto bound = attribution_scope::bind_attribution_scope(r, origin, root, account); !bound) {
        return std::unexpected(network(std::move(bound.error())));
      }
    } else if (*r.session_identity != identity) {
      return std::unexpected(validation(std::string(kAccountChanged)));
    } else {
      session::bind_verified_account(r, account.user);
      session::identity_snapshot(r, account.user);
    }
    // Built from the runtime again instead of reusing `stamp`, so the control sees the values as
    // they stand after the binding.
    control.observe(SessionStamp{r.session_epoch, r.status_generation});
    SessionWatchStart watch = watch_session_changes(r);
    return Committed{std::move(watch.changes), watch.session_epoch, r.state_path};
  });
}

GhError worker_failed() { return network(std::string(repository::kGithubWorkerFailedText)); }

}  // namespace

std::expected<PollToken, std::string> token_for_poll(git::credentials::CredentialStore& store,
                                                     const git::RepoOrigin& origin,
                                                     const std::optional<std::string>& cached_token) {
  // This differs from NoCredential: the cycle goes on without a secret, whereas NoCredential ends
  // it as success.
  if (origin.azure_url) return PollToken{NoGithubToken{}};
  // A cached token wins, and the credential store is not read.
  if (cached_token) return PollToken{veltrix::platform::SecretText(*cached_token)};
  auto stored = git::credentials::read_repository_credential(store, origin);
  if (!stored) return std::unexpected(std::move(stored.error()));
  if (!*stored) return PollToken{NoCredential{}};
  return PollToken{std::move(**stored)};
}

asio::awaitable<Result> poll_pr_session(lib::App& app, repository_access::RepositoryLease lease,
                                        CycleControlHandle control) {
  auto snapshot = poll_snapshot(app);
  // Without a snapshot or a data folder there is nothing to poll, which is not an error.
  if (!snapshot || !snapshot->data_root) co_return Result{};
  const std::filesystem::path root = *snapshot->data_root;

  std::optional<git::RepoOrigin> origin = snapshot->origin;
  if (!origin) {
    // The jobs own copies of the folder, the origin and the like, so they do not depend on this
    // coroutine's locals.
    auto read = [root, git = git::app_git_runner(app)] { return git::read_origin_remote(git, root); };
    auto found = co_await repository_access::spawn_leased_blocking(app, lease, std::move(read));
    // Blocking jobs answer in two layers: the outer one fails when the worker did, the inner one
    // holds the job's own result. Both need checking before the value is used.
    if (!found) co_return std::unexpected(worker_failed());
    // An origin that cannot be read ends the cycle quietly, before the session is bound or
    // stamped.
    if (!*found) co_return Result{};
    origin = std::move(**found);
  }
  auto bind = [&app, control, origin = *origin, root] { return bind_clone(app, *control, origin, root); };
  auto bound = co_await repository_access::spawn_leased_blocking(app, lease, std::move(bind));
  if (!bound) co_return std::unexpected(worker_failed());
  if (!*bound) co_return std::unexpected(std::move(bound->error()));

  auto started = begin_verification(app, *control);
  if (!started) co_return std::unexpected(std::move(started.error()));
  if (!*started) co_return Result{};
  const SessionStamp stamp = (*started)->stamp;
  // The subscription begins with the stamp, so a change during the token read is already visible
  // when the network wait starts.
  const lib::WatchSubscription<std::uint64_t> changes = (*started)->changes;

  auto read_token = [&app, origin = *origin, cached = snapshot->cached_token] {
    return token_for_poll(*git::credentials::credential_store(app), origin, cached);
  };
  auto token = co_await repository_access::spawn_leased_blocking(app, lease, std::move(read_token));
  if (!token) co_return std::unexpected(worker_failed());
  if (!*token) co_return std::unexpected(network(std::move(token->error())));
  // Nobody has stored a credential for this origin, so there is nothing to ask with and no failure
  // to show.
  if (std::holds_alternative<NoCredential>(**token)) co_return Result{};
  std::optional<veltrix::platform::SecretText> secret;
  // With NoGithubToken the secret stays empty and goes into the resolution that way.
  if (auto* text = std::get_if<veltrix::platform::SecretText>(&**token)) secret = std::move(*text);

  // The token read suspended this coroutine; a token read for an earlier session must not be sent.
  if (auto current = ensure_session_current(app, stamp.session_epoch); !current) {
    co_return std::unexpected(network(std::move(current.error())));
  }
  const ipc::dto::pr::RepoOriginDto origin_dto = ipc::dto::pr::repo_origin_dto(*origin);
  repository::ResolutionInput input{.api_base = snapshot->api_base,
                                    .token = std::move(secret),
                                    .expected_origin = origin_dto,
                                    .clone_dir = root,
                                    .lease = lease,
                                    .git = git::app_git_runner(app),
                                    .network = lib::placed_test_network(app)};
  auto verifying = resolve_and_verify(app, std::move(input), origin_dto, control->cancel());
  // `changes` is captured by reference and lives in this coroutine's frame, which outlasts the
  // wait below.
  const std::function<bool()> give_up = [&changes, control] { return changes.has_changed() || control->dropped(); };
  auto verified = co_await await_unless(app, std::move(verifying), give_up);
  // No value means the wait was given up, not that verification failed. Dropping the control makes
  // later commit claims of this cycle fail.
  if (!verified) {
    control->drop();
    co_return std::unexpected(network(std::string(kSessionChanged)));
  }
  // Checked before the verification's own error is looked at, so a session that has moved on
  // reports the change and not a stale failure.
  if (auto current = ensure_session_current(app, stamp.session_epoch); !current) {
    co_return std::unexpected(network(std::move(current.error())));
  }
  if (!*verified) co_return std::unexpected(std::move(verified->error()));

  const VerifiedAccount account{client::user_dto((*verified)->access.user), (*verified)->access.repository_id};
  // Built outside the locks; the commit then only has to compare or bind it.
  auto build = [root, origin = *origin, account] {
    return attribution_scope::build_attribution_identity(root, origin, account);
  };
  auto identity = co_await repository_access::spawn_leased_blocking(app, lease, std::move(build));
  if (!identity) co_return std::unexpected(worker_failed());
  if (!*identity) co_return std::unexpected(validation(std::move(identity->error())));

  auto commit = [&app, control, stamp, origin = *origin, root, account, scope = **identity] {
    return commit_verification(app, *control, stamp, origin, root, account, scope);
  };
  auto committed = co_await repository_access::spawn_leased_blocking(app, lease, std::move(commit));
  if (!committed) co_return std::unexpected(worker_failed());
  if (!*committed) co_return std::unexpected(std::move(committed->error()));

  // The epoch and subscription come from the commit, not from the earlier stamp, since binding may
  // have moved them. The provider and the loaded paths are moved out here, at their last use.
  RefreshInputs inputs{.session_epoch = (*committed)->session_epoch,
                       .changes = std::move((*committed)->changes),
                       .provider = std::move((*verified)->provider),
                       .lease = lease,
                       .owner = origin->owner,
                       .repo = origin->repo,
                       .account = account,
                       .data_root = root,
                       .context = ClassificationContext{(*committed)->session_epoch, *origin,
                                                        (*committed)->state_path, std::move(snapshot->loaded_paths)},
                       .control = control};
  auto refreshed = co_await refresh_pr_state(app, std::move(inputs));
  if (refreshed) co_return Result{};
  // The refresh fails in one of two ways: a session failure carries only text and is wrapped as a
  // Network error, while a GhError passes through unchanged.
  if (auto* failure = std::get_if<SessionFailure>(&refreshed.error())) co_return std::unexpected(network(failure->text));
  co_return std::unexpected(std::move(std::get<GhError>(refreshed.error())));
}

}  // namespace veltrix_lib::pr::polling
