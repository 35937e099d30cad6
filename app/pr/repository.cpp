/*
 * Reads the URL of a clone's origin remote and derives from it what git needs to authenticate.
 * Both credential functions start with that read but treat a missing URL differently: one gives
 * nothing, the other an error.
 */
#include "app/pr/repository.hpp"

#include "app/pr/git_cli/origin_auth.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::pr::repository {

namespace platform = veltrix::platform;

std::optional<std::string> read_origin_url(const git_cli::GitRunner& git,
                                           const std::filesystem::path& folder) {
  auto output = git_cli::run_git(git, folder, {"remote", "get-url", "origin"});
  // A git that did not run, a failing exit status and output that is not UTF-8 all end as "no
  // URL"; callers cannot tell them apart.
  if (!output || !output->status.success() || !platform::is_valid_utf8(output->stdout_bytes)) {
    return std::nullopt;
  }
  // Trimming removes the line break git prints after the URL. The view points into `output`, hence
  // the copy on return.
  std::string_view url = platform::trim_white_space(output->stdout_bytes);
  if (url.empty()) return std::nullopt;
  return std::string(url);
}

std::optional<std::vector<git_cli::EnvironmentPair>> git_auth_for_clone(
    const git_cli::GitRunner& git, const credentials::CredentialReads& reads,
    const std::filesystem::path& folder, std::optional<std::string_view> token) {
  auto url = read_origin_url(git, folder);
  if (!url) return std::nullopt;
  return git_cli::git_auth_for_origin(reads, *url, token);
}

std::expected<std::vector<std::string>, git_cli::GitError> origin_for_credentials(
    const git_cli::GitRunner& git, const std::filesystem::path& folder) {
  auto url = read_origin_url(git, folder);
  if (!url) {
    return std::unexpected(git_cli::GitError{git_cli::GitErrorKind::other,
                                             std::string(origin_unreadable_text)});
  }
  return git_cli::proactive_auth_args(*url);
}

}  // namespace veltrix_lib::pr::repository
