#pragma once
// The data clone's origin as the pull-request code reads it before talking to the
// hosting service: its URL, the git authentication that goes with it, and the extra
// arguments a fetch or pull needs for it. Blocking; callers run them on the blocking
// worker pool. Nothing here logs the URL, which may carry a credential.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/git/origin.hpp"
#include "app/git/runner.hpp"

namespace veltrix::platform::credentials {
class CredentialStore;
}

namespace veltrix_lib::pr::repository {

inline constexpr std::string_view origin_unreadable_text =
    "Could not read the origin of the data repository";

// `git remote get-url origin` in `folder` (`run_git`, 10 s), trimmed of white space;
// none when git cannot run, exits non-zero, prints text that is not UTF-8 or nothing.
std::optional<std::string> read_origin_url(const git::GitRunner& git,
                                           const std::filesystem::path& folder);

// The environment that authenticates git for the clone's GitHub origin
// (`git::git_auth_for_origin`): with `token`, else with the repository credential
// that `store` holds; none when the origin cannot be read or no credential applies.
std::optional<std::vector<git::EnvironmentPair>> git_auth_for_clone(
    const git::GitRunner& git, veltrix::platform::credentials::CredentialStore& store,
    const std::filesystem::path& folder, std::optional<std::string_view> token);

// The arguments that go before a fetch's or pull's subcommand for the clone's origin
// (`git::proactive_auth_args`: four for an Azure DevOps Server, none otherwise).
// Fails with git's failure when it did not answer, else without a readable origin with
// kind `other` and `origin_unreadable_text`.
git::GitResult<std::vector<std::string>> origin_for_credentials(
    const git::GitRunner& git, const std::filesystem::path& folder);

// The web page of pull request `number`: for Azure DevOps the repository URL without its
// trailing "/"s and "/pullrequest/<number>"; for GitHub
// "https://github.com/<owner>/<repo>/pull/<number>".
std::string pull_request_page_link(const git::RepoOrigin& repository, std::uint64_t number);

}  // namespace veltrix_lib::pr::repository
