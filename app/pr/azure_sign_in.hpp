#pragma once
// The completion of an Azure DevOps sign-in attempt: the credential Git stores for the
// server is read, the server names the account and the repository, the attempt is
// swapped to completed, and the session is bound to that account and marked signed in.
// The attempt may be cancelled at any time; every step that talks to git or the server
// is followed by a check of the attempt and the session token.
#include <expected>
#include <memory>

#include <asio/awaitable.hpp>

#include "app/git/runner.hpp"
#include "app/ipc/dto/pr_account.hpp"
#include "app/lib/app.hpp"
#include "app/lib/repository_lease.hpp"
#include "app/pr/runtime.hpp"
#include "app/pr/sign_in_attempt.hpp"
#include "azure_devops/transport.hpp"

namespace veltrix_lib::pr::azure_auth {

using ipc::dto::pr::AzureAuthFailure;

// How the completion reaches git and the server; tests point both at their stand-ins.
struct SignInSettings {
  git::GitRunner git;
  veltrix::azure_devops::TransportSettings transport;
};

// The settings of the application: the inherited environment and the placed test
// network, if any.
SignInSettings sign_in_settings(lib::App& app);

// The kind of a client failure during the completion; only the kind leaves, the
// client's text stays behind: 401 `Rejected`, 403 `Forbidden`, 404 `NotFound`, a
// cancelled request `Cancelled`, TLS `Certificate`, a conflict, another status or the
// transport `Network`, and any other failure `RepositoryChanged`.
AzureAuthFailure client_failure_kind(const veltrix::azure_devops::DevOpsError& error);

// Blocking. The account the server reports for the credential Git stores, once the
// attempt has been swapped from open to completed. Refused, in order: the attempt's
// origin has no Azure DevOps URL or it does not parse, the runtime has no bound clone
// (`RepositoryChanged`); a cancelled attempt (`Cancelled`); the origin no longer
// matching (`origin_still_matches`); the credential manager's failures; the server's
// failures (401 `Rejected`, 403 `Forbidden`, 404 `NotFound`, TLS `Certificate`, a
// cancelled request `Cancelled`, other statuses and transport `Network`); an identity
// id that is not a UUID or is nil `Rejected`, such a repository id `Network`; a swap
// that fails `Cancelled`. The credential is wiped whatever happens.
std::expected<VerifiedAccount, AzureAuthFailure> verify_stored_credential(lib::App& app,
                                                                          const SignInSettings& settings,
                                                                          SignInAttempt& attempt);

// The commit after the swap: the session must still be the attempt's (scope, token, not
// closing, repository available: else `RepositoryChanged`; a poisoned or missing lock
// `Busy`); the attribution scope is bound and the session marked signed in (`Storage`
// when either fails), then "setup_complete" is logged and sent. The attempt leaves the
// runtime's slot whatever the outcome, so a new sign-in can begin.
std::expected<ipc::dto::pr::GhUserDto, AzureAuthFailure> commit_sign_in(lib::App& app,
                                                                        const std::shared_ptr<SignInAttempt>& attempt,
                                                                        VerifiedAccount account);

// The whole completion under `lease`: `Busy` when the runtime is poisoned or a
// pull-request write or background read holds the write gate, which stays held to the
// end; then `verify_stored_credential` on the blocking pool (a failed worker is
// `Network`), `commit_sign_in`, and the poller's wake-up after a success.
asio::awaitable<std::expected<ipc::dto::pr::GhUserDto, AzureAuthFailure>> complete_sign_in(
    lib::App& app, repository_access::RepositoryLease lease, std::shared_ptr<SignInAttempt> attempt,
    SignInSettings settings);

}  // namespace veltrix_lib::pr::azure_auth
