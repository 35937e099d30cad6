#include "app/git/origin.hpp"

#include "azure_devops/origin.hpp"
#include "core/github_origin.hpp"
#include "core/origin_credentials.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::git {
namespace {

namespace platform = veltrix::platform;

// The trimmed standard output of a run that finished with status 0 and printed UTF-8.
std::optional<std::string> trimmed_text(const std::expected<GitOutput, GitError>& output) {
  if (!output || !output->status.success() || !platform::is_valid_utf8(output->stdout_bytes)) {
    return std::nullopt;
  }
  return std::string(platform::trim_white_space(output->stdout_bytes));
}

std::string default_branch(const GitRunner& git, const std::filesystem::path& root) {
  constexpr std::string_view prefix = "refs/remotes/origin/";
  auto text = trimmed_text(run_git(git, root, {"symbolic-ref", "refs/remotes/origin/HEAD"}));
  if (!text || !text->starts_with(prefix)) return "main";
  return text->substr(prefix.size());
}

}  // namespace

std::optional<RepoOrigin> recognise_origin(std::string_view address) {
  RepoOrigin origin;
  origin.default_branch = "main";
  if (auto github = veltrix::parse_github_origin(address)) {
    origin.owner = std::move(github->owner);
    origin.repo = std::move(github->repo);
    return origin;
  }
  if (auto devops = veltrix::azure_devops::parse_devops_clone_url(address)) {
    origin.owner = std::move(devops->project);
    origin.repo = std::move(devops->repository);
    origin.azure_url = std::move(devops->clone_url);
    return origin;
  }
  return std::nullopt;
}

std::string origin_host(std::string_view raw) {
  const std::string stripped = veltrix::origins::strip_origin_credentials(raw);
  const std::string_view address = stripped;
  auto until = [&](std::string_view rest, std::string_view stops) {
    return std::string(rest.substr(0, rest.find_first_of(stops)));
  };
  if (address.starts_with("https://")) return until(address.substr(8), ":/");
  if (address.starts_with("ssh://")) return until(address.substr(6), "/");
  if (address.starts_with("git@")) return until(address.substr(4), ":");
  return {};
}

std::expected<RepoOrigin, DetectOriginError> read_origin_remote(const GitRunner& git,
                                                               const std::filesystem::path& root) {
  std::error_code error;
  if (!std::filesystem::is_directory(root / ".git", error)) {
    return std::unexpected(detect_origin_error::NotGitRepo{});
  }
  // A git that hangs would hold the repository lease for ever: one that runs out of
  // time counts as one that could not run.
  auto output = run_git(git, root, {"remote", "get-url", "origin"});
  if (!output && (output.error().kind == GitErrorKind::spawn || output.error().kind == GitErrorKind::timed_out)) {
    return std::unexpected(detect_origin_error::NotGitRepo{});
  }
  auto address = trimmed_text(output);
  if (!address || address->empty()) return std::unexpected(detect_origin_error::NoOrigin{});

  std::optional<RepoOrigin> origin = recognise_origin(*address);
  if (!origin) return std::unexpected(detect_origin_error::NotGitHub{origin_host(*address)});

  std::string branch = default_branch(git, root);
  if (branch != "main") return std::unexpected(detect_origin_error::DefaultBranchNotMain{branch});
  return std::move(*origin);
}

}  // namespace veltrix_lib::git
