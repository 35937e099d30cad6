#pragma once
// The sign-in with a GitHub personal access token: the candidate is checked live
// against GitHub (the account with its scopes, then the repository) and only an
// accepted one replaces the stored token. The commit is ordered so that a half-finished
// change never leaves the new token authorised under the previous identity: the
// session is first closed durably, then the token stored, the account bound and the
// session resumed; a failure after the close leaves it closed until the next sign-in.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "app/ipc/dto/github_auth.hpp"
#include "app/ipc/dto/pr_account.hpp"
#include "app/lib/app.hpp"
#include "app/lib/repository_lease.hpp"
#include "app/pr/client/records.hpp"

namespace veltrix_lib::commands::pr::setup_pat {

using ipc::dto::github_auth::GithubSignInFailure;

// Empty, or holding a White_Space or control character (U+0000 to U+001F, U+007F to
// U+009F); the token is never trimmed.
bool is_unusable_token(std::string_view pat);

// Whether `scopes` let a classic token work on the repository: exactly "repo", or
// exactly "public_repo" for a repository that is not private.
bool scopes_allow(const std::vector<std::string>& scopes, bool repository_is_private);

// Whether the probed token may publish: a classic token (with a scopes header) by its
// scopes, a fine-grained one (none) by the repository's `permissions.push`.
bool token_allows(const std::optional<std::vector<std::string>>& scopes, const veltrix_lib::pr::client::GhRepo& repository);

// Verifies `pat` for the session's GitHub origin and, when accepted, stores it under the
// repository's entry, binds the verified account and resumes the session, then logs
// "setup_complete" and wakes the poller. A refused admission answers busy,
// repository_changed or unavailable and logs nothing; a failure before the commit
// changes nothing; a failure once the session was closed durably is
// `session_incomplete`, logged as "setup_interrupted". No failure carries server or
// store text, and the token is never logged.
asio::awaitable<std::expected<ipc::dto::pr::GhUserDto, GithubSignInFailure>> setup_pat(
    repository_access::AdmissionOutcome admission, lib::App& app, std::string pat);

}  // namespace veltrix_lib::commands::pr::setup_pat
