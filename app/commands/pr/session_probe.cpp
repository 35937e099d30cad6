/*
 * Works out whether the session's credential still opens the current repository and records the
 * answer in the shared pull-request runtime. A probe first takes a ticket, the session epoch plus
 * a raised status generation, then runs with no runtime lock held along the GitHub, Azure DevOps
 * or awaiting-acceptance path. Each path copies what it needs out of the runtime and compares the
 * epoch again as it goes. The outcome is published only if the ticket still matches at the end, so
 * a slow probe cannot overwrite a newer one. Locks are taken in a fixed order: write gate, session
 * lock, runtime lock.
 */
#include "app/commands/pr/session_probe.hpp"

#include <chrono>
#include <stdexcept>
#include <utility>

#include "app/data/workspace_state.hpp"
#include "app/git/app_runner.hpp"
#include "app/git/credential_manager.hpp"
#include "app/git/credentials.hpp"
#include "app/lib/test_network.hpp"
#include "app/pr/attribution_binding.hpp"
#include "app/pr/attribution_scope.hpp"
#include "app/pr/azure/connection.hpp"
#include "app/pr/azure/jobs.hpp"
#include "app/pr/client/github_client.hpp"
#include "app/pr/origin_match.hpp"
#include "app/pr/session.hpp"
#include "app/repository/access.hpp"
#include "azure_devops/origin.hpp"

namespace veltrix_lib::commands::pr::session_probe {
namespace {

namespace vpr = veltrix_lib::pr;
namespace probe = veltrix_lib::pr::session_probe;
namespace credentials = veltrix_lib::git::credentials;
namespace devops = veltrix::azure_devops;
using ipc::dto::github_auth::GithubSignInFailure;
using vpr::client::GhError;
using veltrix_lib::git::RepoOrigin;

// A fresh account is reused while at most this many whole seconds have passed.
constexpr std::chrono::seconds kFreshFor{59};

// Carries no write hold, so run_session_probe waits for the gate itself before it commits. A hold
// the path already had is released when the path returns.
ProbeResult failed(std::string_view text) { return ProbeResult{std::unexpected(std::string(text)), std::nullopt}; }
// A hold passed in travels with the answer, which keeps the gate closed between binding the
// account and publishing the outcome.
ProbeResult answered(PatProbeDto outcome, std::optional<vpr::WriteHold> writes = std::nullopt) {
  return ProbeResult{std::move(outcome), std::move(writes)};
}
PatProbeDto azure_failure(AzureAuthFailure reason) { return PatProbeDto{PatProbeDto::AzureFailure{reason}}; }

// Throws instead of returning null, so callers dereference the result unchecked.
std::shared_ptr<vpr::ManagedPrRuntime> placed_runtime(lib::App& app) {
  auto runtime = app.state<vpr::ManagedPrRuntime>();
  if (!runtime) throw std::logic_error("the pull-request runtime is placed at start-up");
  return runtime;
}

// The mounted root, none without a mounted folder; "Workspace unavailable" when its
// lock is poisoned.
std::expected<std::filesystem::path, std::string> workspace_root(lib::App& app) {
  auto workspace = app.state<ManagedWorkspace>();
  if (!workspace) return std::filesystem::path{};
  auto held = workspace->lock();
  if (!held) return std::unexpected(std::string(kWorkspaceUnavailable));
  return (*held)->root();
}

// Folds a client error into the category the interface receives. CredentialUnavailable already
// carries its own reason, Network is split further by its kind, and a kind not listed falls
// through to Network.
AzureAuthFailure azure_category(const GhError& error) {
  return std::visit(
      [](const auto& kind) {
        using K = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<K, GhError::Auth>) return AzureAuthFailure::Rejected;
        if constexpr (std::is_same_v<K, GhError::CredentialUnavailable>) return kind.reason;
        if constexpr (std::is_same_v<K, GhError::Tls>) return AzureAuthFailure::Certificate;
        if constexpr (std::is_same_v<K, GhError::RepositoryChanged>) return AzureAuthFailure::RepositoryChanged;
        if constexpr (std::is_same_v<K, GhError::AccessDenied>) return AzureAuthFailure::Forbidden;
        if constexpr (std::is_same_v<K, GhError::NotFound>) return AzureAuthFailure::NotFound;
        if constexpr (std::is_same_v<K, GhError::Network>) {
          return vpr::client::network_failure_of<AzureAuthFailure>(kind.kind);
        }
        return AzureAuthFailure::Network;
      },
      error.value);
}

// Decides whether the last confirmed account may stand in for a new check. The stored status must
// belong to the current generation, so a probe that has taken a ticket but not yet published makes
// this false.
bool fresh(const vpr::PrRuntime& r) {
  if (r.signed_out || r.closing || r.auth_blocked) return false;
  if (r.status_stored_generation != r.status_generation || !r.session_status) return false;
  if (!std::holds_alternative<PatProbeDto::Confirmed>(r.session_status->value) || !r.bound_account) return false;
  // The cast drops fractions: an account verified 59.9 seconds ago counts as 59 and is still
  // fresh, one verified 60 seconds ago is not.
  return std::chrono::duration_cast<std::chrono::seconds>(r.clock() - r.bound_account->verified_at) <= kFreshFor;
}

// True while neither a new session nor a newer probe has moved the numbers. Call it with the
// runtime locked, or the answer may be outdated before it is used.
bool still_current(const vpr::PrRuntime& r, const vpr::SessionStamp& stamp) {
  return vpr::SessionStamp{r.session_epoch, r.status_generation} == stamp && !r.closing;
}

// What the GitHub and Azure DevOps paths copied out of the runtime.
struct Routed {
  // Taken under the same lock as the fields below, so its epoch and change signal belong to
  // exactly this identity.
  vpr::SessionWatchStart watch;
  RepoOrigin identity;
  std::string api_base;
  std::filesystem::path claim_file;
  // Empty when the runtime has no clone identity; the Azure DevOps probe then answers
  // RepositoryChanged before it runs git.
  std::optional<vpr::clone_scope::Scope> clone;
};

// Reads the token, asks GitHub, then waits for the write gate, checks the data repository and
// binds the account. The request is a reference into the caller's coroutine frame, which stays
// alive because the caller awaits this one.
asio::awaitable<ProbeResult> github_path(lib::App& app, const ProbeRequest& request, Routed routed) {
  const RepoOrigin& identity = routed.identity;
  // The flag means the same in both results: true for the legacy entry, false for the repository's
  // own. On success it later triggers the migration, on failure it selects the kind of answer.
  auto read = [&app, identity, claim = routed.claim_file]() -> std::expected<
                                                                 std::pair<std::optional<veltrix::platform::SecretText>, bool>,
                                                                 std::pair<bool, std::string>> {
    auto store = credentials::credential_store(app);
    auto stored = credentials::read_repository_credential(*store, identity);
    if (!stored) return std::unexpected(std::pair{false, std::move(stored.error())});
    // The legacy claim is consulted only when the repository has no entry of its own.
    if (*stored) return std::pair{std::move(*stored), false};
    auto legacy = credentials::read_legacy_credential_claim(*store, identity, claim);
    if (!legacy) return std::unexpected(std::pair{true, std::move(legacy.error())});
    return std::pair{std::move(*legacy), true};
  };
  // Two layers come back: the outer one fails when the blocking job gave no result, the inner one
  // is the credential read itself.
  auto token = co_await repository_access::spawn_leased_blocking(app, request.lease, std::move(read));
  if (!token) co_return failed(credentials::kCouldNotRead);
  if (!*token) {
    // Only the repository's own entry fails the command; a legacy read offers a retry.
    if (token->error().first) co_return answered(PatProbeDto{PatProbeDto::Unreachable{GithubSignInFailure::Storage}});
    co_return failed(token->error().second);
  }
  // References into token, which lives in this frame across the awaits below; secret is read again
  // for the migration.
  auto& [secret, legacy] = **token;
  // Neither entry exists, so there is nothing to send and the answer is Invalid rather than an
  // error text.
  if (!secret) co_return answered(PatProbeDto{PatProbeDto::Invalid{}});
  auto rest = vpr::client::GithubClient::create(vpr::client::rest_base(routed.api_base), secret->view(),
                                                lib::placed_test_network(app));
  if (!rest) co_return answered(PatProbeDto{PatProbeDto::Unreachable{GithubSignInFailure::Unavailable}});
  const std::uint64_t epoch = routed.watch.session_epoch;
  // Stops before any request goes out if the session changed during the credential read. The same
  // check follows each later await, since the session may be replaced while this coroutine is
  // suspended.
  if (auto current = vpr::ensure_session_current(app, epoch); !current) co_return failed(current.error());

  auto reads = co_await probe::repository_probe_or_cancel(app, std::move(*rest), identity.owner, identity.repo,
                                                          routed.watch.changes);
  if (std::holds_alternative<probe::Cancelled>(reads)) co_return failed(vpr::kSessionChanged);
  if (auto current = vpr::ensure_session_current(app, epoch); !current) co_return failed(current.error());
  auto root = commands::mounted_workspace_root(app);
  if (!root) co_return failed(vpr::attribution_binding::kNoDataRepository);
  // Awaited before the probe's failure is looked at, so a failed outcome is also published under
  // the gate.
  vpr::WriteHold writes = co_await vpr::wait_for_writes(request.gate);
  if (auto current = vpr::ensure_session_current(app, epoch); !current) co_return failed(current.error());
  auto& probed = std::get<1>(reads);
  if (!probed) co_return answered(probe::classify_probe_failure(probed.error()), std::move(writes));

  auto verified = co_await vpr::attribution_binding::verify_data_repository(app, request.lease, *root,
                                                                            ipc::dto::pr::repo_origin_dto(identity));
  if (!verified) co_return failed(verified.error());
  if (auto current = vpr::ensure_session_current(app, epoch); !current) co_return failed(current.error());

  const vpr::VerifiedAccount account{vpr::client::user_dto(probed->account.user), probed->repository.id.text};
  auto runtime = placed_runtime(app);
  // Session lock first, runtime lock second, as in run_session_probe; the reverse order could
  // deadlock with it. Nothing is awaited from here on, so neither lock is held across a
  // suspension.
  auto lock = vpr::session_lock(app);
  if (!lock) co_return failed(lock.error());
  auto transition = (*lock)->lock();
  if (!transition) co_return failed(vpr::kSessionStateUnavailable);
  auto held = runtime->lock();
  if (!held) co_return failed(vpr::kPrStateUnavailable);
  vpr::PrRuntime& r = **held;
  // The epoch checks above do not notice a newer probe, because that only raises the generation.
  // When the epoch is unchanged, run_session_probe replaces this text with the stored snapshot or
  // its own retry message.
  if (!still_current(r, request.stamp)) co_return failed(vpr::kRetryAuthentication);
  if (legacy) {
    // The claim file, then the entry, then the binding: a claim never names a repository
    // whose entry was not written.
    auto moved = credentials::migrate_legacy_credential(*credentials::credential_store(app), identity,
                                                        routed.claim_file, secret->view());
    if (!moved) co_return failed(moved.error());
  }
  if (auto bound = vpr::attribution_scope::bind_attribution_scope(r, identity, *root, account); !bound) {
    co_return failed(bound.error());
  }
  // Only an explicit probe resumes the session; a peek must not undo a sign-out.
  if (request.explicit_probe) {
    if (auto resumed = vpr::session::resume_session(r); !resumed) co_return failed(resumed.error());
  }
  co_return answered(PatProbeDto{PatProbeDto::Confirmed{account.user}}, std::move(writes));
}

// Runs the whole Azure DevOps check as one blocking job raced against session changes, then binds
// the account under the gate and both locks.
asio::awaitable<ProbeResult> azure_connected_path(lib::App& app, const ProbeRequest& request, Routed routed) {
  auto root = workspace_root(app);
  if (!root) co_return failed(root.error());
  // Shared with the job, so the record stays valid even if the job is still running after the race
  // has ended.
  std::shared_ptr<vpr::SignInAttempt> record =
      vpr::session::new_session_record(routed.identity, *root, routed.watch.session_epoch);
  const std::uint64_t epoch = routed.watch.session_epoch;
  if (auto current = vpr::ensure_session_current(app, epoch); !current) co_return failed(current.error());

  // Everything but app is captured by value, because the job may outlast this coroutine's locals.
  // The lease is not read in the body; capturing it keeps a copy for as long as the job object
  // exists.
  auto job = [&app, lease = request.lease, identity = routed.identity, folder = *root, record, clone = routed.clone,
              network = lib::placed_test_network(app)](const probe::StopFlag& stop) {
    return azure_account_probe(app, veltrix_lib::git::app_git_runner(app), identity, folder, *record, clone, network, stop);
  };
  auto raced = co_await probe::race_blocking(app, routed.watch.changes, std::move(job));
  // Done whichever side won the race: a job still at work sees the cancellation through the
  // captured origin's check.
  record->cancel();
  if (std::holds_alternative<probe::Cancelled>(raced)) co_return failed(vpr::kSessionChanged);
  if (auto current = vpr::ensure_session_current(app, epoch); !current) co_return failed(current.error());
  // Again two layers: the outer result is missing when the job itself gave none, the inner one
  // holds the account or a failure category.
  auto& finished = std::get<2>(raced);
  if (!finished) co_return failed(kAzureProbeUnavailable);
  vpr::WriteHold writes = co_await vpr::wait_for_writes(request.gate);
  if (auto current = vpr::ensure_session_current(app, epoch); !current) co_return failed(current.error());
  auto lock = vpr::session_lock(app);
  if (!lock) co_return failed(lock.error());
  auto transition = (*lock)->lock();
  if (!transition) co_return failed(vpr::kSessionStateUnavailable);
  auto& account = *finished;
  // A refused account is an outcome, not a command error, so it goes back with the hold and can be
  // published.
  if (!account) co_return answered(azure_failure(account.error()), std::move(writes));

  auto runtime = placed_runtime(app);
  auto held = runtime->lock();
  if (!held) co_return failed(vpr::kPrStateUnavailable);
  vpr::PrRuntime& r = **held;
  // A lost ticket is answered as RepositoryChanged here, where the GitHub path returns a text.
  // Neither is published, since run_session_probe compares the same stamp again.
  if (!still_current(r, request.stamp)) {
    co_return answered(azure_failure(AzureAuthFailure::RepositoryChanged), std::move(writes));
  }
  if (auto bound = vpr::attribution_scope::bind_attribution_scope(r, routed.identity, *root, *account); !bound) {
    co_return failed(bound.error());
  }
  if (request.explicit_probe) {
    if (auto resumed = vpr::session::resume_session(r); !resumed) co_return failed(resumed.error());
  }
  co_return answered(PatProbeDto{PatProbeDto::Confirmed{account->user}}, std::move(writes));
}

// Binds no account and takes no write hold: it reports why the credential cannot be used yet, and
// run_session_probe obtains the gate for publishing.
asio::awaitable<ProbeResult> awaiting_acceptance_path(lib::App& app, const ProbeRequest& request,
                                                      vpr::SessionWatchStart watch, RepoOrigin identity) {
  auto root = workspace_root(app);
  if (!root) co_return failed(root.error());
  if (auto current = vpr::ensure_session_current(app, watch.session_epoch); !current) co_return failed(current.error());
  auto job = [lease = request.lease, identity = std::move(identity), folder = *root,
              git = veltrix_lib::git::app_git_runner(app)](const probe::StopFlag&) {
    return azure_acceptance_check(git, identity, folder);
  };
  auto raced = co_await probe::race_blocking(app, watch.changes, std::move(job));
  if (std::holds_alternative<probe::Cancelled>(raced)) co_return failed(vpr::kSessionChanged);
  if (auto current = vpr::ensure_session_current(app, watch.session_epoch); !current) co_return failed(current.error());
  auto& finished = std::get<2>(raced);
  if (!finished) co_return failed(kAzureProbeUnavailable);
  // Always a failure category, since azure_acceptance_check has no success value.
  co_return answered(azure_failure(*finished));
}

}  // namespace

// The frame around every probe: take a ticket, probe unlocked, then commit or discard. With
// explicit_probe set, a signed-out session is probed as well.
asio::awaitable<ProbeAnswer> run_session_probe(lib::App& app, const repository_access::RepositoryLease& lease,
                                               bool explicit_probe) {
  auto runtime = placed_runtime(app);
  ProbeRequest request{explicit_probe, {}, std::nullopt, nullptr, lease};
  vpr::SessionLockHandle lock;
  {
    // Only copies the two handles. The session lock is reached through the runtime but must be
    // locked before it, so the runtime is released here and locked again below.
    auto held = runtime->lock();
    if (!held) co_return std::unexpected(std::string(vpr::kPrStateUnavailable));
    request.gate = (*held)->write_gate;
    lock = (*held)->session_lock;
  }
  {
    auto transition = lock->lock();
    if (!transition) co_return std::unexpected(std::string(vpr::kSessionStateUnavailable));
    auto held = runtime->lock();
    if (!held) co_return std::unexpected(std::string(vpr::kPrStateUnavailable));
    vpr::PrRuntime& r = **held;
    // Must come before the increment. With stored and current generation both 7 the account can be
    // fresh; once the current one is 8, fresh would always say no.
    if (fresh(r)) request.fresh_account = r.bound_account->user;
    // The ticket: every probe or poll cycle that started earlier loses at its commit.
    ++r.status_generation;
    request.stamp = vpr::SessionStamp{r.session_epoch, r.status_generation};
  }
  // Stamp and gate are copied out because the request is moved into the probe on the way.
  const vpr::SessionStamp stamp = request.stamp;
  const vpr::WriteGateHandle gate = request.gate;
  ProbeResult result = co_await probe_repository_session(app, std::move(request));
  std::optional<vpr::WriteHold> writes = std::move(result.writes);
  // Every commit needs the gate. It is awaited before the locks, so no mutex is held while
  // suspended, and being declared earlier it is released after them.
  if (!writes) writes = co_await vpr::wait_for_writes(gate);

  auto transition = lock->lock();
  if (!transition) co_return std::unexpected(std::string(vpr::kSessionStateUnavailable));
  auto held = runtime->lock();
  if (!held) co_return std::unexpected(std::string(vpr::kPrStateUnavailable));
  vpr::PrRuntime& r = **held;
  // The session was replaced meanwhile: the caller still gets its answer, but nothing is written
  // into the new session.
  if (r.session_epoch != stamp.session_epoch) co_return std::move(result.answer);
  if (still_current(r, stamp)) {
    // A failed probe publishes an empty outcome, while the error text goes to the caller alone.
    std::optional<PatProbeDto> outcome;
    if (result.answer) outcome = *result.answer;
    vpr::session::publish_probe_outcome(r, stamp.session_epoch, stamp.status_generation, std::move(outcome));
    co_return std::move(result.answer);
  }
  // Same session, but overtaken or closing. With stamp 3/8 and a runtime now at 3/9, the newer
  // state is returned instead of this result; without a snapshot the caller is told to retry.
  if (auto snapshot = vpr::session::session_snapshot(r)) co_return std::move(*snapshot);
  co_return std::unexpected(std::string(kSessionChangedRetry));
}

// Picks the path from the runtime's state. The request is taken by value so that this frame owns
// it while the chosen path refers to it.
asio::awaitable<ProbeResult> probe_repository_session(lib::App& app, ProbeRequest request) {
  auto runtime = placed_runtime(app);
  // Before the sign-out check: a credential awaiting acceptance is reported also while
  // signed out.
  std::optional<vpr::SessionWatchStart> awaiting;
  std::optional<RepoOrigin> identity;
  {
    auto held = runtime->lock();
    if (!held) co_return failed(vpr::kPrStateUnavailable);
    vpr::PrRuntime& r = **held;
    if (!r.closing && r.git_token_unaccepted) {
      awaiting = vpr::watch_session_changes(r);
      identity = r.origin;
    }
  }
  if (awaiting) {
    if (!identity) co_return failed(kSelectRepository);
    co_return co_await awaiting_acceptance_path(app, request, std::move(*awaiting), std::move(*identity));
  }
  std::optional<Routed> routed;
  {
    // The runtime was unlocked in between, so closing is tested again, and everything the path
    // needs is copied under this one lock.
    auto held = runtime->lock();
    if (!held) co_return failed(vpr::kPrStateUnavailable);
    vpr::PrRuntime& r = **held;
    if (r.closing) co_return answered(PatProbeDto{PatProbeDto::SignedOut{}});
    if (!request.explicit_probe && r.signed_out) co_return answered(PatProbeDto{PatProbeDto::SignedOut{}});
    // Skips the network when the ticket was issued with a fresh account and still holds. Nothing
    // is bound in this branch; if a newer probe has raised the generation, a real check runs
    // instead.
    if (vpr::SessionStamp{r.session_epoch, r.status_generation} == request.stamp && request.fresh_account) {
      co_return answered(PatProbeDto{PatProbeDto::Confirmed{*request.fresh_account}});
    }
    if (!r.origin) co_return failed(kSelectRepository);
    routed.emplace(Routed{vpr::watch_session_changes(r), *r.origin, r.api_base,
                          r.session_path.parent_path() / credentials::kClaimFileName, r.clone_identity});
  }
  // The presence of an Azure URL on the origin alone chooses the service.
  if (routed->identity.azure_url) co_return co_await azure_connected_path(app, request, std::move(*routed));
  co_return co_await github_path(app, request, std::move(*routed));
}

// Blocking; runs on the job's thread. The origin is compared before and after the network access,
// so an account is not returned for a repository the clone stopped pointing to in the meantime.
std::expected<vpr::VerifiedAccount, AzureAuthFailure> azure_account_probe(
    lib::App& app, const veltrix_lib::git::GitRunner& git, const RepoOrigin& identity, const std::filesystem::path& root,
    const vpr::SignInAttempt& record, const std::optional<vpr::clone_scope::Scope>& clone,
    std::optional<veltrix::platform::http::TestNetwork> network, const probe::StopFlag& stop) {
  if (!identity.azure_url || !clone) return std::unexpected(AzureAuthFailure::RepositoryChanged);
  // Parsed only to reject an unusable URL early; the parts are not kept.
  if (!devops::parse_devops_clone_url(*identity.azure_url)) return std::unexpected(AzureAuthFailure::RepositoryChanged);
  const vpr::CapturedOrigin captured{[&stop, &record] { return stop->load() || record.is_cancelled(); },
                                     record.session_generation, *clone, root, identity};
  // A value here is the reason for a mismatch; empty means the origin still matches.
  if (auto changed = vpr::origin_still_matches(app, git, captured)) return std::unexpected(*changed);
  vpr::azure::ConnectionInput input{*identity.azure_url, root, git, devops::TransportSettings{}};
  input.transport.network = std::move(network);
  auto connection = vpr::azure::resolve_devops_connection(std::move(input));
  if (!connection) return std::unexpected(azure_category(connection.error()));
  auto access = vpr::azure::devops_repository_access_job(**connection, stop);
  if (!access) return std::unexpected(azure_category(access.error()));
  if (auto changed = vpr::origin_still_matches(app, git, captured)) return std::unexpected(*changed);
  return vpr::VerifiedAccount{vpr::client::user_dto(access->user), access->repository_id};
}

// Finds the most specific reason why the credential is not in use: the origin changed, git failed,
// the helper could not be configured, or, with all of that in order, NotAccepted.
AzureAuthFailure azure_acceptance_check(const veltrix_lib::git::GitRunner& git, const RepoOrigin& identity,
                                        const std::filesystem::path& root) {
  if (!identity.azure_url) return AzureAuthFailure::RepositoryChanged;
  auto expected = devops::parse_devops_clone_url(*identity.azure_url);
  if (!expected) return AzureAuthFailure::RepositoryChanged;
  auto found = veltrix_lib::git::read_origin_remote(git, root);
  // Only a git failure means the repository is unavailable; any other detection error counts as a
  // changed origin below.
  if (!found && std::holds_alternative<veltrix_lib::git::detect_origin_error::GitFailed>(found.error())) {
    return AzureAuthFailure::RepositoryUnavailable;
  }
  if (!found || !found->azure_url) return AzureAuthFailure::RepositoryChanged;
  auto now = devops::parse_devops_clone_url(*found->azure_url);
  // Compares the parsed parts rather than the text, so two spellings that parse to the same
  // collection, project and repository still match.
  if (!now || now->collection_url != expected->collection_url || now->project != expected->project ||
      now->repository != expected->repository) {
    return AzureAuthFailure::RepositoryChanged;
  }
  auto configured = veltrix_lib::git::configure_credential_helper(git, root, *expected);
  if (!configured) return configured.error();
  return AzureAuthFailure::NotAccepted;
}

// The guard is a by-value parameter, so it lives in this frame until the probe has finished.
asio::awaitable<ProbeAnswer> peek_pat_status(repository_access::RepositoryGuard repository, lib::App& app) {
  co_return co_await run_session_probe(app, repository.lease, false);
}

asio::awaitable<ProbeAnswer> resume_repository_session(repository_access::RepositoryGuard repository, lib::App& app) {
  co_return co_await run_session_probe(app, repository.lease, true);
}

// Reads the stored status without a probe and without raising the generation, so a running probe
// keeps its ticket. An empty optional means there is no snapshot to show.
std::expected<std::optional<PatProbeDto>, std::string> get_repository_session_snapshot(
    repository_access::RepositoryGuard, lib::App& app) {
  auto held = placed_runtime(app)->lock();
  if (!held) return std::unexpected(std::string(vpr::kSessionStateUnavailable));
  return vpr::session::session_snapshot(**held);
}

}  // namespace veltrix_lib::commands::pr::session_probe
