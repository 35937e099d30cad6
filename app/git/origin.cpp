/*
 * Finds out where `origin` points and whether the application can publish there.
 * read_origin_remote goes step by step: the .git folder, the address, recognise_origin, then
 * default_branch, and the first step that fails decides the error. An unrecognised address is thus
 * reported before the branch is looked at. origin_answers runs the same steps but passes on only
 * git's own failures.
 */
#include "app/git/origin.hpp"

#include "azure_devops/origin.hpp"
#include "core/github_origin.hpp"
#include "core/origin_credentials.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::git {
namespace {

namespace platform = veltrix::platform;

// The trimmed standard output of a run that finished with status 0 and printed UTF-8.
std::optional<std::string> trimmed_text(const GitResult<GitOutput>& output) {
  // A failed run, a non-zero status and bytes that are not UTF-8 all give the same empty answer,
  // so callers that must tell them apart check the status first.
  if (!output || !output->status.success() || !platform::is_valid_utf8(output->stdout_bytes)) {
    return std::nullopt;
  }
  return std::string(platform::trim_white_space(output->stdout_bytes));
}

// The branch origin/HEAD names; "main" when there is none (`--quiet`: status 1) or it
// names no branch of origin.
std::expected<std::string, DetectOriginError> default_branch(const GitRunner& git, const std::filesystem::path& root) {
  constexpr std::string_view prefix = "refs/remotes/origin/";
  auto output = run_git(git, root, {"symbolic-ref", "--quiet", "refs/remotes/origin/HEAD"});
  if (!output) return std::unexpected(detect_origin_error::GitFailed{std::move(output.error().message)});
  // Status 1 without a signal is an answer, not a failure. It goes on to trimmed_text, which gives
  // nothing for it, and so ends as "main".
  if (!output->status.success() && !(output->status.signal == 0 && output->status.code == 1)) {
    return std::unexpected(
        detect_origin_error::GitFailed{"git symbolic-ref refs/remotes/origin/HEAD exited " + output->status.describe()});
  }
  auto text = trimmed_text(output);
  if (!text || !text->starts_with(prefix)) return std::string("main");
  // Cuts off the known prefix rather than everything up to the last slash, so a branch "team/main"
  // keeps its full name and is not mistaken for "main".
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
    // The project takes the place of the owner. `azure_url` is set only in this branch, and
    // pull_request_page_link tells the two kinds of origin apart by it.
    origin.owner = std::move(devops->project);
    origin.repo = std::move(devops->repository);
    origin.azure_url = std::move(devops->clone_url);
    return origin;
  }
  return std::nullopt;
}

std::string origin_host(std::string_view raw) {
  // Kept in a named string because `address` is a view into it.
  const std::string stripped = veltrix::origins::strip_origin_credentials(raw);
  const std::string_view address = stripped;
  // When no stop character is found, find_first_of gives npos and substr takes the whole rest.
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
  // With the error_code overload a failed lookup does not throw but counts as no folder. A .git
  // that is a plain file, as in a linked worktree, is answered with NotGitRepo too.
  if (!std::filesystem::is_directory(root / ".git", error)) {
    return std::unexpected(detect_origin_error::NotGitRepo{});
  }
  auto output = run_git(git, root, {"remote", "get-url", "origin"});
  if (!output) return std::unexpected(detect_origin_error::GitFailed{std::move(output.error().message)});
  // git answers 2 for a remote it does not know; any other failure is git's own.
  if (!output->status.success() && !(output->status.signal == 0 && output->status.code == 2)) {
    return std::unexpected(detect_origin_error::GitFailed{"git remote get-url origin exited " + output->status.describe()});
  }
  auto address = trimmed_text(output);
  // Status 2 arrives here as an empty optional, so an unknown remote, a blank address and one that
  // is not UTF-8 all become NoOrigin.
  if (!address || address->empty()) return std::unexpected(detect_origin_error::NoOrigin{});

  std::optional<RepoOrigin> origin = recognise_origin(*address);
  if (!origin) return std::unexpected(detect_origin_error::NotGitHub{origin_host(*address)});

  auto branch = default_branch(git, root);
  if (!branch) return std::unexpected(std::move(branch.error()));
  if (*branch != "main") return std::unexpected(detect_origin_error::DefaultBranchNotMain{*branch});
  return std::move(*origin);
}

std::expected<void, std::string> origin_answers(const GitRunner& git, const std::filesystem::path& root) {
  auto found = read_origin_remote(git, root);
  if (!found) {
    // NotGitRepo also counts as an answer here, so a folder without .git gives success.
    if (const auto* failed = std::get_if<detect_origin_error::GitFailed>(&found.error())) {
      return std::unexpected(failed->message);
    }
  }
  // An origin that is missing or changed is the hosting side's to answer.
  return {};
}

}  // namespace veltrix_lib::git
