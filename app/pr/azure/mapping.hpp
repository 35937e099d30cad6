#pragma once
// Azure DevOps results in the GitHub shapes the pull-request code speaks: pull requests
// as `GhPull`, changed files as `GhPullFile`, the credential's account as `GhUser`,
// library errors as `GhError`.
#include <vector>

#include "app/pr/client/error.hpp"
#include "app/pr/client/records.hpp"
#include "azure_devops/client.hpp"
#include "azure_devops/error.hpp"
#include "azure_devops/pull_writes.hpp"
#include "azure_devops/records.hpp"

namespace veltrix_lib::pr::azure {

// Open when the status is exactly "active"; merged at `closedDate` only when
// "completed"; branch names without "refs/heads/" (empty for another ref); the head
// repository from the fork source when there is one; the author's id as its login.
client::GhPull pull_to_gh_pull(const veltrix::azure_devops::DevOpsOrigin& origin, veltrix::azure_devops::Pull pull);

// `pull_to_gh_pull` with the handle's origin, in the same order.
std::vector<client::GhPull> pulls_to_gh_pulls(const veltrix::azure_devops::DevOpsHandle& handle,
                                              std::vector<veltrix::azure_devops::Pull> pulls);

// One pull-file record a changed file, in order: `status` "removed" for a deletion and
// absent otherwise, no previous name.
std::vector<client::GhPullFile> devops_changes_to_pull_files(std::vector<veltrix::azure_devops::DevOpsChangedFile> files);

// The account of an identity: its id as id and login, its display name, no avatar.
client::GhUser devops_account_user(const veltrix::azure_devops::Identity& identity);

// Invalid input and conflict: validation; rejected token: `Auth`; forbidden, not found
// and TLS failure: their kinds; HTTP 429: a rate limit without reset; cancelled, any
// other status and transport: network. Text kinds carry the error's display text.
client::GhError devops_error_to_gh_error(veltrix::azure_devops::DevOpsError error);

}  // namespace veltrix_lib::pr::azure
