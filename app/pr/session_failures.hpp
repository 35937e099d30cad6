#pragma once
// The failure categories of the pull-request commands for a client error: the sign-in
// failure, the probe outcome and the upstream-load failure. No server text, process
// output or credential-store text reaches a category. Pure.
#include <string>

#include "app/ipc/dto/github_auth.hpp"
#include "app/ipc/dto/pr_account.hpp"
#include "app/ipc/dto/upstream.hpp"
#include "app/pr/client/error.hpp"

namespace veltrix_lib::pr::session {

ipc::dto::github_auth::GithubSignInFailure sign_in_failure(const client::GhError& error);

// "invalid" for a 401, the Azure DevOps failure for an unavailable credential, the
// GitHub failure for access denied and not found, else "unreachable" with its reason.
ipc::dto::pr::PatProbeDto probe_outcome(const client::GhError& error);

ipc::dto::upstream::UpstreamLoadFailure upstream_load_failure(const client::GhError& error);

// The failure as the interface receives it: its snake_case name as a JSON string.
std::string sign_in_failure_text(ipc::dto::github_auth::GithubSignInFailure failure);

}  // namespace veltrix_lib::pr::session
