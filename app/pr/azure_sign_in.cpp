/*
 * Carries one Azure sign-in from the credential stored in Git to a signed-in session.
 * `complete_sign_in` takes the write gate, runs `verify_stored_credential` on a blocking worker,
 * and hands the verified account to `commit_sign_in`, which changes the session under its locks.
 * The shared `SignInAttempt` links the steps: it carries the cancel state, the session generation
 * and the origin seen at the start. Because the session can move on while Git or the server is
 * busy, these values are compared again and again, the last time under the runtime's lock.
 */
#include "app/pr/azure_sign_in.hpp"

#include <optional>
#include <utility>

#include "app/git/app_runner.hpp"
#include "app/git/credential_manager.hpp"
#include "app/lib/test_network.hpp"
#include "app/pr/attribution_scope.hpp"
#include "app/pr/client/account.hpp"
#include "app/pr/log.hpp"
#include "app/pr/origin_match.hpp"
#include "app/pr/repository_resolution.hpp"
#include "app/pr/session.hpp"
#include "app/pr/session_token.hpp"
#include "app/pr/write_gate.hpp"
#include "app/repository/access.hpp"
#include "azure_devops/reads.hpp"
#include "platform/log.hpp"

namespace veltrix_lib::pr::azure_auth {
namespace {

namespace devops = veltrix::azure_devops;
constexpr const char* kLogModule = "veltrix_lib::pr::azure_sign_in";

// What the origin checks compare against: the attempt's values and the clone the
// session is bound to now.
std::optional<CapturedOrigin> captured_origin(lib::App& app, const SignInAttempt& attempt) {
  // A missing runtime, a failed lock and a session without a bound clone all give nullopt, which
  // the caller reports as `RepositoryChanged`.
  auto runtime = app.state<ManagedPrRuntime>();
  if (!runtime) return std::nullopt;
  auto held = runtime->lock();
  if (!held || !(*held)->clone_identity) return std::nullopt;
  // The callback refers to the attempt and does not own it, so the result must not outlive the
  // attempt.
  return CapturedOrigin{[&attempt] { return attempt.is_cancelled(); }, attempt.session_generation,
                        *(*held)->clone_identity, attempt.data_folder, attempt.origin};
}

// Between the server's reads: the attempt cancelled, or the session moved on.
std::optional<AzureAuthFailure> interrupted(lib::App& app, const SignInAttempt& attempt) {
  // Cancellation is tested first and so wins when the session has changed as well.
  if (attempt.is_cancelled()) return AzureAuthFailure::Cancelled;
  if (current_session_token(app) != attempt.session_generation) return AzureAuthFailure::RepositoryChanged;
  return std::nullopt;
}

// Empties the slot when it still holds `attempt`; the caller holds the runtime's lock.
void leave_slot(PrRuntime& runtime, const std::shared_ptr<SignInAttempt>& attempt) {
  // The comparison keeps a late finisher from clearing the slot of a newer attempt.
  if (runtime.active_sign_in == attempt) runtime.active_sign_in = nullptr;
}

// For callers that do not hold the runtime's lock: it takes the lock itself. If that fails, the
// slot stays as it is.
void leave_slot(lib::App& app, const std::shared_ptr<SignInAttempt>& attempt) {
  auto runtime = app.state<ManagedPrRuntime>();
  if (!runtime) return;
  if (auto held = runtime->lock()) leave_slot(**held, attempt);
}

}  // namespace

// Sorts errors by what the sign-in reports, which differs from the `GhError` mapping: a 503 is
// `ServerError`, but a 429 is plain `Network`, as is a conflict. Invalid input counts as
// `RepositoryChanged`.
AzureAuthFailure client_failure_kind(const devops::DevOpsError& error) {
  switch (error.kind) {
    case devops::DevOpsErrorKind::rejected_token: return AzureAuthFailure::Rejected;
    case devops::DevOpsErrorKind::forbidden: return AzureAuthFailure::Forbidden;
    case devops::DevOpsErrorKind::not_found: return AzureAuthFailure::NotFound;
    case devops::DevOpsErrorKind::cancelled: return AzureAuthFailure::Cancelled;
    case devops::DevOpsErrorKind::tls_failure: return AzureAuthFailure::Certificate;
    case devops::DevOpsErrorKind::http_status:
      if (error.status >= 500 && error.status <= 599) return AzureAuthFailure::ServerError;
      return AzureAuthFailure::Network;
    case devops::DevOpsErrorKind::transport:
      return client::network_failure_of<AzureAuthFailure>(client::network_kind_of(error.transport_kind));
    case devops::DevOpsErrorKind::conflict: return AzureAuthFailure::Network;
    case devops::DevOpsErrorKind::invalid_input: return AzureAuthFailure::RepositoryChanged;
  }
  std::unreachable();
}

SignInSettings sign_in_settings(lib::App& app) {
  SignInSettings settings{git::app_git_runner(app), devops::TransportSettings{}};
  // Only the network is set here; the other transport settings keep their defaults.
  settings.transport.network = lib::placed_test_network(app);
  return settings;
}

std::expected<VerifiedAccount, AzureAuthFailure> verify_stored_credential(lib::App& app,
                                                                          const SignInSettings& settings,
                                                                          SignInAttempt& attempt) {
  using Failed = std::unexpected<AzureAuthFailure>;
  // Without a usable Azure URL there is no server to ask, so this ends before Git is run.
  if (!attempt.origin.azure_url) return Failed(AzureAuthFailure::RepositoryChanged);
  auto origin = devops::parse_devops_clone_url(*attempt.origin.azure_url);
  if (!origin) return Failed(AzureAuthFailure::RepositoryChanged);
  if (attempt.is_cancelled()) return Failed(AzureAuthFailure::Cancelled);
  std::optional<CapturedOrigin> captured = captured_origin(app, attempt);
  if (!captured) return Failed(AzureAuthFailure::RepositoryChanged);
  // A value here is the reason the origin no longer matches. Checking before the credential is
  // read keeps a changed clone from having its helper configured for the old origin.
  if (auto changed = origin_still_matches(app, settings.git, *captured)) return Failed(*changed);

  auto credential = git::configure_credential_helper(settings.git, attempt.data_folder, *origin);
  if (!credential) return Failed(credential.error());
  // On a cancel, the inner block moves the credential into a local that dies at the closing brace,
  // so it is gone before the failure is returned.
  if (attempt.is_cancelled()) {
    { veltrix::platform::SecretText wiped = std::move(*credential); }
    return Failed(AzureAuthFailure::Cancelled);
  }
  auto client = devops::new_devops_client(*origin, std::move(*credential), settings.transport);
  if (!client) return Failed(client_failure_kind(client.error()));
  // The connection lives only for this check and carries no Git identity, since just the account
  // and the repository are read through it.
  const devops::DevOpsConnection connection{*origin, std::move(*client), std::nullopt};

  // Repeated around each server read, because a blocking read can last long enough for a cancel or
  // a session change to happen meanwhile.
  if (auto stop = interrupted(app, attempt)) return Failed(*stop);
  auto identity = devops::authenticated_user(connection);
  if (!identity) return Failed(client_failure_kind(identity.error()));
  // An account whose id has no canonical form could not be bound to the session later, so it is
  // refused as `Rejected` before the repository is read.
  if (!attribution_scope::canonical_devops_id(identity->id)) return Failed(AzureAuthFailure::Rejected);
  if (auto stop = interrupted(app, attempt)) return Failed(*stop);
  auto repository = devops::get_repository(connection);
  if (!repository) return Failed(client_failure_kind(repository.error()));
  if (auto stop = interrupted(app, attempt)) return Failed(*stop);
  auto access = repository::validate_provider_ids(std::move(*identity), std::move(*repository));
  if (!access) return Failed(client_failure_kind(access.error()));

  if (attempt.is_cancelled()) return Failed(AzureAuthFailure::Cancelled);
  // The clone may have been changed during the server reads, so the comparison from the start is
  // repeated as the last check. `complete()` then settles the race with a cancel: if it returns
  // false, the cancel came first and the verified account is dropped.
  if (auto changed = origin_still_matches(app, settings.git, *captured)) return Failed(*changed);
  // From here on a cancel finds the attempt completed and leaves it be.
  if (!attempt.complete()) return Failed(AzureAuthFailure::Cancelled);
  return VerifiedAccount{client::user_dto(access->user), std::move(access->repository_id)};
}

std::expected<ipc::dto::pr::GhUserDto, AzureAuthFailure> commit_sign_in(lib::App& app,
                                                                        const std::shared_ptr<SignInAttempt>& attempt,
                                                                        VerifiedAccount account) {
  using Failed = std::unexpected<AzureAuthFailure>;
  // Clears the slot through the overload that locks the runtime, so it serves only the exits
  // before `held` is taken below. After that point the code returns `Failed` directly.
  auto failed = [&](AzureAuthFailure reason) {
    leave_slot(app, attempt);
    return Failed(reason);
  };
  if (!verify_session_scope(app, attempt->origin, attempt->data_folder)) {
    return failed(AzureAuthFailure::RepositoryChanged);
  }
  // An early exit before any lock is taken; it does not replace the same comparison made under the
  // runtime's lock.
  if (current_session_token(app) != attempt->session_generation) return failed(AzureAuthFailure::RepositoryChanged);
  auto lock = session_lock(app);
  if (!lock) return failed(AzureAuthFailure::Busy);
  // The session lock is taken before the runtime's and stays held until the function returns,
  // beyond the block that holds the runtime.
  auto transition = (*lock)->lock();
  if (!transition) return failed(AzureAuthFailure::Busy);
  auto runtime = app.state<ManagedPrRuntime>();
  if (!runtime) return failed(AzureAuthFailure::Busy);
  {
    auto held = runtime->lock();
    if (!held) return failed(AzureAuthFailure::Busy);
    PrRuntime& state = **held;
    // Done before the remaining checks, so every return below leaves the slot free for another
    // attempt.
    leave_slot(state, attempt);
    // This comparison decides: with the runtime locked, the epoch read here is the one the changes
    // below apply to. A session that is closing is refused even if its epoch still matches.
    if (state.session_epoch != attempt->session_generation || state.closing) {
      return Failed(AzureAuthFailure::RepositoryChanged);
    }
    if (!repository_access::is_repository_available(app)) return Failed(AzureAuthFailure::RepositoryChanged);
    // Binding comes before marking, so a session whose account could not be bound is not marked as
    // signed in.
    if (auto bound = attribution_scope::bind_attribution_scope(state, attempt->origin, attempt->data_folder, account);
        !bound) {
      veltrix::platform::log_warn(kLogModule, "connect_azure: {}", bound.error());
      return Failed(AzureAuthFailure::Storage);
    }
    if (auto marked = session::mark_signed_in(state); !marked) {
      veltrix::platform::log_warn(kLogModule, "connect_azure: {}", marked.error());
      return Failed(AzureAuthFailure::Storage);
    }
  }
  // Sent once the runtime's lock is released. The sign-in already stands by then, so a failed send
  // is logged and the account is still returned.
  if (auto sent = log::log_and_emit(app, log::PrEvent{ipc::dto::pr_events::SetupComplete{account.user}}); !sent) {
    veltrix::platform::log_warn(kLogModule, "connect_azure: setup_complete was not sent: {}", sent.error());
  }
  return std::move(account.user);
}

asio::awaitable<std::expected<ipc::dto::pr::GhUserDto, AzureAuthFailure>> complete_sign_in(
    lib::App& app, repository_access::RepositoryLease lease, std::shared_ptr<SignInAttempt> attempt,
    SignInSettings settings) {
  using Failed = std::unexpected<AzureAuthFailure>;
  auto runtime = app.state<ManagedPrRuntime>();
  if (!runtime) co_return Failed(AzureAuthFailure::Busy);
  WriteGateHandle gate;
  {
    auto held = runtime->lock();
    if (!held) co_return Failed(AzureAuthFailure::Busy);
    // The handle is copied out so that the runtime's lock is not kept across the long wait below.
    // It is declared before the hold and so is destroyed after it.
    gate = (*held)->write_gate;
  }
  // Held to the end, so no pull-request write, pull or poll overlaps the sign-in.
  std::optional<WriteHold> writes = try_hold_write(*gate);
  // This does not wait: if the gate is already taken, the sign-in ends as `Busy`.
  if (!writes) co_return Failed(AzureAuthFailure::Busy);

  // The job shares ownership of the attempt but only refers to the app, which must therefore
  // outlive the worker.
  auto job = [&app, attempt, settings = std::move(settings)] { return verify_stored_credential(app, settings, *attempt); };
  auto verified = co_await repository_access::spawn_leased_blocking(app, lease, std::move(job));
  if (!verified) {
    veltrix::platform::log_warn(kLogModule, "connect_azure: {}", verified.error().message);
    // A worker that died after the swap must not keep the attempt in the slot.
    if (attempt->resolution.load() == SignInAttempt::Resolution::completed) leave_slot(app, attempt);
    co_return Failed(AzureAuthFailure::Network);
  }
  // The outer result tells whether the worker ran to its end, the inner one whether the credential
  // passed. Only an account that got through both is committed.
  if (!*verified) co_return Failed(verified->error());
  auto committed = commit_sign_in(app, attempt, std::move(**verified));
  // Released before the poller is woken, so that it does not find the gate still held by this
  // sign-in. A failed commit frees the gate too but wakes nothing.
  writes.reset();
  if (committed) session::wake_pr_poller(app);
  co_return committed;
}

}  // namespace veltrix_lib::pr::azure_auth
