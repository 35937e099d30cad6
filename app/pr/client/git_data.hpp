#pragma once
// The Git data requests of the GitHub REST API: the request budget, branch tips, refs,
// blobs, commits and trees. Owners, repositories, branches and object names go into
// the path as they are (a branch keeps its "/"s); the frame refuses a path they break.
// The blocking forms take a `GithubClient`; the budget and the branch tip also have a
// provider form that runs on the blocking pool and answers for Azure DevOps too.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "app/lib/app.hpp"
#include "app/pr/client/error.hpp"
#include "app/pr/client/github_client.hpp"
#include "app/pr/client/records.hpp"
#include "app/pr/provider_client.hpp"

namespace veltrix_lib::pr::client {

struct GhTreeEntry;  // app/pr/client/request_bodies.hpp

// GET /rate_limit: the remaining core requests.
std::expected<std::uint32_t, GhError> get_rate_limit(const GithubClient& client);

// GET /repos/{owner}/{repo}/branches/{branch}: the tip commit; none on any 404, its
// body read and dropped.
std::expected<std::optional<std::string>, GhError> get_branch(const GithubClient& client, std::string_view owner,
                                                              std::string_view repo, std::string_view branch);

// POST /repos/{owner}/{repo}/git/refs with "refs/heads/<branch>" at `sha`.
std::expected<void, GhError> create_ref(const GithubClient& client, std::string_view owner, std::string_view repo,
                                        std::string_view branch, std::string_view sha);

// POST .../git/blobs with `base64` as the content: the new blob's name.
std::expected<std::string, GhError> create_blob(const GithubClient& client, std::string_view owner,
                                                std::string_view repo, std::string_view base64);

// GET .../git/commits/{sha}.
std::expected<GhCommit, GhError> get_commit(const GithubClient& client, std::string_view owner, std::string_view repo,
                                            std::string_view sha);

// POST .../git/trees over `base_tree`: the new tree's name.
std::expected<std::string, GhError> create_tree(const GithubClient& client, std::string_view owner,
                                                std::string_view repo, std::string_view base_tree,
                                                const std::vector<GhTreeEntry>& entries);

// POST .../git/commits with the identity's author and committer and no dates.
std::expected<GhCommit, GhError> create_commit(const GithubClient& client, std::string_view owner,
                                               std::string_view repo, const git::GitIdentity& identity,
                                               std::string_view message, std::string_view tree,
                                               std::vector<std::string> parents);

// PATCH .../git/refs/heads/{branch} to `sha`; the service refuses an update that is not
// forced and does not descend from the tip.
std::expected<void, GhError> update_ref(const GithubClient& client, std::string_view owner, std::string_view repo,
                                        std::string_view branch, std::string_view sha, bool force);

// DELETE .../git/refs/heads/{branch}.
std::expected<void, GhError> delete_ref(const GithubClient& client, std::string_view owner, std::string_view repo,
                                        std::string_view branch);

// The remaining core requests through `provider`; none for Azure DevOps, at once and
// without a request.
asio::awaitable<std::expected<std::optional<std::uint32_t>, GhError>> get_rate_limit(
    lib::App& app, const repository_access::RepositoryLease& lease, const ProviderClient& provider);

// The tip of `branch` through `provider`, none when it does not exist; Azure DevOps
// ignores `owner` and `repo` (the connection names its repository).
asio::awaitable<std::expected<std::optional<std::string>, GhError>> get_branch(
    lib::App& app, const repository_access::RepositoryLease& lease, const ProviderClient& provider,
    std::string owner, std::string repo, std::string branch);

// Deletes `branch` through `provider`: GitHub's `delete_ref`, or the Azure DevOps
// branch deletion at its tip (only veltrix/<user>/<branch>).
asio::awaitable<std::expected<void, GhError>> delete_branch(lib::App& app,
                                                           const repository_access::RepositoryLease& lease,
                                                           const ProviderClient& provider, std::string owner,
                                                           std::string repo, std::string branch);

}  // namespace veltrix_lib::pr::client
