#pragma once
// The repository the data clone's `origin` points to, when the application can publish
// to it: GitHub, or an Azure DevOps Server, with the default branch `main`. Blocking.
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "app/git/runner.hpp"

namespace veltrix_lib::pr::git_cli {

struct RepoOrigin {
  std::string owner;  // the GitHub owner, or the Azure DevOps project
  std::string repo;
  std::string default_branch;            // always "main" when accepted
  std::optional<std::string> azure_url;  // the parsed clone URL, for an Azure DevOps Server
  friend bool operator==(const RepoOrigin&, const RepoOrigin&) = default;
};

// Why a clone does not qualify, one variant per text the set-up wizard shows.
namespace detect_origin_error {
struct Unavailable {  // the command's worker failed
  friend bool operator==(const Unavailable&, const Unavailable&) = default;
};
struct NotGitRepo {  // no `.git` folder, or git cannot start
  friend bool operator==(const NotGitRepo&, const NotGitRepo&) = default;
};
struct NoOrigin {  // the origin address cannot be read
  friend bool operator==(const NoOrigin&, const NoOrigin&) = default;
};
struct NotGitHub {  // neither a GitHub nor an Azure DevOps Server origin
  std::string host;
  friend bool operator==(const NotGitHub&, const NotGitHub&) = default;
};
struct DefaultBranchNotMain {
  std::string branch;
  friend bool operator==(const DefaultBranchNotMain&, const DefaultBranchNotMain&) = default;
};
}  // namespace detect_origin_error

using DetectOriginError =
    std::variant<detect_origin_error::Unavailable, detect_origin_error::NotGitRepo,
                 detect_origin_error::NoOrigin, detect_origin_error::NotGitHub,
                 detect_origin_error::DefaultBranchNotMain>;

// The repository `address` names, GitHub first, then an Azure DevOps Server clone URL,
// with the default branch "main"; none for any other address. Both recognisers refuse
// an address with user information in its authority.
std::optional<RepoOrigin> recognise_origin(std::string_view address);

// Reads `git remote get-url origin` and `git symbolic-ref refs/remotes/origin/HEAD`
// (scrubbed, each under the runner's common limit) in `root` and recognises the address.
// A git that cannot start or runs out of time on the address is `NotGitRepo`; a missing,
// unreadable or timed-out origin/HEAD means "main". Every outcome is a value.
std::expected<RepoOrigin, DetectOriginError> read_origin_remote(const GitRunner& git,
                                                               const std::filesystem::path& root);

// The host a refused address names, its credentials removed first
// (`strip_origin_credentials`): after "https://" up to ":" or "/"; after "ssh://" up to
// "/"; after "git@" up to ":"; else empty.
std::string origin_host(std::string_view address);

}  // namespace veltrix_lib::pr::git_cli
