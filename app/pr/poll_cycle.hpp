#pragma once
// The poll cycle, the body of a polling tick: before the hosting service is asked about
// the user's pull requests, the session is bound to the mounted clone and its origin,
// the credential is shown to reach the repository and the account behind it to be the
// one the session is bound to; then the refresh runs. Every check is tied to the
// session counters, so a cycle begun under one session never writes into another.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <asio/awaitable.hpp>

#include "app/git/credentials.hpp"
#include "app/git/origin.hpp"
#include "app/lib/app.hpp"
#include "app/lib/repository_lease.hpp"
#include "app/pr/client/error.hpp"
#include "app/pr/poll_race.hpp"
#include "platform/wipe.hpp"

namespace veltrix_lib::pr::polling {

inline constexpr std::string_view kAccountChanged =
    "The server account or repository changed. Reconnect before continuing.";

// The token a cycle asks with: none needed (an Azure DevOps origin uses the credential
// git holds), none stored, or the token.
struct NoGithubToken {};
struct NoCredential {};
using PollToken = std::variant<NoGithubToken, NoCredential, veltrix::platform::SecretText>;

// For a GitHub origin the cached token, else the stored repository credential (none:
// `NoCredential`; a failed read fails with the reader's text). Blocking.
std::expected<PollToken, std::string> token_for_poll(git::credentials::CredentialStore& store,
                                                     const git::RepoOrigin& origin,
                                                     const std::optional<std::string>& cached_token);

// One cycle under `lease`, dropped through `control`; records in it the session it
// verified against. Succeeds without a request when there is nothing to ask: no
// runtime, no data root, no origin, signed out or closing, no credential. Plain-text
// failures are of the network kind, except the validation failure "The server account
// or repository changed. Reconnect before continuing." and the identity's texts.
asio::awaitable<std::expected<void, client::GhError>> poll_pr_session(lib::App& app,
                                                                      repository_access::RepositoryLease lease,
                                                                      CycleControlHandle control);

}  // namespace veltrix_lib::pr::polling
