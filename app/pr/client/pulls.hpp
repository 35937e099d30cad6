#pragma once
// The pull-request requests of the GitHub REST API: one pull request, its files, the
// open ones, opening one and changing its state. Owners and repositories go into the
// path as they are, numbers in decimal. Each list is read in pages of 100, following
// the `Link` header (`read_all_pages`). Blocking: run them on the blocking pool.
#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include "app/pr/client/error.hpp"
#include "app/pr/client/github_client.hpp"
#include "app/pr/client/records.hpp"

namespace veltrix_lib::pr::client {

// GET /repos/{owner}/{repo}/pulls/{number}.
std::expected<GhPull, GhError> get_pull(const GithubClient& client, std::string_view owner, std::string_view repo,
                                        std::uint32_t number);

// GET .../pulls/{number}/files?per_page=100, through `pr::repository::pull_file_paths`:
// every page of files (GitHub lists at most 3,000) and the old paths of their renames.
std::expected<std::vector<GhPullFile>, GhError> list_pull_files(const GithubClient& client, std::string_view owner,
                                                                std::string_view repo, std::uint32_t number);

// GET .../pulls?state=open&per_page=100, every page.
std::expected<std::vector<GhPull>, GhError> list_open_pulls(const GithubClient& client, std::string_view owner,
                                                            std::string_view repo);

// POST .../pulls: `head` is the bare branch name.
std::expected<GhPullCreated, GhError> create_pull(const GithubClient& client, std::string_view owner,
                                                  std::string_view repo, std::string_view title, std::string_view body,
                                                  std::string_view head, std::string_view base);

// PATCH .../pulls/{number} to `state`; the answer's body is not read.
std::expected<void, GhError> set_pull_state(const GithubClient& client, std::string_view owner, std::string_view repo,
                                            std::uint32_t number, std::string_view state);

}  // namespace veltrix_lib::pr::client
