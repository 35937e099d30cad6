#pragma once
// The Git data operations the publication flows call at the repository level: a new
// branch at a commit, a rename written as one commit on a branch, and the second read of the clone's Git identity
// before a flow asks the user to configure one. Tasks; the requests and git run on
// blocking workers, each holding a share of the caller's read lease.
#include <expected>
#include <filesystem>
#include <string>

#include <asio/awaitable.hpp>

#include "app/git/identity.hpp"
#include "app/lib/app.hpp"
#include "app/pr/client/error.hpp"
#include "app/pr/provider_client.hpp"

namespace veltrix_lib::pr::repository {

inline constexpr std::string_view kIdentityFoundOnSecondReadText =
    "The repository's Git identity was found only on a second read. Try again.";

struct RenameCommit {
  std::string branch;
  std::string parent;  // the tip the caller read; the ref update is not forced
  std::string old_path;
  std::string new_path;
  std::string content;  // the new file's bytes
  std::string message;
};

// Moves `old_path` to `new_path` with `content` in one commit on `branch`: the new
// commit's name. Equal paths fail first, with the validation failure "Rename paths must
// differ". GitHub: a blob, the parent's tree, a tree with the new path (the blob) and
// the old path (removed), then, only with the client's Git identity, the commit and a
// ref update that the service refuses unless it descends from the tip; without an
// identity the validation failure "Configure the repository's Git author and
// committer" follows the tree. The first failure is the result; what was created stays
// unreferenced. Azure DevOps: one push of a delete and an add.
asio::awaitable<std::expected<std::string, client::GhError>> commit_rename(
    lib::App& app, const repository_access::RepositoryLease& lease, const ProviderClient& provider,
    std::string owner, std::string repo, RenameCommit rename);

// Creates "refs/heads/<branch>" at `sha`: on GitHub a ref creation, on Azure DevOps a
// ref update from the zero id (`create_devops_branch`, only veltrix/<user>/<branch>).
asio::awaitable<std::expected<void, client::GhError>> create_ref(lib::App& app,
                                                                const repository_access::RepositoryLease& lease,
                                                                const ProviderClient& provider, std::string owner,
                                                                std::string repo, std::string branch, std::string sha);

// Reads the clone's identity again with `read`: success when there still is none, the
// read's failure text, `kIdentityFoundOnSecondReadText` when one is found, "Git
// identity worker failed" when the worker fails.
asio::awaitable<std::expected<void, std::string>> read_git_identity_async(
    lib::App& app, const repository_access::RepositoryLease& lease, git::GitRunner git,
    std::filesystem::path clone_dir, git::IdentityReader read = git::require_git_identity);

}  // namespace veltrix_lib::pr::repository
