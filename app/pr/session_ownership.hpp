#pragma once
// Which pull requests belong to the session's user: authored by its account on one of
// its own branches, in the session's repository. Ids compare at equal length with only
// ASCII letters folded. Pure.
#include <expected>
#include <string_view>

#include "app/pr/client/records.hpp"
#include "app/pr/runtime.hpp"
#include "azure_devops/error.hpp"

namespace veltrix_lib::pr::session {

// The account has a non-empty `account_id`, the head branch is "veltrix/", a segment of
// at least one character, "/" and at least one more character, and the author's id is
// the account id. The segment is not compared with the login.
bool authored_on_own_branch(const VerifiedAccount& account, const client::GhPull& pull);

// `authored_on_own_branch`, the base exactly "main", and both the head's and the
// base's repository ids present and equal to the session's repository id.
bool owns_pull(const VerifiedAccount& account, const client::GhPull& pull);

// As `owns_pull`, but the base is any branch other than "main".
bool owns_pull_off_main(const VerifiedAccount& account, const client::GhPull& pull);

// The session account of an Azure DevOps identity: login and account id the identity
// id, no avatar, and the repository id as given. An identity id that is not a UUID or
// is the nil UUID is the rejected-token error; such a repository id the transport
// error "Provider repository ID is invalid".
std::expected<VerifiedAccount, veltrix::azure_devops::DevOpsError> azure_session_account(
    std::string_view identity_id, std::string_view display_name, std::string_view repository_id);

}  // namespace veltrix_lib::pr::session
