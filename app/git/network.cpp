/*
 * Builds and runs the git commands that reach `origin`, with the credentials passed through the
 * environment. git_command_with_credentials prepares the command for both fetch_origin and
 * run_git_pull, which then run it under their own time limits. The pull also keeps `self_writes`
 * informed: the root is held while git runs, then the commits named in git's output lead to the
 * changed files, which are settled one by one. Trouble in that follow-up is only logged, and git's
 * answer is returned unchanged.
 */
#include "app/git/network.hpp"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/fs/self_writes.hpp"
#include "app/git/repository.hpp"
#include "app/git/revisions.hpp"
#include "platform/log.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::git {
namespace {

// Ends the pull's long suppression however the pull ends.
class PullSuppression {
 public:
  PullSuppression(fs::self_writes::RecentSelfWrites& self_writes, const std::filesystem::path& root,
                  std::chrono::nanoseconds lifetime)
      : self_writes_(self_writes), root_(root) {
    self_writes_.record_for(root_, lifetime);
  }
  ~PullSuppression() {
    // The long record goes first and the ordinary one is made after it. In the other order the
    // forget would come last and leave the root without a record.
    self_writes_.forget(root_);
    self_writes_.record(root_);
  }
  // A copy would end the suppression in its own destructor while the pull is still running.
  PullSuppression(const PullSuppression&) = delete;
  PullSuppression& operator=(const PullSuppression&) = delete;

 private:
  fs::self_writes::RecentSelfWrites& self_writes_;  // outlives the pull
  // Held by reference, so the path given to the constructor must live as long as this object; a
  // temporary would dangle.
  const std::filesystem::path& root_;
};

// The commits a fast-forward moved HEAD between, as the pull's "Updating <from>..<to>"
// line names them (the runner sets LC_ALL=C, so git speaks English); none without one.
std::optional<std::pair<std::string, std::string>> fast_forward_of(std::string_view output) {
  constexpr std::string_view kUpdating = "Updating ";
  // Only non-empty hexadecimal names pass, so no other text from the output reaches the diff. The
  // cast is needed because isxdigit is undefined for negative char values.
  const auto is_commit = [](std::string_view name) {
    return !name.empty() &&
           std::ranges::all_of(name, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
  };
  while (!output.empty()) {
    // Both minimums serve a last line without LF. For "Updating 1a2b..3c4d", 19 bytes, find gives
    // npos and `end` becomes 19; `end + 1` is cut back to 19, so remove_prefix stays within the
    // view and the loop ends.
    const std::size_t end = std::min(output.find('\n'), output.size());
    std::string_view line = output.substr(0, end);
    output.remove_prefix(std::min(end + 1, output.size()));
    if (!line.starts_with(kUpdating)) continue;
    line.remove_prefix(kUpdating.size());
    // In "1a2b..3c4d" the dots are at 4, so `from` is the first 4 bytes and `to` starts at 6.
    const std::size_t dots = line.find("..");
    if (dots == std::string_view::npos) continue;
    const std::string_view from = line.substr(0, dots);
    const std::string_view to = line.substr(dots + 2);
    if (is_commit(from) && is_commit(to)) return std::pair{std::string(from), std::string(to)};
  }
  return std::nullopt;
}

}  // namespace

GitResult<GitCommand> git_command_with_credentials(
    const GitRunner& git, const std::filesystem::path& folder, std::vector<std::string> arguments,
    const CredentialEnvironment& credentials) {
  auto extra = pr::repository::origin_for_credentials(git, folder);
  if (!extra) return std::unexpected(std::move(extra.error()));
  // The origin's arguments go in front of the subcommand, the place where git reads its own
  // options.
  extra->insert(extra->end(), std::make_move_iterator(arguments.begin()),
                std::make_move_iterator(arguments.end()));
  GitCommand command = git_command(git, folder, std::move(*extra));
  // The scrub comes before the credentials are set, since afterwards it could remove them again.
  scrub_git_environment(command);
  if (credentials) {
    for (const auto& [name, value] : *credentials) command.environment.set(name, value);
  }
  return command;
}

GitResult<GitOutput> fetch_origin(const GitRunner& git,
                                                const std::filesystem::path& folder,
                                                const CredentialEnvironment& credentials) {
  auto command = git_command_with_credentials(git, folder, {"fetch", "--prune", "origin"}, credentials);
  if (!command) return std::unexpected(std::move(command.error()));
  return run_git_with_timeout(git, std::move(*command), git.limits().fetch);
}

GitResult<GitOutput> run_git_pull(const GitRunner& git,
                                                const std::filesystem::path& data_root,
                                                fs::self_writes::RecentSelfWrites& self_writes,
                                                const CredentialEnvironment& credentials) {
  // Made before the command is built, so the root is held before git can write. The 10 extra
  // seconds keep the record from running out during a pull that uses its whole limit. It is
  // destroyed on return, after the files below are settled.
  PullSuppression suppression(self_writes, data_root, git.limits().pull + std::chrono::seconds(10));
  auto command = git_command_with_credentials(
      git, data_root, {"pull", "--ff-only", "--no-rebase", "--no-autostash", "origin", "main"},
      credentials);
  if (!command) return std::unexpected(std::move(command.error()));
  auto pulled = run_git_with_timeout(git, std::move(*command), git.limits().pull);
  // A pull that did not finish and one that git refused both go back as they are, with nothing
  // settled.
  if (!pulled || !pulled->status.success()) return pulled;
  // What the fast-forward wrote stays ours however late the watcher reads its events.
  // Harmless when that cannot be said: the root's record still covers it for a while.
  const auto moved = fast_forward_of(pulled->stdout_bytes);
  if (!moved) {
    // A pull with nothing to fetch prints no "Updating" line, so that case is normal and stays out
    // of the log.
    if (pulled->stdout_bytes.find("Already up to date") == std::string::npos) {
      const std::string said = veltrix::platform::decode_lossy(pulled->stdout_bytes);
      veltrix::platform::log_warn("veltrix_lib::git", "the pull's output names no fast-forward: {}",
                                  veltrix::platform::trim_white_space(said));
    }
    return pulled;
  }
  auto changed = diff_names_between(git, data_root, moved->first, moved->second);
  if (!changed) {
    veltrix::platform::log_warn("veltrix_lib::git", "the files the pull changed could not be listed: {}",
                                changed.error().message);
    return pulled;
  }
  for (const std::string& path : *changed) self_writes.settle(data_root / path);
  return pulled;
}

}  // namespace veltrix_lib::git
