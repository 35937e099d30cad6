/*
 * Turns each request into one blocking job and awaits its result. `commit_rename` and `create_ref`
 * test the provider variant first: the Azure DevOps form hands its connection and a cancel flag to
 * a single provider job, otherwise the GitHub client is copied into a job of REST calls. On GitHub
 * a rename is built bottom up, because each object needs the name of an earlier one: blob, tree,
 * commit, then the branch. The identity read depends on neither provider and goes straight to a
 * leased worker.
 */
#include "app/pr/repository_git_data.hpp"

#include "app/pr/azure/jobs.hpp"
#include "app/pr/client/contents.hpp"
#include "app/pr/client/git_data.hpp"
#include "app/pr/client/github_job.hpp"
#include "app/pr/client/request_bodies.hpp"
#include "app/pr/repository_resolution.hpp"
#include "app/repository/access.hpp"
#include "azure_devops/branches.hpp"
#include "core/base64.hpp"

namespace veltrix_lib::pr::repository {
namespace {

using client::GhError;
using client::GhErrorText;

std::expected<std::string, GhError> github_rename(const client::GithubClient& github, const std::string& owner,
                                                  const std::string& repo, const RenameCommit& rename) {
  // The tree entry refers to the blob by name, so the blob comes first. Base64 lets arbitrary
  // bytes travel in a JSON string: the bytes `ABC` go out as `QUJD`.
  auto blob = client::create_blob(github, owner, repo, veltrix::base64_encode(rename.content));
  if (!blob) return std::unexpected(std::move(blob.error()));
  // Read for the name of its tree: the new tree is laid over that one, so paths missing from
  // `entries` stay as the parent has them.
  auto parent = client::get_commit(github, owner, repo, rename.parent);
  if (!parent) return std::unexpected(std::move(parent.error()));
  // An entry with a blob name adds or replaces its path, one without removes it. Renaming a.txt to
  // b.txt sends b.txt with the new blob and a.txt with none.
  const std::vector<client::GhTreeEntry> entries{
      client::GhTreeEntry{.path = rename.new_path, .sha = std::move(*blob)},
      client::GhTreeEntry{.path = rename.old_path, .sha = std::nullopt},
  };
  auto tree = client::create_tree(github, owner, repo, parent->tree.sha, entries);
  if (!tree) return std::unexpected(std::move(tree.error()));
  // Has to precede `create_commit`, whose call dereferences this optional.
  if (!github.git_identity) {
    return std::unexpected(GhError{GhError::Validation{GhErrorText{std::string(client::kIdentityRequiredText), {}}}});
  }
  auto commit = client::create_commit(github, owner, repo, *github.git_identity, rename.message, *tree, {rename.parent});
  if (!commit) return std::unexpected(std::move(commit.error()));
  // `false` means not forced. If `rename.parent` is A and the branch has since moved to B, the new
  // commit descends from A alone, so the update is refused and B stays the tip.
  if (auto moved = client::update_ref(github, owner, repo, rename.branch, commit->sha, false); !moved) {
    return std::unexpected(std::move(moved.error()));
  }
  return std::move(commit->sha);
}

}  // namespace

asio::awaitable<std::expected<std::string, GhError>> commit_rename(lib::App& app,
                                                                  const repository_access::RepositoryLease& lease,
                                                                  const ProviderClient& provider, std::string owner,
                                                                  std::string repo, RenameCommit rename) {
  // GitHub would accept equal paths and drop the file; both providers refuse alike.
  if (rename.old_path == rename.new_path) {
    co_return std::unexpected(
        GhError{GhError::Validation{GhErrorText{std::string(veltrix::azure_devops::kRenamePathsEqualText), {}}}});
  }
  if (const auto* devops = std::get_if<DevOpsProviderClient>(&provider)) {
    // The job owns what it uses, since it runs on a worker. `rename` can be moved here and again
    // for GitHub because this branch returns.
    auto job = [connection = devops->connection, rename = std::move(rename)](const azure::CancelFlag& cancel) {
      return azure::devops_rename_commit_job(*connection, cancel, rename.branch, rename.parent, rename.old_path,
                                             rename.new_path, rename.content, rename.message);
    };
    co_return co_await azure::spawn_devops_job(app, lease, std::move(job));
  }
  auto job = [github = std::get<client::GithubClient>(provider), owner = std::move(owner), repo = std::move(repo),
              rename = std::move(rename)] { return github_rename(github, owner, repo, rename); };
  co_return co_await client::spawn_github_job(app, lease, std::move(job));
}

asio::awaitable<std::expected<void, GhError>> create_ref(lib::App& app, const repository_access::RepositoryLease& lease,
                                                         const ProviderClient& provider, std::string owner,
                                                         std::string repo, std::string branch, std::string sha) {
  if (const auto* devops = std::get_if<DevOpsProviderClient>(&provider)) {
    auto job = [connection = devops->connection, branch = std::move(branch),
                sha = std::move(sha)](const azure::CancelFlag& cancel) {
      return azure::devops_create_branch_job(*connection, cancel, branch, sha);
    };
    co_return co_await azure::spawn_devops_job(app, lease, std::move(job));
  }
  auto job = [github = std::get<client::GithubClient>(provider), owner = std::move(owner), repo = std::move(repo),
              branch = std::move(branch), sha = std::move(sha)] {
    return client::create_ref(github, owner, repo, branch, sha);
  };
  co_return co_await client::spawn_github_job(app, lease, std::move(job));
}

asio::awaitable<std::expected<void, std::string>> read_git_identity_async(lib::App& app,
                                                                         const repository_access::RepositoryLease& lease,
                                                                         git::GitRunner git,
                                                                         std::filesystem::path clone_dir,
                                                                         git::IdentityReader read) {
  auto job = [git = std::move(git), clone = std::move(clone_dir), read = std::move(read)] { return read(git, clone); };
  auto finished = co_await repository_access::spawn_leased_blocking(app, lease, std::move(job));
  // Three layers are unwrapped in order: the worker's failure, the read's own failure, then the
  // optional identity. Testing `**finished` before the first two checks would dereference a
  // missing value.
  if (!finished) co_return std::unexpected(std::string(kIdentityWorkerFailedText));
  if (!*finished) co_return std::unexpected(std::move(finished->error()));
  if (**finished) co_return std::unexpected(std::string(kIdentityFoundOnSecondReadText));
  co_return std::expected<void, std::string>{};
}

}  // namespace veltrix_lib::pr::repository
