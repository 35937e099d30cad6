#pragma once
// The repository the data clone's `origin` points to, when the application can publish
// to it: GitHub, or an Azure DevOps Server, with the default branch `main`. Blocking.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "app/git/runner.hpp"
#include "app/ipc/repo_origin.hpp"

namespace veltrix_lib::git {

// The repository `address` names, GitHub first, then an Azure DevOps Server clone URL,
// with the default branch "main"; none for any other address. Both recognisers refuse
// an address with user information in its authority.
std::optional<RepoOrigin> recognise_origin(std::string_view address);

// Reads `git remote get-url origin` and `git symbolic-ref refs/remotes/origin/HEAD`
// (scrubbed, each under the runner's common limit) in `root` and recognises the address.
// No `.git` folder is `NotGitRepo`; a git that cannot start, runs out of time or exits
// other than "no such remote" (2) on either question is `GitFailed`; an origin/HEAD that
// is missing or names no branch of origin means "main". Every outcome is a value.
std::expected<RepoOrigin, DetectOriginError> read_origin_remote(const GitRunner& git,
                                                               const std::filesystem::path& root);

// Nothing when git names the clone's origin, or finds none; git's failure when it did
// not answer, so that a caller that next asks the hosting service never reads it as a
// network fault or a changed repository.
std::expected<void, std::string> origin_answers(const GitRunner& git, const std::filesystem::path& root);

// The host a refused address names, its credentials removed first
// (`strip_origin_credentials`): after "https://" up to ":" or "/"; after "ssh://" up to
// "/"; after "git@" up to ":"; else empty.
std::string origin_host(std::string_view address);

}  // namespace veltrix_lib::git
