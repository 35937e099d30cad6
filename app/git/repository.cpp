#include "app/git/repository.hpp"

#include "app/git/origin_auth.hpp"
#include "core/github_origin.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::pr::repository {

namespace platform = veltrix::platform;

std::optional<std::string> read_origin_url(const git::GitRunner& git,
                                           const std::filesystem::path& folder) {
  auto output = git::run_git(git, folder, {"remote", "get-url", "origin"});
  if (!output || !output->status.success() || !platform::is_valid_utf8(output->stdout_bytes)) {
    return std::nullopt;
  }
  std::string_view url = platform::trim_white_space(output->stdout_bytes);
  if (url.empty()) return std::nullopt;
  return std::string(url);
}

std::optional<std::vector<git::EnvironmentPair>> git_auth_for_clone(
    const git::GitRunner& git, veltrix::platform::credentials::CredentialStore& store,
    const std::filesystem::path& folder, std::optional<std::string_view> token) {
  auto url = read_origin_url(git, folder);
  if (!url) return std::nullopt;
  return git::git_auth_for_origin(store, *url, token);
}

std::expected<std::vector<std::string>, git::GitError> origin_for_credentials(
    const git::GitRunner& git, const std::filesystem::path& folder) {
  auto url = read_origin_url(git, folder);
  if (!url) {
    return std::unexpected(git::GitError{git::GitErrorKind::other,
                                             std::string(origin_unreadable_text)});
  }
  return git::proactive_auth_args(*url);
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
