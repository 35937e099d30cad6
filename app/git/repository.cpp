#include "app/git/repository.hpp"

#include "app/git/origin_auth.hpp"
#include "core/github_origin.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::pr::repository {

namespace platform = veltrix::platform;

namespace {

// The origin's URL, none when git prints no UTF-8 URL; git's failure when it did not
// answer or exited otherwise than 0 (2 is git's answer for a remote it does not know).
git::GitResult<std::optional<std::string>> origin_url_answer(const git::GitRunner& git,
                                                             const std::filesystem::path& folder) {
  auto output = git::run_git(git, folder, {"remote", "get-url", "origin"});
  if (!output) return std::unexpected(std::move(output.error()));
  if (!output->status.success() && !(output->status.signal == 0 && output->status.code == 2)) {
    return std::unexpected(
        git::GitError{git::GitErrorKind::other, "git remote get-url origin exited " + output->status.describe()});
  }
  if (!output->status.success() || !platform::is_valid_utf8(output->stdout_bytes)) return std::nullopt;
  std::string_view url = platform::trim_white_space(output->stdout_bytes);
  if (url.empty()) return std::nullopt;
  return std::string(url);
}

}  // namespace

std::optional<std::string> read_origin_url(const git::GitRunner& git,
                                           const std::filesystem::path& folder) {
  auto url = origin_url_answer(git, folder);
  // harmless: without an origin no credential applies, and the fetch or push that
  // wanted one answers git's failure itself.
  if (!url) return std::nullopt;
  return std::move(*url);
}

std::optional<std::vector<git::EnvironmentPair>> git_auth_for_clone(
    const git::GitRunner& git, veltrix::platform::credentials::CredentialStore& store,
    const std::filesystem::path& folder, std::optional<std::string_view> token) {
  auto url = read_origin_url(git, folder);
  if (!url) return std::nullopt;
  return git::git_auth_for_origin(store, *url, token);
}

git::GitResult<std::vector<std::string>> origin_for_credentials(
    const git::GitRunner& git, const std::filesystem::path& folder) {
  auto url = origin_url_answer(git, folder);
  if (!url) return std::unexpected(std::move(url.error()));
  if (!*url) {
    return std::unexpected(git::GitError{git::GitErrorKind::other,
                                             std::string(origin_unreadable_text)});
  }
  return git::proactive_auth_args(**url);
}

std::string pull_request_page_link(const git::RepoOrigin& repository, std::uint64_t number) {
  if (repository.azure_url) {
    std::string_view url = *repository.azure_url;
    while (url.ends_with('/')) url.remove_suffix(1);
    return std::string(url) + "/pullrequest/" + std::to_string(number);
  }
  return "https://" + std::string(veltrix::github_web_host) + "/" + repository.owner + "/" + repository.repo + "/pull/" +
         std::to_string(number);
}

}  // namespace veltrix_lib::pr::repository
