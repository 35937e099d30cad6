#pragma once
// The GitHub side of the head search of an interrupted publication: the pull requests
// of one head branch, any state, one page per call. Blocking: run it on the blocking
// pool.
#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include "app/pr/client/error.hpp"
#include "app/pr/client/github_client.hpp"
#include "app/pr/client/records.hpp"

namespace veltrix_lib::pr::client::recovery {

// GET /repos/{owner}/{repo}/pulls with the query "state=all", "head=<owner>:<branch>",
// "per_page=100" and "page=<page>", each value form-urlencoded (the ":" and "/"s go as
// %3A and %2F). Pages count from 1.
std::expected<std::vector<GhPull>, GhError> list_pulls_by_head(const GithubClient& client, std::string_view owner,
                                                               std::string_view repo, std::string_view branch,
                                                               std::uint32_t page);

}  // namespace veltrix_lib::pr::client::recovery
