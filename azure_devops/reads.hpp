#pragma once
// The reads of the Azure DevOps client: the repository, the account behind the
// credential, the open pull requests, the pull requests of one branch and one pull
// request. The ones taking a handle stop at their next request once its flag is
// raised; the two taking a connection are not cancellable. Nothing is cached. Blocking.
#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include "azure_devops/client.hpp"
#include "azure_devops/records.hpp"

namespace veltrix::azure_devops {

inline constexpr std::string_view kPaginationChangedText = "PR pagination changed; refresh again";
inline constexpr std::string_view kTooManyPagesText = "Too many PR pages";
inline constexpr std::uint32_t kPullPageSize = 100;
inline constexpr std::uint32_t kMaxPullPages = 1000;

// The repository's REST URL, read as `Repository`.
std::expected<Repository, DevOpsError> get_repository(const DevOpsConnection& connection);
std::expected<Repository, DevOpsError> fetch_repository(const DevOpsHandle& handle);

// The collection's connection data; its `authenticatedUser` as `Identity`.
std::expected<Identity, DevOpsError> authenticated_user(const DevOpsConnection& connection);
std::expected<Identity, DevOpsError> fetch_authenticated_user(const DevOpsHandle& handle);

// Every active pull request, page by page until one holds fewer than 100. A number seen
// on an earlier page fails the whole listing with `kPaginationChangedText` (the list
// moved while it was read); past 1000 full pages `kTooManyPagesText`.
std::expected<std::vector<Pull>, DevOpsError> list_devops_pull_requests(const DevOpsHandle& handle);

// The pull requests of any status whose source is `branch`, paged the same way. A bad
// branch name sends nothing; a pull of another source, a number seen before and 1000
// full pages are `unexpected_shape`.
std::expected<std::vector<Pull>, DevOpsError> list_devops_branch_pull_requests(const DevOpsHandle& handle,
                                                                               std::string_view branch);

std::expected<Pull, DevOpsError> get_devops_pull_request(const DevOpsHandle& handle, std::uint32_t number);

}  // namespace veltrix::azure_devops
