/*
 * Builds the Git data requests, sends them through `GithubClient::send` and reads the one value
 * each caller needs from the answer. A failure from sending or from reading the record is handed
 * on unchanged, except where a missing branch counts as an answer. A commit is made in steps that
 * feed each other: blobs, a tree naming them, a commit naming the tree, then the branch moved to
 * that commit. The coroutine forms pick the service from the provider and run the blocking work as
 * a job that owns its inputs.
 */
#include "app/pr/client/git_data.hpp"

#include "app/pr/azure/jobs.hpp"
#include "app/pr/client/github_job.hpp"
#include "app/pr/client/request_bodies.hpp"

namespace veltrix_lib::pr::client {
namespace {

// `rest` brings its own leading slash: "o", "r" and "/git/refs" give "/repos/o/r/git/refs". An
// empty owner or repository leaves an empty segment, which `is_sendable_path` refuses before
// anything is sent.
std::string repository_path(std::string_view owner, std::string_view repo, std::string_view rest) {
  std::string path = "/repos/";
  path.append(owner).append("/").append(repo).append(rest);
  return path;
}

// The body becomes JSON text here, so the request keeps no reference to `body` and callers can
// pass a local.
template <class Body>
GithubRequest with_body(std::string method, std::string path, const Body& body) {
  return GithubRequest{.method = std::move(method), .path = std::move(path),
                       .json_body = veltrix::record::to_json_text(body)};
}

// For requests whose success says enough: `send` has already turned a status outside 200 to 299
// into a failure, so the answer's body is dropped unread.
std::expected<void, GhError> checked_only(std::expected<veltrix::platform::http::Response, GhError> response) {
  if (!response) return std::unexpected(std::move(response.error()));
  return {};
}

}  // namespace

GitPerson git_person(const git::GitIdent& ident) { return GitPerson{ident.name, ident.email}; }

std::expected<std::uint32_t, GhError> get_rate_limit(const GithubClient& client) {
  auto response = client.send(GithubRequest{.method = "GET", .path = "/rate_limit"});
  if (!response) return std::unexpected(std::move(response.error()));
  auto limit = read_record<GhRateLimit>(*response);
  if (!limit) return std::unexpected(std::move(limit.error()));
  return limit->resources.core.remaining;
}

// An empty `branch` leaves the path ending in a slash, so the request is refused as a validation
// failure and is not mistaken for an absent branch.
std::expected<std::optional<std::string>, GhError> get_branch(const GithubClient& client, std::string_view owner,
                                                              std::string_view repo, std::string_view branch) {
  std::string path = repository_path(owner, repo, "/branches/");
  path.append(branch);
  auto response = client.send(GithubRequest{.method = "GET", .path = std::move(path)});
  // Any 404 means absent, a repository the token cannot see included.
  if (!response && std::holds_alternative<GhError::NotFound>(response.error().value)) return std::nullopt;
  // Other failures must not read as "absent", or a caller could take a network error for a missing
  // branch.
  if (!response) return std::unexpected(std::move(response.error()));
  auto read = read_record<GhBranchResponse>(*response);
  if (!read) return std::unexpected(std::move(read.error()));
  return std::move(read->commit.sha);
}

// The full ref name goes into the body, "topic" as "refs/heads/topic", while `update_ref` and
// `delete_ref` put the branch into the path after "/git/refs/heads/".
std::expected<void, GhError> create_ref(const GithubClient& client, std::string_view owner, std::string_view repo,
                                        std::string_view branch, std::string_view sha) {
  const GhNewRef body{"refs/heads/" + std::string(branch), std::string(sha)};
  return checked_only(client.send(with_body("POST", repository_path(owner, repo, "/git/refs"), body)));
}

std::expected<std::string, GhError> create_blob(const GithubClient& client, std::string_view owner,
                                                std::string_view repo, std::string_view base64) {
  const GhNewBlob body{std::string(base64)};
  auto response = client.send(with_body("POST", repository_path(owner, repo, "/git/blobs"), body));
  if (!response) return std::unexpected(std::move(response.error()));
  auto blob = read_record<GhBlobCreated>(*response);
  if (!blob) return std::unexpected(std::move(blob.error()));
  return std::move(blob->sha);
}

std::expected<GhCommit, GhError> get_commit(const GithubClient& client, std::string_view owner, std::string_view repo,
                                            std::string_view sha) {
  std::string path = repository_path(owner, repo, "/git/commits/");
  path.append(sha);
  auto response = client.send(GithubRequest{.method = "GET", .path = std::move(path)});
  if (!response) return std::unexpected(std::move(response.error()));
  return read_record<GhCommit>(*response);
}

// Paths that `entries` does not mention keep their state from `base_tree`, so only the changes
// need listing. The new tree is on no branch until a commit names it and a ref points to that
// commit.
std::expected<std::string, GhError> create_tree(const GithubClient& client, std::string_view owner,
                                                std::string_view repo, std::string_view base_tree,
                                                const std::vector<GhTreeEntry>& entries) {
  const GhNewTree body{std::string(base_tree), entries};
  auto response = client.send(with_body("POST", repository_path(owner, repo, "/git/trees"), body));
  if (!response) return std::unexpected(std::move(response.error()));
  auto tree = read_record<GhTreeCreated>(*response);
  if (!tree) return std::unexpected(std::move(tree.error()));
  return std::move(tree->sha);
}

// `parents` are commit names: one for an ordinary commit, two for a merge, none for a root commit.
// The branch does not move; that takes `update_ref` with the returned commit's name.
std::expected<GhCommit, GhError> create_commit(const GithubClient& client, std::string_view owner,
                                               std::string_view repo, const git::GitIdentity& identity,
                                               std::string_view message, std::string_view tree,
                                               std::vector<std::string> parents) {
  const GhNewCommit body{git_person(identity.author), git_person(identity.committer), std::string(message),
                         std::string(tree), std::move(parents)};
  auto response = client.send(with_body("POST", repository_path(owner, repo, "/git/commits"), body));
  if (!response) return std::unexpected(std::move(response.error()));
  return read_record<GhCommit>(*response);
}

std::expected<void, GhError> update_ref(const GithubClient& client, std::string_view owner, std::string_view repo,
                                        std::string_view branch, std::string_view sha, bool force) {
  std::string path = repository_path(owner, repo, "/git/refs/heads/");
  path.append(branch);
  const GhRefUpdate body{std::string(sha), force};
  return checked_only(client.send(with_body("PATCH", std::move(path), body)));
}

// With an empty `branch` the path ends in "/heads/", whose last segment is empty, so nothing is
// sent. A 404 is returned as `NotFound`, unlike in `get_branch`.
std::expected<void, GhError> delete_ref(const GithubClient& client, std::string_view owner, std::string_view repo,
                                        std::string_view branch) {
  std::string path = repository_path(owner, repo, "/git/refs/heads/");
  path.append(branch);
  return checked_only(client.send(GithubRequest{.method = "DELETE", .path = std::move(path)}));
}

// `app`, `lease` and `provider` are references held across the suspension, so the caller keeps
// them alive until the coroutine finishes.
asio::awaitable<std::expected<std::optional<std::uint32_t>, GhError>> get_rate_limit(
    lib::App& app, const repository_access::RepositoryLease& lease, const ProviderClient& provider) {
  const auto* github = std::get_if<GithubClient>(&provider);
  if (!github) co_return std::nullopt;
  // The job copies the client, so the blocking work does not reach back into `provider`. The
  // return type is spelled out because the two returns have different types, and the plain number
  // has to become an optional.
  auto job = [client = *github]() -> std::expected<std::optional<std::uint32_t>, GhError> {
    auto remaining = get_rate_limit(client);
    if (!remaining) return std::unexpected(std::move(remaining.error()));
    return *remaining;
  };
  co_return co_await spawn_github_job(app, lease, std::move(job));
}

// The names are taken by value because a coroutine can outlive the caller's temporaries; they are
// then moved into the job.
asio::awaitable<std::expected<std::optional<std::string>, GhError>> get_branch(
    lib::App& app, const repository_access::RepositoryLease& lease, const ProviderClient& provider,
    std::string owner, std::string repo, std::string branch) {
  if (const auto* devops = std::get_if<DevOpsProviderClient>(&provider)) {
    // The Azure DevOps job takes a cancel flag when it is run and captures the connection itself,
    // not the provider that holds it.
    auto job = [connection = devops->connection, branch = std::move(branch)](const azure::CancelFlag& cancel) {
      return azure::devops_branch_tip_job(*connection, cancel, branch);
    };
    co_return co_await azure::spawn_devops_job(app, lease, std::move(job));
  }
  // `std::get` throws if the provider holds neither client, so a further provider needs its own
  // branch above. Inside the job the call picks the blocking overload, whose string views point
  // into the captured strings and stay valid for the whole call.
  auto job = [client = std::get<GithubClient>(provider), owner = std::move(owner), repo = std::move(repo),
              branch = std::move(branch)] { return get_branch(client, owner, repo, branch); };
  co_return co_await spawn_github_job(app, lease, std::move(job));
}

// Chooses the service as the coroutine `get_branch` does, but an absent branch on GitHub is a
// failure here, not an empty success.
asio::awaitable<std::expected<void, GhError>> delete_branch(lib::App& app,
                                                           const repository_access::RepositoryLease& lease,
                                                           const ProviderClient& provider, std::string owner,
                                                           std::string repo, std::string branch) {
  if (const auto* devops = std::get_if<DevOpsProviderClient>(&provider)) {
    auto job = [connection = devops->connection, branch = std::move(branch)](const azure::CancelFlag& cancel) {
      return azure::devops_delete_branch_job(*connection, cancel, branch);
    };
    co_return co_await azure::spawn_devops_job(app, lease, std::move(job));
  }
  auto job = [client = std::get<GithubClient>(provider), owner = std::move(owner), repo = std::move(repo),
              branch = std::move(branch)] { return delete_ref(client, owner, repo, branch); };
  co_return co_await spawn_github_job(app, lease, std::move(job));
}

}  // namespace veltrix_lib::pr::client
